#include "align/pyramid.h"

#include <cstddef>

#include "align/align_dsp.h"
#include "api/handle.h"
#include "platform/log.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"

namespace {

// Bands of the pooled box reduction.
enum { BOX_TASKS = 4 };

struct box_bands {
    const uint8_t *src;
    uint8_t *dst;
    int src_w, src_h, src_stride, out_w, out_h, dst_stride;
};

void box_band(void *ctx, int, int first, int end) {
    const box_bands *a = static_cast<const box_bands *>(ctx);
    box_downscale_2x(a->src, a->dst, a->src_w, a->src_h, a->src_stride, a->out_w, a->out_h, a->dst_stride, first, end);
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
    const int out_w = (w + 1) / 2;
    const int out_h = (ht + 1) / 2;
    if (method != DOWNSCALE_BOX) {
        filter_downscale_2x(src, dst, ht, w, stride, 0, ht, out_w, out_h, dst_stride);
        return;
    }
    // Without a pool the bands run one after another on the caller.
    pool_t *pool = use_pool && h ? h->pool : nullptr;
    box_bands bands{src, dst, w, ht, stride, out_w, out_h, dst_stride};
    pool_run_bands(pool, box_band, &bands, pool_split_even(out_h, BOX_TASKS));
}

void build_pyramid(mfnr_handle *h, align_pyramid *pyr) {
    static const int factors[4] = {2, 2, 2, 2};
    for (int l = 0; l < 3; ++l) {
        const pyramid_level &s = pyr->level[l];
        const pyramid_level &d = pyr->level[l + 1];
        const int method = l == 0 ? DOWNSCALE_BOX : DOWNSCALE_FILTER;
        downscale_level(h, s.data, s.width, s.height, s.stride, d.data, d.stride, factors[l], method, l == 0);
    }
}
