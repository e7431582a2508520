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
    uint8_t *bytes;  // the picture the pyramid is built from
    uint8_t *out;    // where its rebuilt picture goes (bytes itself, or a plane apart)
    bool exact;  // exact expansions, Laplacian at 64 times the level, rebuild rounded once
};

// Level 0 is never stored: the passes that read or write it go row by row over
// the picture's bytes, each task with its own rows at the start of the row scratch.
inline long long level0_task_values(int w0, int w1) {
    const long long reduce = (long long)w0 + 4 + 5LL * w1;  // one widened row, five horizontal results
    const long long rebuild = 8LL * w0;                      // two sets of three expanded rows, two output rows
    return reduce > rebuild ? reduce : rebuild;
}
inline int16_t *task_rows(const ms_pyramid_desc *p, int band) {
    return p->row_scratch[0] + size_t(band) * size_t(level0_task_values(p->pyr_width[0], p->pyr_width[1]));
}

// Row y of level k's rebuilt Gaussian: level 1 has a plane of its own.
inline int16_t *rebuilt_row(const ms_pyramid_desc *p, int k, int y) {
    if (k != 1) return g_row(p, k, y);
    return p->pyr_rebuilt1 + size_t(y + 2) * size_t(p->pyr_width[1] + 4) + 2;
}

// Rows of a small ring, tagged by the row they hold: any window of up to n
// consecutive row numbers falls into distinct slots.
struct row_ring {
    int16_t *base;
    int values, n;
    int tag[5];
    row_ring(int16_t *b, int v, int slots) : base(b), values(v), n(slots) {
        for (int &t : tag) t = -1;
    }
    // The slot of row r and whether it already holds it.
    int16_t *slot(int r, bool *held) {
        const int s = r % n;
        *held = tag[s] == r;
        tag[s] = r;
        return base + size_t(s) * size_t(values);
    }
};

// Reduction of the picture's bytes to level 1: each level-0 row is widened
// with its repeated border columns and filtered horizontally once per task,
// then five of them vertically. Level 1's border columns are set here.
void reduce_level0_band(void *ctx, int band, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const ms_pyramid_desc *p = j->p;
    const int w = p->pyr_width[0], h = p->pyr_height[0], wo = p->pyr_width[1];
    int16_t *wide = task_rows(p, band) + 2;
    row_ring ring(wide + w + 2, wo, 5);
    for (int y = r0; y < r1; ++y) {
        const int16_t *r[5];
        for (int i = 0; i < 5; ++i) {
            const int src = repeat_index(2 * y - 2 + i, h);
            bool held;
            int16_t *row = ring.slot(src, &held);
            if (!held) {
                const uint8_t *s = j->bytes + size_t(src) * size_t(w);
                for (int x = 0; x < w; ++x) wide[x] = s[x];
                set_border_cols(wide, w);
                d->reduce_h(wide, row, wo);
            }
            r[i] = row;
        }
        int16_t *out = g_row(p, 1, y);
        d->reduce_v(r[0], r[1], r[2], r[3], r[4], out, wo);
        set_border_cols(out, wo);
    }
}

// Reduction G(k) -> G(k+1) for k >= 1, rows [r0, r1) of G(k+1) in one pass:
// each row of G(k) filtered horizontally once per task, into a ring of five
// rows at the task's start of the row scratch, then five of them vertically
// (rows beyond the level repeated). G(k)'s border columns are set before the pass.
void reduce_band(void *ctx, int band, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const ms_pyramid_desc *p = j->p;
    const int k = j->k, h = p->pyr_height[k], wo = p->pyr_width[k + 1];
    row_ring ring(task_rows(p, band), wo, 5);
    for (int y = r0; y < r1; ++y) {
        const int16_t *r[5];
        for (int i = 0; i < 5; ++i) {
            const int src = repeat_index(2 * y - 2 + i, h);
            bool held;
            int16_t *row = ring.slot(src, &held);
            if (!held) d->reduce_h(g_row(p, k, src), row, wo);
            r[i] = row;
        }
        d->reduce_v(r[0], r[1], r[2], r[3], r[4], g_row(p, k + 1, y), wo);
    }
}

// One row of a vertical expansion pass: even rows from a, b, c, odd rows from b, c.
inline void expand_v_row(const post_dsp *d, bool exact, int y, const int16_t *a, const int16_t *b, const int16_t *c,
                         int16_t *out, int w) {
    if (exact) {
        if ((y & 1) == 0)
            d->expand_v_even_x8(a, b, c, out, w);
        else
            d->expand_v_odd_x8(b, c, out, w);
    } else {
        if ((y & 1) == 0)
            d->expand_v_even(a, b, c, out, w);
        else
            d->expand_v_odd(b, c, out, w);
    }
}

