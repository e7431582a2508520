// Vector steps shared by the truncating and the round-to-nearest NEON rows of
// post-processing. Where the two rules differ only in their last step, the
// rounding is a compile-time parameter, so neither loop tests it per pixel.
// Static, as in platform/pixel_neon.h: these files are also built for AVX2.
#pragma once

#include <cstdint>

#include "platform/pixel_neon.h"
#include "platform/simd.h"

// The 1 2 1 sum of 8 columns x .. x+7 of a row.
static inline uint16x8_t row121_u16x8(const uint8_t *r, int x) {
    const uint16x8_t side = vaddl_u8(vld1_u8(r + x - 1), vld1_u8(r + x + 1));
    return vaddq_u16(side, vshll_n_u8(vld1_u8(r + x), 1));
}

// The 3 x 3 binomial sum (16 times the blur, unrounded) of 8 columns.
static inline uint16x8_t blur_sum_u16x8(const uint8_t *up, const uint8_t *cur, const uint8_t *down, int x) {
    return vaddq_u16(vaddq_u16(row121_u16x8(up, x), row121_u16x8(down, x)), vshlq_n_u16(row121_u16x8(cur, x), 1));
}

// Four float lanes of a 256-entry table at the given byte indices.
static inline float32x4_t table4(const float *table, const uint8_t *idx) {
    float32x4_t v = vdupq_n_f32(0.0f);
    v = vld1q_lane_f32(table + idx[0], v, 0);
    v = vld1q_lane_f32(table + idx[1], v, 1);
    v = vld1q_lane_f32(table + idx[2], v, 2);
    v = vld1q_lane_f32(table + idx[3], v, 3);
    return v;
}

// 8 outputs u .. u+7 (x = 2u) of the 2x reduction, reading columns x - 1 ..
// x + 16. Truncating: the mean of four rounded smoothings, truncated.
// Nearest: the four unrounded sums (each at most 8160) rounded once.
template <bool Nearest>
static inline uint16x8_t downscale_smooth_u16x8(const uint8_t *up, const uint8_t *mid, const uint8_t *dn) {
    if constexpr (Nearest) return smooth343_sum_u16x8(up, mid, dn);
    else return smooth343_u16x8(up, mid, dn);
}

template <bool Nearest>
static inline uint8x8_t downscale_u8x8(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3,
                                       int x) {
    const auto smooth = downscale_smooth_u16x8<Nearest>;
    const uint16x8_t a = vaddq_u16(smooth(r0 + x, r1 + x, r2 + x), smooth(r1 + x, r2 + x, r3 + x));
    const uint16x8_t b = vaddq_u16(smooth(r0 + x + 8, r1 + x + 8, r2 + x + 8), smooth(r1 + x + 8, r2 + x + 8, r3 + x + 8));
    const uint16x8_t s = vpaddq_u16(a, b);
    if constexpr (Nearest) return vmovn_u16(vrshrq_n_u16(s, 7));  // (s + 64) >> 7
    else return vmovn_u16(vshrq_n_u16(s, 2));
}

// The ghost step of 8 columns x .. x+7 whose neighbours are all inside the
// row: p + table[mask] (8-neighbour sum - 8 p) / 16384 in single precision,
// clamped to 0..255. Nearest adds 8192 (half a step) to the exact 16384 p.
template <bool Nearest>
static inline uint8x8_t ghost_u8x8(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                                   const float *table, int x) {
    uint16x8_t n = vaddl_u8(vld1_u8(up + x - 1), vld1_u8(up + x));
    n = vaddw_u8(n, vld1_u8(up + x + 1));
    n = vaddw_u8(n, vld1_u8(cur + x - 1));
    n = vaddw_u8(n, vld1_u8(cur + x + 1));
    n = vaddw_u8(n, vld1_u8(down + x - 1));
    n = vaddw_u8(n, vld1_u8(down + x));
    n = vaddw_u8(n, vld1_u8(down + x + 1));
    const uint16x8_t p = vmovl_u8(vld1_u8(cur + x));
    const int16x8_t lap = vsubq_s16(vreinterpretq_s16_u16(n), vreinterpretq_s16_u16(vshlq_n_u16(p, 3)));
    uint16x4_t res[2];
    for (int half = 0; half < 2; ++half) {
        const int32x4_t lap32 = half ? vmovl_s16(vget_high_s16(lap)) : vmovl_s16(vget_low_s16(lap));
        // 16384 p + 8192 < 2^22: the signed conversion gives the same float as the unsigned one.
        const int32x4_t p32 = vreinterpretq_s32_u32(half ? vmovl_u16(vget_high_u16(p)) : vmovl_u16(vget_low_u16(p)));
        int32x4_t base = vshlq_n_s32(p32, 14);
        if constexpr (Nearest) base = vaddq_s32(base, vdupq_n_s32(8192));
        const float32x4_t v = vmulq_f32(table4(table, mask + x + 4 * half), vcvtq_f32_s32(lap32));
        const float32x4_t sum = vaddq_f32(vcvtq_f32_s32(base), v);
        int32x4_t s = vmaxq_s32(vcvtq_s32_f32(sum), vdupq_n_s32(0));
        s = vminq_s32(vshrq_n_s32(s, 14), vdupq_n_s32(255));
        res[half] = vmovn_u32(vreinterpretq_u32_s32(s));
    }
    return vmovn_u16(vcombine_u16(res[0], res[1]));
}
