#include "platform/simd.h"
#include "select/select_dsp.h"
#include "select/select_pixel.h"

namespace {

// 16 pixels a step; the absolute differences are widened to 16 and then 32
// bits before they are added, so the sum equals the scalar one exactly.
uint32_t block_row_diff_neon(const uint8_t *row, const uint8_t *above, int n) {
    uint32x4_t acc = vdupq_n_u32(0);
    int x = 1;
    for (; x + 16 <= n; x += 16) {
        uint8x16_t cur = vld1q_u8(row + x);
        uint8x16_t up = vld1q_u8(above + x);
        uint8x16_t left = vld1q_u8(row + x - 1);
        uint8x16_t dv = vabdq_u8(cur, up);
        uint8x16_t dh = vabdq_u8(cur, left);
        uint16x8_t s = vaddl_u8(vget_low_u8(dv), vget_low_u8(dh));
        s = vaddw_u8(s, vget_high_u8(dv));
        s = vaddw_u8(s, vget_high_u8(dh));
        acc = vpadalq_u16(acc, s);
    }
    return vaddvq_u32(acc) + select_row_diff_from(row, above, x, n);
}

}  // namespace

void select_dsp_init_neon(select_dsp *dsp) { dsp->block_row_diff = block_row_diff_neon; }
