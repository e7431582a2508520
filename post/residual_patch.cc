#include "post/residual_patch.h"

#include <cmath>
#include <cstdint>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_types.h"

namespace {

constexpr int REACH = RESIDUAL_PATCH_REACH;
constexpr int RING = 2 * REACH + 1;

inline long long align64(long long v) { return (v + 63) & ~63LL; }

// Mirrored border, held at the edge where the plane is narrower than the window.
inline int border_index(int i, int n) {
    const int m = mirror_index(i, n);
    return m < 0 ? 0 : (m >= n ? n - 1 : m);
}

// Per band: a ring of padded reference rows, then the column sums and the
// weight and value sums of one row.
long long ring_bytes(int W) { return align64(RING * (W + 2LL * REACH)); }
long long band_bytes(int W) { return ring_bytes(W) + align64(4LL * (3LL * W + 2)); }

}  // namespace

long long residual_patch_scratch_bytes(int W) { return POOL_MAX_BANDS * band_bytes(W); }

void residual_patch_tables_build(const residual_patch_params &p, uint8_t static_level, residual_patch_tables *t) {
    const float k2 = p.strength * p.strength;
    // The table covers u up to 2 + 8 k^2, where a weight is below exp(-8).
    const float u_max = 2.0f + 8.0f * k2;
    for (int i = 0; i < RESIDUAL_PATCH_WEIGHTS; ++i) {
        const float u = (float(i) + 0.5f) * (u_max / float(RESIDUAL_PATCH_WEIGHTS));
        const float excess = u > 2.0f ? u - 2.0f : 0.0f;
        const float w = std::exp(-excess / k2);
        t->weight[i] = uint16_t(sat_f2i32(w * float(RESIDUAL_PATCH_WEIGHT_ONE) + 0.5f));
    }
    // Index = D / (9 sigma_b^2) / (u_max / 256), as a 16-bit fixed-point factor.
    const float shot = p.shot < 0.0f ? 0.0f : (p.shot > 1.0f ? 1.0f : p.shot);
    for (int bin = 0; bin < RESIDUAL_PATCH_BINS; ++bin) {
        const float level = float(16 * bin + 8);
        const float var = p.sigma * p.sigma * ((1.0f - shot) + shot * level / 128.0f);
        const float per_index = float(RESIDUAL_PATCH_TAPS) * var * (u_max / float(RESIDUAL_PATCH_WEIGHTS));
        float s = float(1 << RESIDUAL_PATCH_SCALE_SHIFT) / per_index + 0.5f;
        // A vanishing noise only lets identical patches weigh; 2^40 keeps D s within int64.
        s = s < 1099511627776.0f ? s : 1099511627776.0f;
        t->scale[bin] = int64_t(s > 1.0f ? s : 1.0f);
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

namespace {

// Weight and value sums of columns x0..x1 over the 49 candidates.
void patch_run(const uint8_t *const rows[RING], const uint8_t *centre, int x0, int x1, const residual_patch_tables &t,
               int32_t *col, int32_t *weights, int32_t *values) {
    for (int x = x0; x <= x1; ++x) {
        weights[x] = 0;
        values[x] = 0;
    }
    const int P = RESIDUAL_PATCH_RADIUS, R = RESIDUAL_SEARCH_RADIUS;
    for (int dy = -R; dy <= R; ++dy) {
        for (int dx = -R; dx <= R; ++dx) {
            // col[x + 1]: the squared differences of column x over the patch's rows.
            for (int x = x0 - P; x <= x1 + P; ++x) {
                int32_t c = 0;
                for (int py = -P; py <= P; ++py) {
                    const int32_t d = int32_t(rows[REACH + py][x]) - int32_t(rows[REACH + dy + py][x + dx]);
                    c += d * d;
                }
                col[x + 1] = c;
            }
            const uint8_t *candidate = rows[REACH + dy] + dx;
            for (int x = x0; x <= x1; ++x) {
                const int32_t d2 = col[x] + col[x + 1] + col[x + 2];
                const int64_t k = (int64_t(d2) * t.scale[centre[x] >> 4]) >> RESIDUAL_PATCH_SCALE_SHIFT;
                if (k >= RESIDUAL_PATCH_WEIGHTS) continue;
                const int32_t w = t.weight[k];
                weights[x] += w;
                values[x] += w * int32_t(candidate[x]);
            }
        }
    }
}

}  // namespace

void residual_patch_row(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], int W, const uint8_t *level,
                        const residual_patch_tables &t, uint8_t *out, int32_t *col, int32_t *weights,
                        int32_t *values) {
    const uint8_t *centre = rows[REACH];
    // Runs of pixels that change, one at a time: the column sums are shared
    // along a run, and pixels between runs cost nothing.
    int x0 = 0;
    for (;;) {
        while (x0 < W && t.blend[level[x0]] == 0) ++x0;
        if (x0 == W) return;
        int x1 = x0;
        while (x1 + 1 < W && t.blend[level[x1 + 1]] != 0) ++x1;
        patch_run(rows, centre, x0, x1, t, col, weights, values);
        for (int x = x0; x <= x1; ++x) {
            const int32_t a = t.blend[level[x]];
            // The centre compares with itself (distance 0, full weight): never empty.
            const int32_t mean = (values[x] + weights[x] / 2) / weights[x];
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

// Each row reads only the reference and its own levels: the bands may run
// in any order, in place.
void patch_band(void *ctx, int band, int r0, int r1) {
    const patch_job *j = static_cast<const patch_job *>(ctx);
    const int W = j->W, H = j->H;
    uint8_t *at = j->rows + band * band_bytes(W);
    int32_t *col = reinterpret_cast<int32_t *>(at + ring_bytes(W));
    int32_t *weights = col + (W + 2);
    int32_t *values = weights + W;
    // Which row each ring slot holds; rows above the picture are negative,
    // so none yet is a row no call asks for.
    int held[RING];
    for (int &r : held) r = INT32_MIN;
    auto padded = [&](int r) -> const uint8_t * {
        const int slot = (r + RING) % RING;  // r >= -REACH
        uint8_t *p = at + size_t(slot) * size_t(W + 2 * REACH);
        if (held[slot] != r) {
            const uint8_t *src = j->ref + size_t(border_index(r, H)) * size_t(W);
            for (int x = -REACH; x < W + REACH; ++x) p[x + REACH] = src[border_index(x, W)];
            held[slot] = r;
        }
        return p + REACH;
    };
    for (int y = r0; y < r1; ++y) {
        const uint8_t *level = j->levels + size_t(y) * size_t(W);
        bool any = false;
        for (int x = 0; x < W && !any; ++x) any = j->t->blend[level[x]] != 0;
        if (!any) continue;
        const uint8_t *rows[RING];
        for (int r = 0; r < RING; ++r) rows[r] = padded(y + r - REACH);
        residual_patch_row(rows, W, level, *j->t, j->luma + size_t(y) * size_t(W), col, weights, values);
    }
}

}  // namespace

void residual_patch_denoise(pool_t *pool, uint8_t *luma, const uint8_t *ref, int W, int H, const uint8_t *levels,
                            const residual_patch_params &p, uint8_t static_level, uint8_t *rows) {
    residual_patch_tables t;
    residual_patch_tables_build(p, static_level, &t);
    patch_job job{luma, ref, levels, W, H, &t, rows};
    // More bands than threads: the pixels that change gather where the motion is.
    pool_run_bands(pool, patch_band, &job, pool_split_even(H, POOL_MAX_BANDS));
}
