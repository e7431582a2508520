// NEON forms of the residual denoise's row kernels: 4 columns a step (8 or 16
// where the data are bytes), the C pixel rule for the tail of each row.
//
// Off Arm these forms are not used: through SIMDe they ran slower than the C
// loops (the 5-tap sums by unaligned loads, the int32 products and the
// conversions each emulated at 4 lanes), whereas the compiler vectorises the
// C loops at the set's own width (8 lanes in the AVX2 copy of this file).
// Both give the C bytes; the checkers hold either to them. The same holds for
// the fallback row, whose loop without branches the compiler vectorises there
// (its thresholds fetched per lane).
#include "platform/simd.h"
#include "post/residual_kernels.h"
#include "post/residual_pixels.h"
#include "post/residual_rows.h"

#if MFNR_NEON_NATIVE
#include "platform/simd_div.h"

namespace {

using residualpx::mirror_columns;

void column_sums_neon(const uint8_t *const rows[RESIDUAL_SIDE], int W, int32_t *c1, int32_t *c2) {
    int x = 0;
    for (; x + 8 <= W; x += 8) {
        uint16x8_t sum = vdupq_n_u16(0);
        uint32x4_t sq_lo = vdupq_n_u32(0), sq_hi = vdupq_n_u32(0);
        for (int r = 0; r < RESIDUAL_SIDE; ++r) {
            const uint8x8_t v = vld1_u8(rows[r] + x);
            sum = vaddw_u8(sum, v);
            const uint16x8_t sq = vmull_u8(v, v);  // at most 65025
            sq_lo = vaddw_u16(sq_lo, vget_low_u16(sq));
            sq_hi = vaddw_u16(sq_hi, vget_high_u16(sq));
        }
        vst1q_s32(c1 + x, vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(sum))));
        vst1q_s32(c1 + x + 4, vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(sum))));
        vst1q_s32(c2 + x, vreinterpretq_s32_u32(sq_lo));
        vst1q_s32(c2 + x + 4, vreinterpretq_s32_u32(sq_hi));
    }
    for (; x < W; ++x) residualpx::column_sum(rows[0], rows[1], rows[2], rows[3], rows[4], x, &c1[x], &c2[x]);
}

inline int32x4_t five(const int32_t *p) {
    return vaddq_s32(vaddq_s32(vaddq_s32(vaddq_s32(vld1q_s32(p), vld1q_s32(p + 1)), vld1q_s32(p + 2)),
                               vld1q_s32(p + 3)),
                     vld1q_s32(p + 4));
}

inline float32x4_t five(const float *p) {
    return vaddq_f32(vaddq_f32(vaddq_f32(vaddq_f32(vld1q_f32(p), vld1q_f32(p + 1)), vld1q_f32(p + 2)),
                               vld1q_f32(p + 3)),
                     vld1q_f32(p + 4));
}

void coeff_row_neon(const uint8_t *const rows[RESIDUAL_SIDE], const int32_t *eps, float flat, float per_sum, int W,
                    float *a, float *b, int32_t *sum1, int32_t *sum2) {
    column_sums_neon(rows, W, sum1 + RESIDUAL_RADIUS, sum2 + RESIDUAL_RADIUS);
    mirror_columns(sum1, W);
    mirror_columns(sum2, W);
    const float32x4_t vflat = vdupq_n_f32(flat), vper = vdupq_n_f32(per_sum), half = vdupq_n_f32(0.5f);
    const float32x4_t one = vdupq_n_f32(1.0f), taps = vdupq_n_f32(25.0f);
    const float32x4_t cap = vdupq_n_f32(residualpx::EPS_CAP);
    const int32x4_t zero = vdupq_n_s32(0), ione = vdupq_n_s32(1);
    int x = 0;
    for (; x + 4 <= W; x += 4) {
        const int32x4_t s1 = five(sum1 + x), s2 = five(sum2 + x);
        const int32x4_t v = vsubq_s32(vmulq_n_s32(s2, RESIDUAL_TAPS), vmulq_s32(s1, s1));
        const float32x4_t s1f = vcvtq_f32_s32(s1);
        // Separate multiply and add: the C form rounds after each.
        const float32x4_t scale = vaddq_f32(vflat, vmulq_f32(vper, s1f));
        float32x4_t ef = vaddq_f32(vmulq_f32(vcvtq_f32_s32(vld1q_s32(eps + x)), scale), half);
        ef = vbslq_f32(vcltq_f32(ef, cap), ef, cap);  // the C form's cap, NaN included
        const int32x4_t e = vcvtq_s32_f32(ef);  // truncates toward zero, as the C conversion
        const int32x4_t num = vmaxq_s32(vsubq_s32(v, e), zero);
        const int32x4_t den = vmaxq_s32(v, ione);
        const float32x4_t gain = div_f32x4(vcvtq_f32_s32(num), vcvtq_f32_s32(den));
        vst1q_f32(a + x, gain);
        vst1q_f32(b + x, vmulq_f32(vsubq_f32(one, gain), div_f32x4(s1f, taps)));
    }
    for (; x < W; ++x) residualpx::window_coefficient(sum1, sum2, eps, flat, per_sum, x, &a[x], &b[x]);
}

