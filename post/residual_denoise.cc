#include "post/residual_denoise.h"

#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_types.h"
#include "post/residual_kernels.h"

namespace {

enum { DIFF_LEVELS = 256 };

inline long long align64(long long v) { return (v + 63) & ~63LL; }

long long band_bytes(int W) { return align64(4 * residual_band_floats(W)); }

struct residual_job {
    const uint8_t *luma;
    uint8_t *out;
    int W, H;
    residual_diff_source diff;
    const float *eps_table;  // 625 times the noise variance per difference level
    uint8_t *rows;
};

// The difference-map row of picture row y: half-size padded row (y + border) / 2
// in the slice of the merge band that holds y.
const uint8_t *diff_row(const residual_diff_source &d, int W, int y) {
    const int k = y / d.band_rows;
    const long long half_stride = (W + 2 * d.border) / 2;
    return d.bands[k] + ((y + d.border) / 2 - k * (d.band_rows / 2)) * half_stride + d.border / 2;
}

void residual_band(void *ctx, int band, int r0, int r1) {
    const residual_job *j = static_cast<const residual_job *>(ctx);
    const int W = j->W, H = j->H;
    float *base = reinterpret_cast<float *>(j->rows + band * band_bytes(W));
    float *a_ring = base;                   // 5 rows of W
    float *b_ring = a_ring + 5LL * W;       // 5 rows of W
    float *eps = b_ring + 5LL * W;          // W
    float *pad0 = eps + W;                  // W + 4
    float *pad1 = pad0 + (W + 4);           // W + 4
    int32_t *sum1 = reinterpret_cast<int32_t *>(pad1 + (W + 4));
    int32_t *sum2 = sum1 + (W + 4);

    // Coefficient rows are computed once each, in order, into slot row % 5;
    // every row an output row needs (its mirrors included) lies within 2 of it.
    int next = r0 - RESIDUAL_RADIUS > 0 ? r0 - RESIDUAL_RADIUS : 0;
    for (int y = r0; y < r1; ++y) {
        const int last = y + RESIDUAL_RADIUS < H - 1 ? y + RESIDUAL_RADIUS : H - 1;
        for (; next <= last; ++next) {
            const uint8_t *rows[RESIDUAL_SIDE];
            for (int r = 0; r < RESIDUAL_SIDE; ++r)
                rows[r] = j->luma + size_t(mirror_index(next + r - RESIDUAL_RADIUS, H)) * size_t(W);
            const uint8_t *d = diff_row(j->diff, W, next);
            for (int x = 0; x < W; ++x) eps[x] = j->eps_table[d[x >> 1]];
            const size_t slot = size_t(next % RESIDUAL_SIDE) * size_t(W);
            residual_coeff_row(rows, eps, W, a_ring + slot, b_ring + slot, sum1, sum2);
        }
        const float *a_rows[RESIDUAL_SIDE], *b_rows[RESIDUAL_SIDE];
        for (int r = 0; r < RESIDUAL_SIDE; ++r) {
            const size_t slot = size_t(mirror_index(y + r - RESIDUAL_RADIUS, H) % RESIDUAL_SIDE) * size_t(W);
            a_rows[r] = a_ring + slot;
            b_rows[r] = b_ring + slot;
        }
        residual_output_row(a_rows, b_rows, j->luma + size_t(y) * size_t(W), W, j->out + size_t(y) * size_t(W),
                            pad0, pad1);
    }
}

}  // namespace

long long residual_scratch_bytes(int W) { return PP_BANDS * band_bytes(W); }

void residual_denoise(pool_t *pool, const uint8_t *luma, uint8_t *out, int W, int H, const residual_diff_source &diff,
                      const residual_params &p, uint8_t *rows) {
    // Noise left at difference level m, as a share of a single frame's: the
    // static share below, rising linearly to 1 at the motion level.
    float eps_table[DIFF_LEVELS];
    for (int m = 0; m < DIFF_LEVELS; ++m) {
        float moving = 1.0f;
        if (p.motion > 0.0f) {
            moving = float(m) / p.motion;
            if (moving > 1.0f) moving = 1.0f;
        }
        const float share = p.static_share + (1.0f - p.static_share) * moving;
        const float s = p.sigma * share;
        eps_table[m] = float(RESIDUAL_TAPS * RESIDUAL_TAPS) * (s * s);
    }
    residual_job job{luma, out, W, H, diff, eps_table, rows};
    pool_run_bands(pool, residual_band, &job, pool_split_even(H, PP_BANDS));
}
