#include "post/residual_kernels.h"

#include "platform/numeric.h"

namespace {

// Fills the two mirrored columns on each side of a row held at p[2 .. W + 1]:
// column -1 reads 1, -2 reads 2, W reads W - 2, W + 1 reads W - 3.
template <typename T>
void mirror_columns(T *p, int W) {
    p[1] = p[3];
    p[0] = p[4];
    p[W + 2] = p[W];
    p[W + 3] = p[W - 1];
}

}  // namespace

long long residual_band_floats(int W) { return 11LL * W + 4LL * (W + 4); }

void residual_coeff_row(const uint8_t *const rows[RESIDUAL_SIDE], const float *eps, int W, float *a, float *b,
                        int32_t *sum1, int32_t *sum2) {
    int32_t *c1 = sum1 + RESIDUAL_RADIUS, *c2 = sum2 + RESIDUAL_RADIUS;
    for (int x = 0; x < W; ++x) {
        int32_t s = 0, q = 0;
        for (int r = 0; r < RESIDUAL_SIDE; ++r) {
            const int32_t v = rows[r][x];
            s += v;
            q += v * v;
        }
        c1[x] = s;
        c2[x] = q;
    }
    mirror_columns(sum1, W);
    mirror_columns(sum2, W);
    for (int x = 0; x < W; ++x) {
        const int32_t s1 = sum1[x] + sum1[x + 1] + sum1[x + 2] + sum1[x + 3] + sum1[x + 4];
        const int32_t s2 = sum2[x] + sum2[x + 1] + sum2[x + 2] + sum2[x + 3] + sum2[x + 4];
        // Both terms stay below 2^26: 25 * 25 * 255^2 and (25 * 255)^2.
        const float v = float(RESIDUAL_TAPS * s2 - s1 * s1);
        const float e = eps[x];
        const float gain = v > e ? (v - e) / v : 0.0f;
        a[x] = gain;
        b[x] = (1.0f - gain) * (float(s1) / 25.0f);
    }
}

void residual_output_row(const float *const a_rows[RESIDUAL_SIDE], const float *const b_rows[RESIDUAL_SIDE],
                         const uint8_t *cur, int W, uint8_t *out, float *va, float *vb) {
    float *ca = va + RESIDUAL_RADIUS, *cb = vb + RESIDUAL_RADIUS;
    for (int x = 0; x < W; ++x) {
        ca[x] = (((a_rows[0][x] + a_rows[1][x]) + a_rows[2][x]) + a_rows[3][x]) + a_rows[4][x];
        cb[x] = (((b_rows[0][x] + b_rows[1][x]) + b_rows[2][x]) + b_rows[3][x]) + b_rows[4][x];
    }
    mirror_columns(va, W);
    mirror_columns(vb, W);
    for (int x = 0; x < W; ++x) {
        const float A = (((va[x] + va[x + 1]) + va[x + 2]) + va[x + 3]) + va[x + 4];
        const float B = (((vb[x] + vb[x + 1]) + vb[x + 2]) + vb[x + 3]) + vb[x + 4];
        const float q = (A * float(cur[x]) + B) / 25.0f;
        out[x] = clamp_u8(sat_f2i32(q + 0.5f));
    }
}
