/*
 * Builds the luma pyramid by repeated halving. The work is laid out as steps, a band function with
 * its context and row split, which are filled in once and then run in order, because a step reads
 * the level written before it. The first step makes levels 0 and 1 together; the two later ones
 * smooth before they reduce. Bands are counted in output rows and do not write each other's rows,
 * so the split does not change the result.
 */
#include "align/pyramid.h"

#include <cstddef>

#include "align/align_dsp.h"
#include "align/pad_reflect.h"
#include "api/handle.h"
#include "platform/log.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"

namespace {

// Bands of every pooled reduction: more than the pool's threads, so that
// bands of unequal cost still keep every thread busy.
enum { PYRAMID_BANDS = 8 };

typedef pyramid_steps::reduction reduction;
typedef pyramid_steps::first_levels first_levels;

void box_band(void *ctx, int, int first, int end) {
    const reduction *a = static_cast<const reduction *>(ctx);
    box_downscale_2x(a->src, a->dst, a->src_w, a->src_h, a->src_stride, a->out_w, a->out_h, a->dst_stride, first, end);
}

// Output rows [first, end) of the filtered reduction: source rows twice those.
void filter_band(void *ctx, int, int first, int end) {
    const reduction *a = static_cast<const reduction *>(ctx);
    filter_downscale_2x(a->src, a->dst, a->src_h, a->src_w, a->src_stride, 2 * first, 2 * end, a->out_w, a->out_h,
                        a->dst_stride);
}

// Level 0 from the picture and level 1 from level 0, band by band, so that
// the level-0 rows are reduced while they are in cache.
void first_levels_band(void *ctx, int, int first, int end) {
    const first_levels *a = static_cast<const first_levels *>(ctx);
    const pyramid_level &l0 = *a->l0, &l1 = *a->l1;
    // The bands at the ends also write the border rows of level 0.
    const int y0 = first == 0 ? -a->border : 2 * first;
    // Twice end would overshoot an odd level-0 height: 7 rows give level 1 four rows, and 2 * 4 =
    // 8 is one row too many when there is no border.
    const int y1 = end == l1.height ? l0.height + a->border : 2 * end;
    copy_level0_rows(a->luma, a->luma_w, a->luma_h, l0.data, l0.stride, l0.width, l0.height, a->border, y0, y1);
    // The box mean of rows [first, end) reads no level-0 row outside 2 * first .. 2 * end - 1, and
    // this band has just written those, so it need not wait for its neighbours.
    box_downscale_2x(l0.data, l1.data, l0.width, l0.height, l0.stride, l1.width, l1.height, l1.stride, first, end);
}

reduction halving(const uint8_t *src, int w, int ht, int stride, uint8_t *dst, int dst_stride) {
    return reduction{src, dst, w, ht, stride, (w + 1) / 2, (ht + 1) / 2, dst_stride};
}

}  // namespace

void box_downscale_2x(const uint8_t *src, uint8_t *dst, int src_w, int src_h, int src_stride, int out_w, int out_h,
                      int dst_stride, int first, int end) {
    const align_dsp *dsp = align_dsp_get();
    const int pairs = src_w / 2;
    // The last output row of an odd source height has no second row.
    const bool odd_rows = (src_h & 1) != 0;
    for (int y = first; y < end && y < out_h; ++y) {
        uint8_t *out = dst + ptrdiff_t(y) * dst_stride;
        const uint8_t *r0 = src + ptrdiff_t(2 * y) * src_stride;
        // For src_h = 5 and out_h = 3, y = 2 has source row 4 alone; box_row would read row 5,
        // past the plane. The test relies on out_h being half of src_h rounded up.
        if (odd_rows && y == out_h - 1) {
            for (int x = 0; x < out_w; ++x) out[x] = r0[2 * x < src_w - 1 ? 2 * x : src_w - 1];
            continue;
        }
        dsp->box_row(r0, r0 + src_stride, out, pairs);
        if (src_w & 1) out[out_w - 1] = r0[src_w - 1];
    }
}

