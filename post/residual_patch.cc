#include "post/residual_patch.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_types.h"
#include "post/residual_patch_kernels.h"

namespace {

constexpr int REACH = RESIDUAL_PATCH_REACH;
constexpr int R = RESIDUAL_SEARCH_RADIUS;
constexpr int PAD = RESIDUAL_PATCH_TILE_PAD;

// Rows a band takes at a time: band k takes blocks k, k + POOL_MAX_BANDS,
// ... so that every band gets a share of each part of the picture (the
// pixels that change gather where the motion is) and the threads finish
// together.
constexpr int BLOCK_ROWS = 16;
// Columns of a tile: a block's rows are taken a tile at a time, whole
// (residual_patch_dsp::tile) where many of its pixels change, else run by run.
constexpr int TILE_COLS = 256;
constexpr int TILE_STRIDE = TILE_COLS + 2 * PAD;
constexpr int TILE_ROWS = BLOCK_ROWS + 2 * R;

inline long long align64(long long v) { return (v + 63) & ~63LL; }

// Mirrored border, held at the edge where the plane is narrower than the window.
inline int border_index(int i, int n) {
    const int m = mirror_index(i, n);
    return m < 0 ? 0 : (m >= n ? n - 1 : m);
}

// Per band: the block's padded reference rows, a row's run scratch, then a
// tile's four planes, its column scratch and its distance rows.
long long block_rows_bytes(int W) { return align64((BLOCK_ROWS + 2LL * REACH) * (W + 2LL * PAD)); }
long long run_bytes(int W) { return align64(4LL * (5LL * W + 2)); }
long long tile_plane_bytes() { return align64(4LL * TILE_ROWS * TILE_STRIDE); }
long long band_bytes(int W) {
    return block_rows_bytes(W) + run_bytes(W) + 4 * tile_plane_bytes() + align64(4LL * TILE_STRIDE) +
           align64(2LL * RESIDUAL_PATCH_HALF * TILE_STRIDE);
}

residual_patch_run_rows run_rows_of(int32_t *scratch, int W) {
    residual_patch_run_rows r;
    r.col = scratch;
    r.index = r.col + (W + 2);
    r.weights = r.index + W;
    r.values = r.weights + W;
    r.scale = reinterpret_cast<float *>(r.values + W);
    return r;
}

// Pixels of n levels that change: a compare the compiler vectorises.
inline int count_active(const uint8_t *level, int n, int first) {
    int c = 0;
    for (int x = 0; x < n; ++x) c += int(level[x]) >= first;
    return c;
}

// (vs + ws / 2) / ws, the weighted mean rounded half up, by a single-precision
// division, which truncates to the integer quotient here: the numerator lies
// below 2^24 (exact), and a fraction r / ws of at least 1 / 50176 above an
// integer never rounds up to the next, whose spacing below 256 is 2^-16. The
// centre compares with itself (distance 0, full weight): ws is never 0.
inline int32_t weighted_mean(int32_t ws, int32_t vs) { return int32_t(float(vs + ws / 2) / float(ws)); }

inline uint8_t blended(uint8_t v, int32_t a, int32_t ws, int32_t vs) {
    return uint8_t((int32_t(v) * (256 - a) + weighted_mean(ws, vs) * a + 128) >> 8);
}

// blended() over a row of sums, every pixel computed and the unchanged ones kept.
void blend_row(uint8_t *out, const uint8_t *level, const residual_patch_tables &t, const int32_t *ws,
               const int32_t *vs, int n) {
    for (int x = 0; x < n; ++x) {
        const int32_t a = t.blend[level[x]];
        const uint8_t v = blended(out[x], a, ws[x], vs[x]);
        out[x] = a != 0 ? v : out[x];
    }
}

// Columns c0..c1 - 1 of one row, run by run (residual_patch_row).
void row_span(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], int c0, int c1, const uint8_t *level,
              const residual_patch_tables &t, uint8_t *out, const residual_patch_run_rows &r) {
    const residual_patch_dsp *dsp = residual_patch_dsp_get();
    // Runs of pixels that change, one at a time: the column sums are shared
    // along a run, and long gaps between runs cost nothing. A gap of up to
    // RUN_GAP pixels is computed with its run (and left as it is), which
    // costs less than starting a run again.
    constexpr int RUN_GAP = 8;
    // A pixel alone costs about PIXEL_COST columns of a run, and starting a
    // run about RUN_START columns.
    constexpr int PIXEL_COST = 2, RUN_START = 16;
    int x0 = c0;
    for (;;) {
        const int first = t.first_active;
        while (x0 < c1 && level[x0] < first) ++x0;
        if (x0 == c1) return;
        int x1 = x0;
        for (int x = x0 + 1; x < c1 && x <= x1 + RUN_GAP + 1; ++x)
            if (level[x] >= first) x1 = x;
        const int active = count_active(level + x0, x1 - x0 + 1, first);
        // A run where few pixels change costs less pixel by pixel.
        const bool by_pixel = active * PIXEL_COST <= x1 - x0 + 1 + RUN_START;
        if (!by_pixel) dsp->run(rows, out, x0, x1, t, r);
        for (int x = x0; x <= x1; ++x) {
            const int32_t a = t.blend[level[x]];
            if (a == 0) continue;
            int32_t ws, vs;
            if (by_pixel) {
                dsp->pixel(rows, x, t.scale[out[x] >> 4], t, &ws, &vs);
            } else {
                ws = r.weights[x];
                vs = r.values[x];
            }
            out[x] = blended(out[x], a, ws, vs);
        }
        x0 = x1 + 1;
    }
}