// Expansion of G(k+1) to level k's rows [r0, r1), for k >= 1, in one pass:
// the coarse rows' horizontal expansions are made once per task, in a ring of
// three rows at the task's start of the row scratch, then the vertical pass,
// and with it the Laplacian (lap = G(k) - E) or the rebuild (G(k) =
// clamp(L(k) + E)). A rebuilt row gets its border columns for the expansion
// that reads it next. G(k+1)'s border columns are set before the pass.
template <bool rebuild>
void expand_band(void *ctx, int band, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const ms_pyramid_desc *p = j->p;
    const int k = j->k, hc = p->pyr_height[k + 1], wf = p->pyr_width[k];
    row_ring ring(task_rows(p, band), wf, 3);
    auto expanded = [&](int i) -> const int16_t * {
        bool held;
        int16_t *row = ring.slot(i, &held);
        if (!held) {
            if (j->exact)
                d->expand_h_x8(g_row(p, k + 1, i), row, wf);
            else
                d->expand_h(g_row(p, k + 1, i), row, wf);
        }
        return row;
    };
    for (int y = r0; y < r1; ++y) {
        const int i = y >> 1;
        const bool even = (y & 1) == 0;
        // Odd rows read two of the three: the first is not made for them.
        const int16_t *a = even ? expanded(repeat_index(i - 1, hc)) : nullptr;
        const int16_t *b = expanded(repeat_index(i, hc)), *c = expanded(repeat_index(i + 1, hc));
        int16_t *out = rebuild ? rebuilt_row(p, k, y) : l_row(p, k, y);
        expand_v_row(d, j->exact, y, a, b, c, out, wf);
        if (j->exact) {
            if (rebuild)
                d->add_clamp_row_x64(l_row(p, k, y), out, wf);
            else
                d->sub_row_x64(g_row(p, k, y), out, wf);
        } else {
            if (rebuild)
                d->add_clamp_row(l_row(p, k, y), out, wf);
            else
                d->sub_row(g_row(p, k, y), out, wf);
        }
        if (rebuild) set_border_cols(out, wf);
    }
}

// Level 0 rebuilt in one pass over the picture's rows: its Laplacian from the
// bytes and level 1 as reduced (lap = G0 - E(G1)), then G0 = clamp(lap +
// E(G1 rebuilt)), written as bytes to the output plane. The horizontal expansions of both
// level-1 planes are made once per task, in rings of three rows.
void rebuild_level0_band(void *ctx, int band, int r0, int r1) {
    const pyr_job *j = static_cast<const pyr_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const ms_pyramid_desc *p = j->p;
    const int w = p->pyr_width[0], hc = p->pyr_height[1];
    int16_t *base = task_rows(p, band);
    row_ring reduced(base, w, 3), rebuilt(base + 3 * size_t(w), w, 3);
    int16_t *lap = base + 6 * size_t(w), *out = base + 7 * size_t(w);
    auto expanded = [&](row_ring &ring, bool from_rebuilt, int i) -> const int16_t * {
        bool held;
        int16_t *row = ring.slot(i, &held);
        if (!held) {
            const int16_t *c = from_rebuilt ? rebuilt_row(p, 1, i) : g_row(p, 1, i);
            if (j->exact)
                d->expand_h_x8(c, row, w);
            else
                d->expand_h(c, row, w);
        }
        return row;
    };
    for (int y = r0; y < r1; ++y) {
        const int i = y >> 1;
        const int ia = repeat_index(i - 1, hc), ib = repeat_index(i, hc), ic = repeat_index(i + 1, hc);
        const bool even = (y & 1) == 0;
        // Odd rows read two of the three: the first is not made for them.
        const int16_t *a = even ? expanded(reduced, false, ia) : nullptr;
        const int16_t *b = expanded(reduced, false, ib), *c = expanded(reduced, false, ic);
        expand_v_row(d, j->exact, y, a, b, c, lap, w);
        const uint8_t *bytes = j->bytes + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) out[x] = bytes[x];
        if (j->exact)
            d->sub_row_x64(out, lap, w);
        else
            d->sub_row(out, lap, w);
        a = even ? expanded(rebuilt, true, ia) : nullptr;
        b = expanded(rebuilt, true, ib);
        c = expanded(rebuilt, true, ic);
        expand_v_row(d, j->exact, y, a, b, c, out, w);
        if (j->exact)
            d->add_clamp_row_x64(lap, out, w);
        else
            d->add_clamp_row(lap, out, w);
        uint8_t *dst = j->out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) dst[x] = clamp_u8(out[x]);
    }
}

// Small passes (the coarse levels) run on the caller alone.
void run(pool_t *pool, pool_band_fn fn, pyr_job *job, int rows, int cols) {
    pool_run_bands(pool_for_samples(pool, (long long)rows * cols), fn, job,
                   pool_split_fixed(rows, (rows + 3) / 4, PP_BANDS));
}

// G(k+1) expanded for k >= 1, in one pool pass. Its border columns are set
// first, on the caller (a few values a row): the tasks' rings read them, and
// neighbouring tasks share coarse rows.
void expand_step(pool_t *pool, pyr_job *job, bool rebuild) {
    const ms_pyramid_desc *p = job->p;
    const int k = job->k;
    for (int i = 0; i < p->pyr_height[k + 1]; ++i) set_border_cols(g_row(p, k + 1, i), p->pyr_width[k + 1]);
    run(pool, rebuild ? expand_band<true> : expand_band<false>, job, p->pyr_height[k], p->pyr_width[k]);
}

