// Widening of the low or high half of a whole vector by a zip with zero: one
// instruction natively and in the x86 emulation, where the forms that take a
// 64-bit half (vmovl, vmull) are emulated a lane pair at a time. Lanes are
// little-endian, as on every target. Static: the SIMD kernel files are also
// built for AVX2 (see platform/pixel_neon.h).
#pragma once

#include "platform/simd.h"

static inline uint16x8_t widen_lo_u8(uint8x16_t v) { return vreinterpretq_u16_u8(vzip1q_u8(v, vdupq_n_u8(0))); }
static inline uint16x8_t widen_hi_u8(uint8x16_t v) { return vreinterpretq_u16_u8(vzip2q_u8(v, vdupq_n_u8(0))); }
static inline uint32x4_t widen_lo_u16(uint16x8_t v) { return vreinterpretq_u32_u16(vzip1q_u16(v, vdupq_n_u16(0))); }
static inline uint32x4_t widen_hi_u16(uint16x8_t v) { return vreinterpretq_u32_u16(vzip2q_u16(v, vdupq_n_u16(0))); }
// Signed: the half moved to the top of each 32-bit lane, then shifted down.
static inline int32x4_t widen_lo_s16(int16x8_t v) {
    return vshrq_n_s32(vreinterpretq_s32_s16(vzip1q_s16(vdupq_n_s16(0), v)), 16);
}
static inline int32x4_t widen_hi_s16(int16x8_t v) {
    return vshrq_n_s32(vreinterpretq_s32_s16(vzip2q_s16(vdupq_n_s16(0), v)), 16);
}
