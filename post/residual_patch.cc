#include "post/residual_patch.h"

#include <cmath>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_types.h"

namespace {

constexpr int REACH = RESIDUAL_SEARCH_RADIUS + RESIDUAL_PATCH_RADIUS;

// Mirrored border, held at the edge where the plane is narrower than the window.
inline int border_index(int i, int n) {
    const int m = mirror_index(i, n);
    return m < 0 ? 0 : (m >= n ? n - 1 : m);
}

// The patch distances and the weighted sum, by an accessor of reference
// samples: the same integer rule for the interior (direct rows) and the edges.
template <typename Sample>
uint8_t patch_mean(Sample at, const residual_patch_tables &t, int bin) {
    const int P = RESIDUAL_PATCH_RADIUS, R = RESIDUAL_SEARCH_RADIUS;
    const int64_t scale = t.scale[bin];
    int32_t weight_sum = 0, value_sum = 0;
    for (int dy = -R; dy <= R; ++dy) {
        for (int dx = -R; dx <= R; ++dx) {
            int32_t d2 = 0;
            for (int py = -P; py <= P; ++py)
                for (int px = -P; px <= P; ++px) {
                    const int32_t d = int32_t(at(py, px)) - int32_t(at(dy + py, dx + px));
                    d2 += d * d;
                }
            const int64_t k = (int64_t(d2) * scale) >> RESIDUAL_PATCH_SCALE_SHIFT;
            if (k >= RESIDUAL_PATCH_WEIGHTS) continue;
            const int32_t w = t.weight[k];
            weight_sum += w;
            value_sum += w * int32_t(at(dy, dx));
        }
    }
    // The centre compares with itself (distance 0, full weight): never empty.
    return uint8_t((value_sum + weight_sum / 2) / weight_sum);
}

}  // namespace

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

uint8_t residual_patch_mean(const uint8_t *ref, int W, int H, int x, int y, const residual_patch_tables &t) {
    const int bin = ref[size_t(y) * size_t(W) + size_t(x)] >> 4;
    if (x >= REACH && x < W - REACH && y >= REACH && y < H - REACH) {
        const uint8_t *c = ref + size_t(y) * size_t(W) + size_t(x);
        const long long stride = W;
        return patch_mean([c, stride](int dy, int dx) { return c[dy * stride + dx]; }, t, bin);
    }
    return patch_mean(
        [ref, W, H, x, y](int dy, int dx) {
            return ref[size_t(border_index(y + dy, H)) * size_t(W) + size_t(border_index(x + dx, W))];
        },
        t, bin);
}

void residual_patch_row(const uint8_t *ref, int W, int H, int y, const uint8_t *level, const residual_patch_tables &t,
                        uint8_t *row) {
    for (int x = 0; x < W; ++x) {
        const int32_t a = t.blend[level[x]];
        if (a == 0) continue;
        const int32_t mean = residual_patch_mean(ref, W, H, x, y, t);
        row[x] = uint8_t((int32_t(row[x]) * (256 - a) + mean * a + 128) >> 8);
    }
}

namespace {

struct patch_job {
    uint8_t *luma;
    const uint8_t *ref;
    const uint8_t *levels;
    int W, H;
    const residual_patch_tables *t;
};

// Each row reads only the reference and its own levels: the bands may run
// in any order, in place.
void patch_band(void *ctx, int, int r0, int r1) {
    const patch_job *j = static_cast<const patch_job *>(ctx);
    for (int y = r0; y < r1; ++y) {
        const size_t at = size_t(y) * size_t(j->W);
        residual_patch_row(j->ref, j->W, j->H, y, j->levels + at, *j->t, j->luma + at);
    }
}

}  // namespace

void residual_patch_denoise(pool_t *pool, uint8_t *luma, const uint8_t *ref, int W, int H, const uint8_t *levels,
                            const residual_patch_params &p, uint8_t static_level) {
    residual_patch_tables t;
    residual_patch_tables_build(p, static_level, &t);
    patch_job job{luma, ref, levels, W, H, &t};
    // More bands than threads: the masked pixels gather where the motion is.
    pool_run_bands(pool, patch_band, &job, pool_split_even(H, POOL_MAX_BANDS));
}