inline long long plane_bytes(int W, int H, int k) { return 2LL * (level_side(W, k) + 4) * (level_side(H, k) + 4); }

}  // namespace

long long pyramid_scratch_bytes(int W, int H, int levels) {
    const int n = clamp_levels(levels);
    long long total = 0;
    // Gaussians of levels 1 .. n-1, Laplacians of levels 1 .. n-2 (the
    // coarsest level is its own), and level 1 rebuilt.
    for (int k = 1; k < n; ++k) total += plane_bytes(W, H, k);
    for (int k = 1; k + 1 < n; ++k) total += plane_bytes(W, H, k);
    if (n >= 2) total += plane_bytes(W, H, 1);
    return total;
}

long long pyramid_row_scratch_bytes(int W, int H, int levels) {
    const int n = clamp_levels(levels);
    long long most = n >= 2 ? 2LL * PP_BANDS * level0_task_values(W, level_side(W, 1)) : 0;
    for (int k = 1; k + 1 < n; ++k) {
        const long long red = 2LL * (level_side(H, k) + 4) * level_side(W, k + 1);
        const long long exp = 2LL * (level_side(H, k + 1) + 4) * level_side(W, k);
        if (red > most) most = red;
        if (exp > most) most = exp;
    }
    return most;
}

void pyramid_describe(ms_pyramid_desc *pyr, int W, int H, int levels, uint8_t *scratch, uint8_t *work_b) {
    std::memset(pyr, 0, sizeof *pyr);
    const int n = clamp_levels(levels);
    pyr->pyr_levels = n;
    uint8_t *at = scratch;
    for (int k = 0; k < n; ++k) {
        const int w = level_side(W, k), h = level_side(H, k);
        pyr->pyr_width[k] = uint16_t(w);
        pyr->pyr_height[k] = uint16_t(h);
        pyr->pyr_stride[k] = uint16_t(w);
        if (k == 0) continue;
        pyr->pyr_gauss[k] = reinterpret_cast<int16_t *>(at);
        at += plane_bytes(W, H, k);
        if (k + 1 < n) {
            pyr->pyr_laplace[k] = reinterpret_cast<int16_t *>(at);
            at += plane_bytes(W, H, k);
        }
    }
    if (n >= 2) pyr->pyr_rebuilt1 = reinterpret_cast<int16_t *>(at);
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
    // The table and the padded copy (independent of each other, one batch)
    // are complete before any pixel is filtered.
    const pool_band_set prepare[2] = {{range_table_band, &job, pool_split_even(RANGE_TABLE_ENTRIES, PP_BANDS)},
                                      {range_pad_band, &job, pool_split_even(h + 4, PP_BANDS)}};
    pool_run_band_sets(pool, prepare, 2);
    pool_run_bands(pool, range_filter_band, &job, pool_split_even(h, PP_BANDS));
    mfnr_free(pad);
    mfnr_free(T);
    return true;
}

void multi_scale_denoise(mfnr_handle *h, uint8_t *work_a, int W, int H, int levels, uint8_t *scratch,
                         uint8_t *work_b, float sigma, uint8_t *out) {
    ms_pyramid_desc *p = &h->pyr;
    pyramid_describe(p, W, H, levels, scratch, work_b);
    const int n = p->pyr_levels;
    if (!out) out = work_a;
    // One level is its own Laplacian: the picture stays as it is.
    if (n < 2) {
        if (out != work_a) std::memcpy(out, work_a, size_t(W) * size_t(H));
        return;
    }
    pyr_job job{p, 0, work_a, out, h->round_nearest != 0};
    run(h->pool, reduce_level0_band, &job, p->pyr_height[1], p->pyr_width[1]);
    for (int k = 1; k + 1 < n; ++k) {
        job.k = k;
        for (int i = 0; i < p->pyr_height[k]; ++i) set_border_cols(g_row(p, k, i), p->pyr_width[k]);
        run(h->pool, reduce_band, &job, p->pyr_height[k + 1], p->pyr_width[k + 1]);
    }
    for (int k = 1; k + 1 < n; ++k) {
        job.k = k;
        expand_step(h->pool, &job, false);
    }
    // The coarsest level is its own Laplacian (at 1 times the level on either
    // path) and is rebuilt as it is; with two levels, level 1 as reduced is also the rebuilt one.
    const int top = n - 1;
    if (top == 1) p->pyr_rebuilt1 = p->pyr_gauss[1];
    for (int a = top; a >= 2; --a) {
        // Without its memory a level stays unsmoothed; the rebuild below is valid either way.
        (void)pyramid_range_filter(h->pool, p->pyr_gauss[a], p->pyr_width[a], p->pyr_height[a], sigma);
        job.k = a - 1;
        expand_step(h->pool, &job, true);
    }
    job.k = 0;
    run(h->pool, rebuild_level0_band, &job, H, W);
}
