// The C forms of the residual denoise's vectorised row kernels as whole rows.
// The loops take restrict pointers so the compiler vectorises them without
// changing any single-precision step; the C table uses them, and on x86-64
// each SIMD set compiles them again at its own width (post/residual_kernels_neon.cc).
// Static: a shared inline copy could reach the baseline code from the AVX2 one.
#pragma once

#include <cstdint>
#include <cstring>

#include "post/residual_kernels.h"
#include "post/residual_pixels.h"

namespace residualrows {

static inline void column_sums(const uint8_t *__restrict r0, const uint8_t *__restrict r1,
                               const uint8_t *__restrict r2, const uint8_t *__restrict r3,
                               const uint8_t *__restrict r4, int W, int32_t *__restrict c1, int32_t *__restrict c2) {
    for (int x = 0; x < W; ++x) {
        int32_t sum, squares;
        residualpx::column_sum(r0, r1, r2, r3, r4, x, &sum, &squares);
        c1[x] = sum;
        c2[x] = squares;
    }
}

static inline void window_coefficients(const int32_t *__restrict s1p, const int32_t *__restrict s2p,
                                       const int32_t *__restrict ep, float flat, float per_sum, int W,
                                       float *__restrict ap, float *__restrict bp) {
    for (int x = 0; x < W; ++x) {
        float a, b;
        residualpx::window_coefficient(s1p, s2p, ep, flat, per_sum, x, &a, &b);
        ap[x] = a;
        bp[x] = b;
    }
}

static inline void row_sums(const float *__restrict a0, const float *__restrict a1, const float *__restrict a2,
                            const float *__restrict a3, const float *__restrict a4, int W, float *__restrict out) {
    for (int x = 0; x < W; ++x) out[x] = (((a0[x] + a1[x]) + a2[x]) + a3[x]) + a4[x];
}

static inline void output_pixels(const float *__restrict pa, const float *__restrict pb,
                                 const uint8_t *__restrict pc, int W, uint8_t *__restrict po) {
    for (int x = 0; x < W; ++x) po[x] = residualpx::output_pixel(pa, pb, pc, x);
}

static inline void coeff_row(const uint8_t *const rows[RESIDUAL_SIDE], const int32_t *eps, float flat, float per_sum,
                             int W, float *a, float *b, int32_t *sum1, int32_t *sum2) {
    column_sums(rows[0], rows[1], rows[2], rows[3], rows[4], W, sum1 + RESIDUAL_RADIUS, sum2 + RESIDUAL_RADIUS);
    residualpx::mirror_columns(sum1, W);
    residualpx::mirror_columns(sum2, W);
    window_coefficients(sum1, sum2, eps, flat, per_sum, W, a, b);
}

static inline void output_row(const float *const a_rows[RESIDUAL_SIDE], const float *const b_rows[RESIDUAL_SIDE],
                              const uint8_t *cur, int W, uint8_t *out, float *va, float *vb) {
    row_sums(a_rows[0], a_rows[1], a_rows[2], a_rows[3], a_rows[4], W, va + RESIDUAL_RADIUS);
    row_sums(b_rows[0], b_rows[1], b_rows[2], b_rows[3], b_rows[4], W, vb + RESIDUAL_RADIUS);
    residualpx::mirror_columns(va, W);
    residualpx::mirror_columns(vb, W);
    output_pixels(va, vb, cur, W, out);
}

static inline void square_row(const uint8_t *__restrict fused, const uint8_t *__restrict ref, int W,
                              uint16_t *__restrict sq) {
    for (int x = 0; x < W; ++x) sq[x] = residualpx::square_pixel(fused, ref, x);
}

static inline int32_t float_bits(float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i;
}

static inline float bits_float(int32_t i) {
    float f;
    std::memcpy(&f, &i, sizeof f);
    return f;
}

// residualpx::fallback_pixel without a branch: w = 1 where all is kept (then
// out = fused and share = 0), selected by integer masks, and floor() as a
// truncation corrected where it rounded up (|q| < 256). Selects of floats, or
// comparisons of floats feeding one, would keep the compiler from
// vectorising the loop (it may not assume they cannot trap).
static inline void fallback_lane(int32_t S, int fused, int ref, int32_t all, int32_t none, uint8_t *out,
                                 uint8_t *share) {
    // none > all, both within 0..2^31 - 1: both differences are defined.
    const float part = float(none - S) / float(none - all);
    const int32_t keep = -int32_t(S <= all), some = -int32_t(S < none);
    const float w = bits_float((keep & float_bits(1.0f)) | (~keep & some & float_bits(part)));
    const float q = float(fused - ref) * w + 0.5f;
    int32_t down = int32_t(q);
    down -= int32_t(float(down) > q);
    *out = uint8_t(ref + down);
    *share = uint8_t(int32_t((1.0f - w) * 255.0f + 0.5f));
}

// The fallback row: the 3 x 3 sums as nine loads inside (no value carried
// from column to column), the mirrored edge columns apart.
static inline void fallback_row(const uint8_t *__restrict fused, const uint8_t *__restrict ref,
                                const uint16_t *__restrict up, const uint16_t *__restrict mid,
                                const uint16_t *__restrict dn, const residual_tables &t, int W,
                                uint8_t *__restrict out, uint8_t *__restrict share) {
    auto column = [&](int x) { return int32_t(up[x]) + int32_t(mid[x]) + int32_t(dn[x]); };
    auto edge = [&](int x, int32_t S) {
        const int b = fused[x] >> 4;
        fallback_lane(S, fused[x], ref[x], t.keep_all[b], t.keep_none[b], &out[x], &share[x]);
    };
    if (W <= 0) return;
    const int side = W > 1 ? 1 : 0;
    edge(0, column(side) + column(0) + column(side));
    if (W == 1) return;
    const int32_t *keep_all = t.keep_all, *keep_none = t.keep_none;
    for (int x = 1; x < W - 1; ++x) {
        const int32_t S = column(x - 1) + column(x) + column(x + 1);
        const int b = fused[x] >> 4;
        fallback_lane(S, fused[x], ref[x], keep_all[b], keep_none[b], &out[x], &share[x]);
    }
    edge(W - 1, column(W - 2) + column(W - 1) + column(W - 2));
}

}  // namespace residualrows
