// NEON forms of the rules in platform/pixel.h, lane for lane equal to them.
// Every pointer names the first of the columns computed; the smoothing reads
// one column on each side of them, which the caller keeps inside the rows.
// Static: the SIMD kernel files are also built for AVX2, and an out-of-line
// copy with external linkage would be shared with the baseline build.
#pragma once

#include <cstdint>

#include "platform/pixel.h"
#include "platform/simd.h"
#include "platform/simd_widen.h"

// The unrounded smoothing sum 4 * cross + 3 * diag of 8 columns. Its largest
// value, 32 * 255 = 8160, leaves room in 16-bit lanes for the rounding term.
static inline uint16x8_t smooth343_sum_u16x8(const uint8_t *up, const uint8_t *mid, const uint8_t *dn) {
    uint16x8_t cross = vaddl_u8(vld1_u8(up), vld1_u8(mid - 1));
    cross = vaddw_u8(cross, vld1_u8(mid));
    cross = vaddw_u8(cross, vld1_u8(mid + 1));
    cross = vaddw_u8(cross, vld1_u8(dn));
    uint16x8_t diag = vaddl_u8(vld1_u8(up - 1), vld1_u8(up + 1));
    diag = vaddw_u8(diag, vld1_u8(dn - 1));
    diag = vaddw_u8(diag, vld1_u8(dn + 1));
    return vaddq_u16(vshlq_n_u16(cross, 2), vmulq_n_u16(diag, 3));
}

// smooth343 of 8 columns in 16-bit lanes (for callers that add several);
// the rounding shift adds 16 before shifting by 5, as the scalar form does.
static inline uint16x8_t smooth343_u16x8(const uint8_t *up, const uint8_t *mid, const uint8_t *dn) {
    return vrshrq_n_u16(smooth343_sum_u16x8(up, mid, dn), 5);
}

// smooth343 of 8 columns as bytes.
static inline uint8x8_t smooth343_u8x8(const uint8_t *up, const uint8_t *mid, const uint8_t *dn) {
    return vrshrn_n_u16(smooth343_sum_u16x8(up, mid, dn), 5);
}

// smooth343 of 16 columns as bytes, from whole-vector loads (widened by
// zips, which the x86 emulation does in one step; platform/simd_widen.h).
static inline uint8x16_t smooth343_u8x16(const uint8_t *up, const uint8_t *mid, const uint8_t *dn) {
    const uint8x16_t v[9] = {vld1q_u8(up - 1),  vld1q_u8(up),     vld1q_u8(up + 1), vld1q_u8(mid - 1), vld1q_u8(mid),
                             vld1q_u8(mid + 1), vld1q_u8(dn - 1), vld1q_u8(dn),     vld1q_u8(dn + 1)};
    uint16x8_t half[2];
    for (int h = 0; h < 2; ++h) {
        uint16x8_t w[9];
        for (int i = 0; i < 9; ++i) w[i] = h ? widen_hi_u8(v[i]) : widen_lo_u8(v[i]);
        const uint16x8_t cross = vaddq_u16(vaddq_u16(vaddq_u16(w[1], w[3]), vaddq_u16(w[4], w[5])), w[7]);
        const uint16x8_t diag = vaddq_u16(vaddq_u16(w[0], w[2]), vaddq_u16(w[6], w[8]));
        half[h] = vrshrq_n_u16(vaddq_u16(vshlq_n_u16(cross, 2), vmulq_n_u16(diag, 3)), 5);
    }
    // Every lane is at most 255 now: its low byte is the value.
    return vuzp1q_u8(vreinterpretq_u8_u16(half[0]), vreinterpretq_u8_u16(half[1]));
}

// One row of the smoothing with mirrored columns 0 and w - 1: the vector body
// covers the columns 1 .. w - 2 in whole groups of 16, the single-pixel form
// does the edges and the rest of the row. Needs w >= 2 (the mirror of a
// single column has no neighbour).
static inline void smooth343_row_neon(const uint8_t *up, const uint8_t *mid, const uint8_t *dn, int w, uint8_t *out) {
    out[0] = uint8_t(smooth343(up, mid, dn, mirror_index(-1, w), 0, mirror_index(1, w)));
    int x = 1;
    for (; x + 16 <= w - 1; x += 16) vst1q_u8(out + x, smooth343_u8x16(up + x, mid + x, dn + x));
    for (; x < w; ++x) out[x] = uint8_t(smooth343(up, mid, dn, mirror_index(x - 1, w), x, mirror_index(x + 1, w)));
}