void filter_downscale_2x(const uint8_t *src, uint8_t *dst, int src_h, int src_w, int src_stride, int first, int end,
                         int out_w, int out_h, int dst_stride) {
    const align_dsp *dsp = align_dsp_get();
    auto row = [&](int r) { return src + ptrdiff_t(mirror_index(r, src_h)) * src_stride; };
    for (int r = first; r < end; r += 2) {
        const int y = r / 2;
        if (y >= out_h) break;
        // Smoothing rows r and r + 1 takes one more source row on either side. At r = 0, row(-1)
        // is row 1; with src_h = 5 and r = 4, rows 5 and 6 mirror to 3 and 2. These reads cross
        // band limits, so the source level must be complete before any band starts.
        dsp->filter_row(row(r - 1), row(r), row(r + 1), row(r + 2), dst + ptrdiff_t(y) * dst_stride, src_w, out_w);
    }
    if (end >= src_h && src_h >= 2) {
        const uint8_t *a = src + ptrdiff_t(src_h - 2) * src_stride + (src_w - 1);
        const uint8_t *b = src + ptrdiff_t(src_h - 1) * src_stride + (src_w - 1);
        LOGI("last 2 pixels: %p and %p, stride = %d\n", static_cast<const void *>(a), static_cast<const void *>(b),
             src_stride);
    }
}

void downscale_level(mfnr_handle *h, const uint8_t *src, int w, int ht, int stride, uint8_t *dst, int dst_stride,
                     int factor, int method, int use_pool) {
    (void)factor;  // every level halves: the kernels are 2 x 2
    // Without a pool the bands run one after another on the caller.
    pool_t *pool = use_pool && h ? h->pool : nullptr;
    reduction r = halving(src, w, ht, stride, dst, dst_stride);
    pool_run_bands(pool, method == DOWNSCALE_BOX ? box_band : filter_band, &r, pool_split_even(r.out_h, PYRAMID_BANDS));
}

// Widened before multiplying, so the product cannot overflow int. A step of exactly
// POOL_MIN_SAMPLES goes to the pool.
bool pyramid_step_on_caller(int out_w, int out_h) { return (long long)out_w * out_h < POOL_MIN_SAMPLES; }

pool_t *pyramid_step_pool(pool_t *pool, const pyramid_steps &s, int j) { return s.on_caller[j] ? nullptr : pool; }

// s points into itself: the contexts are s->first and s->filtered, so a copy of s would still use
// the original's. The filtered steps copy data pointers, sizes and strides here, so changing a
// level of pyr afterwards would not reach them.
void pyramid_steps_init(const uint8_t *luma, int luma_w, int luma_h, int border, const align_pyramid *pyr,
                        pyramid_steps *s) {
    s->first = first_levels{luma, luma_w, luma_h, border, &pyr->level[0], &pyr->level[1]};
    s->step[0] = {first_levels_band, &s->first, pool_split_even(pyr->level[1].height, PYRAMID_BANDS)};
    s->on_caller[0] = pyramid_step_on_caller(pyr->level[1].width, pyr->level[1].height);
    for (int l = 1; l < 3; ++l) {
        const pyramid_level &src = pyr->level[l];
        const pyramid_level &dst = pyr->level[l + 1];
        reduction &r = s->filtered[l - 1];
        // The output size comes from the source, not from dst.width and dst.height: a source of
        // 135 rows writes 68, and dst must have room for them.
        r = halving(src.data, src.width, src.height, src.stride, dst.data, dst.stride);
        s->step[l] = {filter_band, &r, pool_split_even(r.out_h, PYRAMID_BANDS)};
        s->on_caller[l] = pyramid_step_on_caller(r.out_w, r.out_h);
    }
}

void pyramid_steps_run(pool_t *pool, const pyramid_steps &s) {
    for (int j = 0; j < PYRAMID_STEPS; ++j)
        pool_run_bands(pyramid_step_pool(pool, s, j), s.step[j].fn, s.step[j].ctx, s.step[j].split);
}

void build_pyramid(mfnr_handle *h, const uint8_t *luma, int luma_w, int luma_h, int border, align_pyramid *pyr) {
    pyramid_steps s;
    pyramid_steps_init(luma, luma_w, luma_h, border, pyr, &s);
    pyramid_steps_run(h->pool, s);
}