// The pair table (residual_patch_tile::pairs), shared by the bands, first.
long long pairs_bytes() { return align64(4LL * RESIDUAL_PATCH_PAIRS); }

}  // namespace

long long residual_patch_scratch_bytes(int W) { return pairs_bytes() + POOL_MAX_BANDS * band_bytes(W); }

void residual_patch_tables_build(const residual_patch_params &p, uint8_t static_level, residual_patch_tables *t) {
    // Beyond these bounds k^2 would underflow or overflow and the centre's
    // own weight (which every mean divides by) could come out 0.
    const float k = p.strength > 0.001f ? (p.strength < 1000.0f ? p.strength : 1000.0f) : 0.001f;
    const float k2 = k * k;
    // The table covers u up to 2 + 8 k^2, where a weight is below exp(-8).
    const float u_max = 2.0f + 8.0f * k2;
    t->weight[RESIDUAL_PATCH_WEIGHTS] = 0;
    for (int i = 0; i < RESIDUAL_PATCH_WEIGHTS; ++i) {
        const float u = (float(i) + 0.5f) * (u_max / float(RESIDUAL_PATCH_WEIGHTS));
        const float excess = u > 2.0f ? u - 2.0f : 0.0f;
        const float w = std::exp(-excess / k2);
        t->weight[i] = sat_f2i32(w * float(RESIDUAL_PATCH_WEIGHT_ONE) + 0.5f);
    }
    t->zero_from = RESIDUAL_PATCH_WEIGHTS;
    while (t->zero_from > 0 && t->weight[t->zero_from - 1] == 0) --t->zero_from;
    // Index = D / (9 sigma_b^2) / (u_max / 256): a factor per bin; a vanishing
    // noise only lets identical patches weigh (the bound keeps 0 D at 0).
    const float shot = p.shot < 0.0f ? 0.0f : (p.shot > 1.0f ? 1.0f : p.shot);
    for (int bin = 0; bin < RESIDUAL_PATCH_BINS; ++bin) {
        const float level = float(16 * bin + 8);
        const float var = p.sigma * p.sigma * ((1.0f - shot) + shot * level / 128.0f);
        const float per_index = float(RESIDUAL_PATCH_TAPS) * var * (u_max / float(RESIDUAL_PATCH_WEIGHTS));
        const float s = 1.0f / per_index;
        t->scale[bin] = s < 1073741824.0f ? s : 1073741824.0f;  // NaN too
    }
    // The least distance each bin indexes at zero_from or more (the indices
    // grow with the distance), as the kernels compute the index.
    t->zero_distance = 0;
    for (int bin = 0; bin < RESIDUAL_PATCH_BINS; ++bin) {
        auto index = [&](int32_t d2) { return residual_patch_index(d2, t->scale[bin]); };
        int32_t lo = 0, hi = 9 * 255 * 255;  // the largest distance: index 256 beyond it or not
        if (index(hi) < t->zero_from) {
            t->zero_distance = hi + 1;
            continue;
        }
        while (lo < hi) {
            const int32_t m = lo + (hi - lo) / 2;
            if (index(m) >= t->zero_from)
                hi = m;
            else
                lo = m + 1;
        }
        t->zero_distance = lo > t->zero_distance ? lo : t->zero_distance;
    }
    for (int l = 0; l < 256; ++l) {
        if (l <= static_level) {
            t->blend[l] = 0;
            continue;
        }
        const int span = 255 - static_level;
        t->blend[l] = uint16_t(((l - static_level) * 256 + span / 2) / span);
    }
    t->first_active = 0;
    while (t->first_active < 256 && t->blend[t->first_active] == 0) ++t->first_active;
}

void residual_patch_level_row(const uint8_t *diff, const uint8_t *share, const uint8_t *share_of_diff, int W,
                              uint8_t *level) {
    for (int x = 0; x < W; ++x) {
        const uint8_t m = share_of_diff[diff[x >> 1]];
        level[x] = share[x] > m ? share[x] : m;
    }
}

void residual_patch_row(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], int W, const uint8_t *level,
                        const residual_patch_tables &t, uint8_t *out, int32_t *scratch) {
    row_span(rows, 0, W, level, t, out, run_rows_of(scratch, W));
}

