#include "post/pyramid_denoise.h"

#include <cmath>
#include <cstring>

#include "api/handle.h"
#include "platform/alloc.h"
#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_dsp.h"
#include "post/post_pixels.h"
#include "post/post_types.h"

namespace {

using postpx::RANGE_TABLE_ENTRIES;

inline int level_side(int v, int k) {
    for (int i = 0; i < k; ++i) v = (v + 1) >> 1;
    return v;
}

inline int clamp_levels(int levels) { return levels < 1 ? 1 : (levels > PYR_MAX_LEVELS ? PYR_MAX_LEVELS : levels); }

// Pixel (0, 0) of a bordered level row y.
inline int16_t *g_row(const ms_pyramid_desc *p, int k, int y) {
    return p->pyr_gauss[k] + size_t(y + 2) * size_t(p->pyr_width[k] + 4) + 2;
}
inline int16_t *l_row(const ms_pyramid_desc *p, int k, int y) {
    return p->pyr_laplace[k] + size_t(y) * size_t(p->pyr_stride[k]);
}

// Repeated-edge border columns of one bordered row of width w.
inline void set_border_cols(int16_t *row, int w) {
    row[-1] = row[repeat_index(-1, w)];
    row[-2] = row[repeat_index(-2, w)];
    row[w] = row[repeat_index(w, w)];
    row[w + 1] = row[repeat_index(w + 1, w)];
}

struct pyr_job {
    const ms_pyramid_desc *p;
    int k;  // fine level of the step
    uint8_t *bytes;
    bool exact;  // exact expansions, Laplacian at 64 times the level, rebuild rounded once
};

void to_level0(void *ctx, int, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const int w = j->p->pyr_width[0];
    for (int y = r0; y < r1; ++y) {
        const uint8_t *s = j->bytes + size_t(y) * size_t(w);
        int16_t *d = g_row(j->p, 0, y);
        for (int x = 0; x < w; ++x) d[x] = s[x];
    }
}

void from_level0(void *ctx, int, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const int w = j->p->pyr_width[0];
    for (int y = r0; y < r1; ++y) {
        const int16_t *s = g_row(j->p, 0, y);
        uint8_t *d = j->bytes + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) d[x] = clamp_u8(s[x]);
    }
}

// Reduction G(k) -> G(k+1), horizontal pass: one scratch row per row of G(k).
void reduce_h_band(void *ctx, int, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const int w = j->p->pyr_width[j->k], wo = j->p->pyr_width[j->k + 1];
    for (int y = r0; y < r1; ++y) {
        int16_t *row = g_row(j->p, j->k, y);
        set_border_cols(row, w);
        d->reduce_h(row, j->p->row_scratch[0] + size_t(y) * size_t(wo), wo);
    }
}

// Vertical pass on the even rows, rows beyond the level repeated.
void reduce_v_band(void *ctx, int, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const int h = j->p->pyr_height[j->k], wo = j->p->pyr_width[j->k + 1];
    const int16_t *s = j->p->row_scratch[0];
    for (int y = r0; y < r1; ++y) {
        const int16_t *r[5];
        for (int i = 0; i < 5; ++i) r[i] = s + size_t(repeat_index(2 * y - 2 + i, h)) * size_t(wo);
        d->reduce_v(r[0], r[1], r[2], r[3], r[4], g_row(j->p, j->k + 1, y), wo);
    }
}

// Expansion of G(k+1) to the size of level k, horizontal pass.
void expand_h_band(void *ctx, int, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const int wc = j->p->pyr_width[j->k + 1], wf = j->p->pyr_width[j->k];
    for (int y = r0; y < r1; ++y) {
        int16_t *row = g_row(j->p, j->k + 1, y);
        set_border_cols(row, wc);
        int16_t *out = j->p->row_scratch[0] + size_t(y) * size_t(wf);
        if (j->exact)
            d->expand_h_x8(row, out, wf);
        else
            d->expand_h(row, out, wf);
    }
}

