// One pixel of each vectorisable residual-denoise row kernel: the rule the C
// loops and the NEON tails share (post/residual_kernels.h states it).
// Static: the NEON file is also built for AVX2, and a shared inline copy
// could reach the baseline code.
#pragma once

#include <cmath>
#include <cstdint>

namespace residualpx {

constexpr int TAPS = 25;
// Above every window variance term v (< 2^26), and v - e stays within int32.
constexpr float EPS_CAP = 1073741824.0f;

// Fills the two mirrored columns on each side of a row held at p[2 .. W + 1]:
// column -1 reads 1, -2 reads 2, W reads W - 2, W + 1 reads W - 3.
template <typename T>
static inline void mirror_columns(T *p, int W) {
    p[1] = p[3];
    p[0] = p[4];
    p[W + 2] = p[W];
    p[W + 3] = p[W - 1];
}

// Sum and sum of squares of column x over five rows.
static inline void column_sum(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3,
                              const uint8_t *r4, int x, int32_t *sum, int32_t *squares) {
    const int32_t v0 = r0[x], v1 = r1[x], v2 = r2[x], v3 = r3[x], v4 = r4[x];
    *sum = v0 + v1 + v2 + v3 + v4;
    *squares = v0 * v0 + v1 * v1 + v2 * v2 + v3 * v3 + v4 * v4;
}

// Coefficients of the window centred on column x (s1p, s2p padded by 2).
static inline void window_coefficient(const int32_t *s1p, const int32_t *s2p, const int32_t *ep, float flat,
                                      float per_sum, int x, float *a, float *b) {
    const int32_t s1 = s1p[x] + s1p[x + 1] + s1p[x + 2] + s1p[x + 3] + s1p[x + 4];
    const int32_t s2 = s2p[x] + s2p[x + 1] + s2p[x + 2] + s2p[x + 3] + s2p[x + 4];
    // Both terms stay below 2^26: 25 * 25 * 255^2 and (25 * 255)^2.
    const int32_t v = TAPS * s2 - s1 * s1;
    // Twice eps at most (a window mean of 255, shot noise alone). A huge
    // sigma only means "smooth fully": any e above v does that, so e is
    // capped (NaN included) where the conversion and v - e stay defined.
    float ef = float(ep[x]) * (flat + per_sum * float(s1)) + 0.5f;
    ef = ef < EPS_CAP ? ef : EPS_CAP;
    const int32_t e = int32_t(ef);
    // Integer bounds, so a loop of these has no floating-point branch; the
    // divisor's bound only guards v = 0 (then the excess is 0 too).
    const int32_t excess = v - e;
    const int32_t num = excess > 0 ? excess : 0;
    const int32_t den = v > 1 ? v : 1;
    const float gain = float(num) / float(den);
    *a = gain;
    *b = (1.0f - gain) * (float(s1) / 25.0f);
}

// Output of column x from the padded row sums of a and b.
static inline uint8_t output_pixel(const float *pa, const float *pb, const uint8_t *pc, int x) {
    const float A = (((pa[x] + pa[x + 1]) + pa[x + 2]) + pa[x + 3]) + pa[x + 4];
    const float B = (((pb[x] + pb[x + 1]) + pb[x + 2]) + pb[x + 3]) + pb[x + 4];
    float q = (A * float(pc[x]) + B) / 25.0f + 0.5f;
    // A mean of values in 0..255; the bounds (NaN to 0) keep the conversion
    // defined whatever the rounding did.
    q = q > 0.0f ? q : 0.0f;
    q = q < 255.0f ? q : 255.0f;
    return uint8_t(int32_t(q));
}

// The fallback of one pixel from the 3 x 3 sum S of its squared differences
// (post/residual_kernels.h states the rule); keep_all and keep_none are the
// tables' thresholds of the pixel's brightness bin.
static inline void fallback_pixel(int32_t S, int fused, int ref, int32_t keep_all, int32_t keep_none, uint8_t *out,
                                  uint8_t *share) {
    if (S <= keep_all) {
        *out = uint8_t(fused);
        *share = 0;
        return;
    }
    float w = 0.0f;
    if (S < keep_none) w = float(keep_none - S) / float(keep_none - keep_all);
    const int d = fused - ref;
    // Between 0 and d, so the sum stays in 0..255.
    *out = uint8_t(ref + int(std::floor(float(d) * w + 0.5f)));
    *share = uint8_t(int((1.0f - w) * 255.0f + 0.5f));
}

static inline uint16_t square_pixel(const uint8_t *fused, const uint8_t *ref, int x) {
    const int d = int(fused[x]) - int(ref[x]);
    return uint16_t(d * d);
}

}  // namespace residualpx