namespace {

struct patch_job {
    uint8_t *luma;
    const uint8_t *ref;
    const uint8_t *levels;
    int W, H;
    const residual_patch_tables *t;
    uint8_t *rows;
};

constexpr int DENSE_SHARE = 6;

// Each row reads only the reference and its own levels: the bands may run
// in any order, in place, and any split of the rows gives the same bytes.
void patch_band(void *ctx, int band, int, int) {
    const patch_job *j = static_cast<const patch_job *>(ctx);
    const int W = j->W, H = j->H;
    const residual_patch_tables &t = *j->t;
    const residual_patch_dsp *dsp = residual_patch_dsp_get();
    const int first = t.first_active;
    uint8_t *at = j->rows + pairs_bytes() + band * band_bytes(W);
    uint8_t *block = at;
    const residual_patch_run_rows run = run_rows_of(reinterpret_cast<int32_t *>(at + block_rows_bytes(W)), W);
    float *scale_plane = reinterpret_cast<float *>(at + block_rows_bytes(W) + run_bytes(W));
    int32_t *weight_plane = reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(scale_plane) + tile_plane_bytes());
    int32_t *value_plane = reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(weight_plane) + tile_plane_bytes());
    int32_t *spare_plane = reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(value_plane) + tile_plane_bytes());
    int32_t *col = reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(spare_plane) + tile_plane_bytes());
    uint16_t *dist = reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(col) + align64(4LL * TILE_STRIDE));
    // Outside a tile the factors only need to be finite.
    for (int i = 0; i < TILE_ROWS * TILE_STRIDE; ++i) scale_plane[i] = 0.0f;
    const size_t block_stride = size_t(W) + 2 * PAD;
    for (int b0 = band * BLOCK_ROWS; b0 < H; b0 += POOL_MAX_BANDS * BLOCK_ROWS) {
        const int b1 = b0 + BLOCK_ROWS < H ? b0 + BLOCK_ROWS : H, bh = b1 - b0;
        int block_active = 0;
        for (int y = b0; y < b1 && block_active == 0; ++y)
            block_active = count_active(j->levels + size_t(y) * size_t(W), W, first);
        if (block_active == 0) continue;
        // Reference rows b0 - REACH .. b1 + REACH - 1, padded by PAD columns.
        const uint8_t *ref_rows[BLOCK_ROWS + 2 * REACH];
        for (int r = 0; r < bh + 2 * REACH; ++r) {
            uint8_t *p = block + size_t(r) * block_stride;
            const uint8_t *src = j->ref + size_t(border_index(b0 + r - REACH, H)) * size_t(W);
            std::memcpy(p + PAD, src, size_t(W));
            for (int x = -PAD; x < 0; ++x) p[x + PAD] = src[border_index(x, W)];
            for (int x = W; x < W + PAD; ++x) p[x + PAD] = src[border_index(x, W)];
            ref_rows[r] = p + PAD;
        }
        for (int c0 = 0; c0 < W; c0 += TILE_COLS) {
            const int tw = W - c0 < TILE_COLS ? W - c0 : TILE_COLS;
            int active = 0;
            for (int y = b0; y < b1; ++y) active += count_active(j->levels + size_t(y) * size_t(W) + c0, tw, first);
            if (active == 0) continue;
            if (active * 16 < DENSE_SHARE * bh * tw) {
                for (int y = b0; y < b1; ++y)
                    row_span(ref_rows + (y - b0), c0, c0 + tw, j->levels + size_t(y) * size_t(W), t,
                             j->luma + size_t(y) * size_t(W), run);
                continue;
            }
            const uint8_t *tile_rows[BLOCK_ROWS + 2 * REACH];
            for (int r = 0; r < bh + 2 * REACH; ++r) tile_rows[r] = ref_rows[r] + c0;
            const int origin = R * TILE_STRIDE + PAD;
            for (int y = 0; y < bh; ++y) {
                const uint8_t *v = j->luma + size_t(b0 + y) * size_t(W) + c0;
                float *s = scale_plane + origin + y * TILE_STRIDE;
                for (int x = 0; x < tw; ++x) s[x] = t.scale[v[x] >> 4];
            }
            const residual_patch_tile k{tw, bh, tile_rows, TILE_STRIDE, scale_plane + origin,
                                        weight_plane + origin, value_plane + origin, col,
                                        spare_plane + origin, dist, reinterpret_cast<const uint32_t *>(j->rows)};
            dsp->tile(k, t);
            for (int y = 0; y < bh; ++y)
                blend_row(j->luma + size_t(b0 + y) * size_t(W) + c0, j->levels + size_t(b0 + y) * size_t(W) + c0, t,
                          k.weights + y * TILE_STRIDE, k.values + y * TILE_STRIDE, tw);
        }
    }
}

}  // namespace

void residual_patch_denoise(pool_t *pool, uint8_t *luma, const uint8_t *ref, int W, int H, const uint8_t *levels,
                            const residual_patch_params &p, uint8_t static_level, uint8_t *rows) {
    residual_patch_tables t;
    residual_patch_tables_build(p, static_level, &t);
    residual_patch_pairs_build(t, reinterpret_cast<uint32_t *>(rows));
    patch_job job{luma, ref, levels, W, H, &t, rows};
    // More bands than threads, each of interleaved blocks of rows (patch_band).
    pool_run_bands(pool, patch_band, &job, pool_split_items(POOL_MAX_BANDS));
}