// Vertical pass of the expansion into out rows; then the Laplacian
// (lap = G(k) - E) or the rebuild (G(k) = clamp(L(k) + E)).
template <bool rebuild>
void expand_v_band(void *ctx, int, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const int hc = j->p->pyr_height[j->k + 1], wf = j->p->pyr_width[j->k];
    const int16_t *s = j->p->row_scratch[0];
    for (int y = r0; y < r1; ++y) {
        const int i = y >> 1;
        int16_t *out = rebuild ? g_row(j->p, j->k, y) : l_row(j->p, j->k, y);
        const int16_t *b = s + size_t(repeat_index(i, hc)) * size_t(wf);
        const int16_t *c = s + size_t(repeat_index(i + 1, hc)) * size_t(wf);
        if (j->exact) {
            if ((y & 1) == 0)
                d->expand_v_even_x8(s + size_t(repeat_index(i - 1, hc)) * size_t(wf), b, c, out, wf);
            else
                d->expand_v_odd_x8(b, c, out, wf);
            if (rebuild)
                d->add_clamp_row_x64(l_row(j->p, j->k, y), out, wf);
            else
                d->sub_row_x64(g_row(j->p, j->k, y), out, wf);
            continue;
        }
        if ((y & 1) == 0)
            d->expand_v_even(s + size_t(repeat_index(i - 1, hc)) * size_t(wf), b, c, out, wf);
        else
            d->expand_v_odd(b, c, out, wf);
        if (rebuild)
            d->add_clamp_row(l_row(j->p, j->k, y), out, wf);
        else
            d->sub_row(g_row(j->p, j->k, y), out, wf);
    }
}

void run(pool_t *pool, pool_band_fn fn, pyr_job *job, int rows) {
    pool_run_bands(pool, fn, job, pool_split_fixed(rows, (rows + 3) / 4, PP_BANDS));
}

// G(k+1) expanded: horizontal rows first (all bands), then the vertical pass.
void expand_step(pool_t *pool, pyr_job *job, bool rebuild) {
    run(pool, expand_h_band, job, job->p->pyr_height[job->k + 1]);
    run(pool, rebuild ? expand_v_band<true> : expand_v_band<false>, job, job->p->pyr_height[job->k]);
}

}  // namespace

long long pyramid_scratch_bytes(int W, int H, int levels) {
    long long total = 0;
    for (int k = 0; k < clamp_levels(levels); ++k)
        total += 4LL * (level_side(W, k) + 4) * (level_side(H, k) + 4);
    return total;
}

long long pyramid_row_scratch_bytes(int W, int H, int levels) {
    long long most = 0;
    for (int k = 0; k + 1 < clamp_levels(levels); ++k) {
        const long long red = 2LL * (level_side(H, k) + 4) * level_side(W, k + 1);
        const long long exp = 2LL * (level_side(H, k + 1) + 4) * level_side(W, k);
        if (red > most) most = red;
        if (exp > most) most = exp;
    }
    return most;
}

void pyramid_describe(ms_pyramid_desc *pyr, int W, int H, int levels, uint8_t *scratch, uint8_t *work_b) {
    std::memset(pyr, 0, sizeof *pyr);
    pyr->pyr_levels = clamp_levels(levels);
    uint8_t *at = scratch;
    for (int k = 0; k < pyr->pyr_levels; ++k) {
        const int w = level_side(W, k), h = level_side(H, k);
        pyr->pyr_width[k] = uint16_t(w);
        pyr->pyr_height[k] = uint16_t(h);
        pyr->pyr_stride[k] = uint16_t(w);
        const size_t n = size_t(w + 4) * size_t(h + 4);
        pyr->pyr_gauss[k] = reinterpret_cast<int16_t *>(at);
        at += 2 * n;
        pyr->pyr_laplace[k] = reinterpret_cast<int16_t *>(at);
        at += 2 * n;
    }
    for (int i = 0; i < 4; ++i) pyr->row_scratch[i] = reinterpret_cast<int16_t *>(work_b);
}

