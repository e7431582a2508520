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
constexpr int RING = 2 * REACH + 1;

inline long long align64(long long v) { return (v + 63) & ~63LL; }

// Mirrored border, held at the edge where the plane is narrower than the window.
inline int border_index(int i, int n) {
    const int m = mirror_index(i, n);
    return m < 0 ? 0 : (m >= n ? n - 1 : m);
}

// Per band: a ring of padded reference rows, then a row's scratch.
long long ring_bytes(int W) { return align64(RING * (W + 2LL * REACH)); }
long long band_bytes(int W) { return ring_bytes(W) + align64(4LL * (5LL * W + 2)); }

}  // namespace

long long residual_patch_scratch_bytes(int W) { return POOL_MAX_BANDS * band_bytes(W); }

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
    for (int l = 0; l < 256; ++l) {
        if (l <= static_level) {
            t->blend[l] = 0;
            continue;
        }
        const int span = 255 - static_level;
        t->blend[l] = uint16_t(((l - static_level) * 256 + span / 2) / span);
    }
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
    residual_patch_run_rows r;
    r.col = scratch;
    r.index = r.col + (W + 2);
    r.weights = r.index + W;
    r.values = r.weights + W;
    r.scale = reinterpret_cast<float *>(r.values + W);
    const residual_patch_dsp *dsp = residual_patch_dsp_get();
    // Runs of pixels that change, one at a time: the column sums are shared
    // along a run, and long gaps between runs cost nothing. A gap of up to
    // RUN_GAP pixels is computed with its run (and left as it is), which
    // costs less than starting a run again.
    constexpr int RUN_GAP = 8;
    // A pixel alone costs about PIXEL_COST columns of a run, and starting a
    // run about RUN_START columns.
    constexpr int PIXEL_COST = 2, RUN_START = 16;
    int x0 = 0;
    for (;;) {
        while (x0 < W && t.blend[level[x0]] == 0) ++x0;
        if (x0 == W) return;
        int x1 = x0;
        for (int x = x0 + 1; x < W && x <= x1 + RUN_GAP + 1; ++x)
            if (t.blend[level[x]] != 0) x1 = x;
        int active = 0;
        for (int x = x0; x <= x1; ++x) active += t.blend[level[x]] != 0;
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
            // The centre compares with itself (distance 0, full weight): never empty.
            const int32_t mean = (vs + ws / 2) / ws;
            out[x] = uint8_t((int32_t(out[x]) * (256 - a) + mean * a + 128) >> 8);
        }
        x0 = x1 + 1;
    }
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

// Rows a band takes at a time: band k takes blocks k, k + POOL_MAX_BANDS,
// ... so that every band gets a share of each part of the picture (the
// pixels that change gather where the motion is) and the threads finish
// together. A block refills REACH rows of the ring on each side.
constexpr int BLOCK_ROWS = 16;

// Each row reads only the reference and its own levels: the bands may run
// in any order, in place, and any split of the rows gives the same bytes.
void patch_band(void *ctx, int band, int, int) {
    const patch_job *j = static_cast<const patch_job *>(ctx);
    const int W = j->W, H = j->H;
    uint8_t *at = j->rows + band * band_bytes(W);
    int32_t *scratch = reinterpret_cast<int32_t *>(at + ring_bytes(W));
    // Which row each ring slot holds; rows above the picture are negative,
    // so none yet is a row no call asks for.
    int held[RING];
    for (int &r : held) r = INT32_MIN;
    auto padded = [&](int r) -> const uint8_t * {
        const int slot = (r + RING) % RING;  // r >= -REACH
        uint8_t *p = at + size_t(slot) * size_t(W + 2 * REACH);
        if (held[slot] != r) {
            const uint8_t *src = j->ref + size_t(border_index(r, H)) * size_t(W);
            std::memcpy(p + REACH, src, size_t(W));
            for (int x = -REACH; x < 0; ++x) p[x + REACH] = src[border_index(x, W)];
            for (int x = W; x < W + REACH; ++x) p[x + REACH] = src[border_index(x, W)];
            held[slot] = r;
        }
        return p + REACH;
    };
    for (int b0 = band * BLOCK_ROWS; b0 < H; b0 += POOL_MAX_BANDS * BLOCK_ROWS) {
        const int b1 = b0 + BLOCK_ROWS < H ? b0 + BLOCK_ROWS : H;
        for (int y = b0; y < b1; ++y) {
            const uint8_t *level = j->levels + size_t(y) * size_t(W);
            bool any = false;
            for (int x = 0; x < W && !any; ++x) any = j->t->blend[level[x]] != 0;
            if (!any) continue;
            const uint8_t *rows[RING];
            for (int r = 0; r < RING; ++r) rows[r] = padded(y + r - REACH);
            residual_patch_row(rows, W, level, *j->t, j->luma + size_t(y) * size_t(W), scratch);
        }
    }
}

}  // namespace

void residual_patch_denoise(pool_t *pool, uint8_t *luma, const uint8_t *ref, int W, int H, const uint8_t *levels,
                            const residual_patch_params &p, uint8_t static_level, uint8_t *rows) {
    residual_patch_tables t;
    residual_patch_tables_build(p, static_level, &t);
    patch_job job{luma, ref, levels, W, H, &t, rows};
    // More bands than threads, each of interleaved blocks of rows (patch_band).
    pool_run_bands(pool, patch_band, &job, pool_split_items(POOL_MAX_BANDS));
}