void row_sums_neon(const float *const rows[RESIDUAL_SIDE], int W, float *out) {
    int x = 0;
    for (; x + 4 <= W; x += 4) {
        float32x4_t s = vaddq_f32(vld1q_f32(rows[0] + x), vld1q_f32(rows[1] + x));
        s = vaddq_f32(s, vld1q_f32(rows[2] + x));
        s = vaddq_f32(s, vld1q_f32(rows[3] + x));
        vst1q_f32(out + x, vaddq_f32(s, vld1q_f32(rows[4] + x)));
    }
    for (; x < W; ++x) out[x] = (((rows[0][x] + rows[1][x]) + rows[2][x]) + rows[3][x]) + rows[4][x];
}

void output_row_neon(const float *const a_rows[RESIDUAL_SIDE], const float *const b_rows[RESIDUAL_SIDE],
                     const uint8_t *cur, int W, uint8_t *out, float *va, float *vb) {
    row_sums_neon(a_rows, W, va + RESIDUAL_RADIUS);
    row_sums_neon(b_rows, W, vb + RESIDUAL_RADIUS);
    mirror_columns(va, W);
    mirror_columns(vb, W);
    const float32x4_t taps = vdupq_n_f32(25.0f), half = vdupq_n_f32(0.5f);
    const float32x4_t zero = vdupq_n_f32(0.0f), top = vdupq_n_f32(255.0f);
    int x = 0;
    for (; x + 8 <= W; x += 8) {
        const uint16x8_t p16 = vmovl_u8(vld1_u8(cur + x));
        int32x4_t q32[2];
        for (int h = 0; h < 2; ++h) {
            const int k = x + 4 * h;
            const uint32x4_t p32 = h == 0 ? vmovl_u16(vget_low_u16(p16)) : vmovl_u16(vget_high_u16(p16));
            const float32x4_t pf = vcvtq_f32_u32(p32);
            float32x4_t q = div_f32x4(vaddq_f32(vmulq_f32(five(va + k), pf), five(vb + k)), taps);
            q = vaddq_f32(q, half);
            // q > 0 ? q : 0 (NaN to 0), then q < 255 ? q : 255, as the C form.
            q = vbslq_f32(vcgtq_f32(q, zero), q, zero);
            q = vbslq_f32(vcltq_f32(q, top), q, top);
            q32[h] = vcvtq_s32_f32(q);
        }
        const uint16x8_t q16 = vcombine_u16(vqmovun_s32(q32[0]), vqmovun_s32(q32[1]));
        vst1_u8(out + x, vqmovn_u16(q16));
    }
    for (; x < W; ++x) out[x] = residualpx::output_pixel(va, vb, cur, x);
}

void square_row_neon(const uint8_t *fused, const uint8_t *ref, int W, uint16_t *sq) {
    int x = 0;
    for (; x + 16 <= W; x += 16) {
        const uint8x16_t d = vabdq_u8(vld1q_u8(fused + x), vld1q_u8(ref + x));
        vst1q_u16(sq + x, vmull_u8(vget_low_u8(d), vget_low_u8(d)));
        vst1q_u16(sq + x + 8, vmull_u8(vget_high_u8(d), vget_high_u8(d)));
    }
    for (; x < W; ++x) sq[x] = residualpx::square_pixel(fused, ref, x);
}

}  // namespace

void residual_dsp_init_neon(residual_dsp *d) {
    d->coeff_row = coeff_row_neon;
    d->output_row = output_row_neon;
    d->square_row = square_row_neon;
}

#else

void residual_dsp_init_neon(residual_dsp *d) {
    d->coeff_row = residualrows::coeff_row;
    d->output_row = residualrows::output_row;
    d->square_row = residualrows::square_row;
    d->fallback_row = residualrows::fallback_row;
}

#endif