namespace {

struct range_job {
    int16_t *level;  // pixel (0, 0) of the bordered level
    int16_t *pad;    // the copy with a 2-pixel repeated border
    float *T;
    int w, h, stride;
    float sigma;
};

void range_table_band(void *ctx, int, int i0, int i1) {
    const range_job *j = static_cast<const range_job *>(ctx);
    if (j->sigma > 0.0f) {
        const float den = j->sigma * 65535.0f;
        for (int i = i0; i < i1; ++i) j->T[i] = expf(-float(int64_t(i) * i) / den);
    } else {
        // The limit for sigma -> 0+: only equal values weigh, so every pixel keeps its value.
        for (int i = i0; i < i1; ++i) j->T[i] = i == 0 ? 1.0f : 0.0f;
    }
}

// Padded rows [r0, r1), row r holding level row r - 2 (repeated border).
void range_pad_band(void *ctx, int, int r0, int r1) {
    const range_job *j = static_cast<const range_job *>(ctx);
    for (int r = r0; r < r1; ++r) {
        const int y = r - 2;
        const int16_t *s = j->level + size_t(repeat_index(y, j->h)) * size_t(j->stride);
        int16_t *d = j->pad + size_t(r) * size_t(j->stride) + 2;
        for (int x = -2; x < j->w + 2; ++x) d[x] = s[repeat_index(x, j->w)];
    }
}

void range_filter_band(void *ctx, int, int r0, int r1) {
    const range_job *j = static_cast<const range_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const size_t stride = size_t(j->stride);
    for (int y = r0; y < r1; ++y) {
        const int16_t *mid = j->pad + size_t(y + 2) * stride + 2;
        d->range_row(mid - stride, mid, mid + stride, j->T, j->level + size_t(y) * stride, j->w);
    }
}

}  // namespace

bool pyramid_range_filter(pool_t *pool, int16_t *level, int w, int h, float sigma) {
    const int stride = w + 4;
    float *T = static_cast<float *>(mfnr_malloc(sizeof(float) * RANGE_TABLE_ENTRIES));
    int16_t *pad = static_cast<int16_t *>(mfnr_malloc(sizeof(int16_t) * size_t(stride) * size_t(h + 4)));
    if (!T || !pad) {
        mfnr_free(T);
        mfnr_free(pad);
        return false;
    }
    range_job job{level + 2 * stride + 2, pad, T, w, h, stride, sigma};
    // The table and the padded copy are complete before any pixel is filtered.
    pool_run_bands(pool, range_table_band, &job, pool_split_even(RANGE_TABLE_ENTRIES, PP_BANDS));
    pool_run_bands(pool, range_pad_band, &job, pool_split_even(h + 4, PP_BANDS));
    pool_run_bands(pool, range_filter_band, &job, pool_split_even(h, PP_BANDS));
    mfnr_free(pad);
    mfnr_free(T);
    return true;
}

void multi_scale_denoise(mfnr_handle *h, uint8_t *work_a, int W, int H, int levels, uint8_t *scratch,
                         uint8_t *work_b, float sigma) {
    ms_pyramid_desc *p = &h->pyr;
    pyramid_describe(p, W, H, levels, scratch, work_b);
    const int n = p->pyr_levels;
    pyr_job job{p, 0, work_a, h->round_nearest != 0};
    run(h->pool, to_level0, &job, H);
    for (int k = 0; k + 1 < n; ++k) {
        job.k = k;
        run(h->pool, reduce_h_band, &job, p->pyr_height[k]);
        run(h->pool, reduce_v_band, &job, p->pyr_height[k + 1]);
    }
    for (int k = 0; k + 1 < n; ++k) {
        job.k = k;
        expand_step(h->pool, &job, false);
    }
    // The coarsest level is its own Laplacian (at 1 times the level on either
    // path); copied out and back it stays the same.
    const int top = n - 1;
    for (int y = 0; y < p->pyr_height[top]; ++y)
        std::memcpy(l_row(p, top, y), g_row(p, top, y), sizeof(int16_t) * p->pyr_width[top]);
    for (int y = 0; y < p->pyr_height[top]; ++y)
        std::memcpy(g_row(p, top, y), l_row(p, top, y), sizeof(int16_t) * p->pyr_width[top]);
    for (int a = top; a >= 1; --a) {
        // Without its memory a level stays unsmoothed; the rebuild below is valid either way.
        if (a >= 2) (void)pyramid_range_filter(h->pool, p->pyr_gauss[a], p->pyr_width[a], p->pyr_height[a], sigma);
        job.k = a - 1;
        expand_step(h->pool, &job, true);
    }
    job.k = 0;
    run(h->pool, from_level0, &job, H);
}
