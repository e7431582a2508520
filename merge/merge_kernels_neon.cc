/*
 * NEON forms of the same three row kernels, installed together by the init function at the end.
 * Whole vectors do the bulk of a row, and the shared scalar helpers take leftover samples and
 * unusual border widths.
 */
#include <cstring>

#include "merge/merge_dsp.h"
#include "platform/pixel_neon.h"
#include "platform/simd.h"

namespace {

// vrev64q reverses the bytes inside each 8-byte half, giving 7..0, 15..8; the vext by 8 then swaps
// the halves to 15..0.
inline uint8x16_t reverse16(uint8x16_t v) {
    const uint8x16_t r = vrev64q_u8(v);
    return vextq_u8(r, r, 8);
}

// The 16-wide border of the luma planes is one reversed vector per side;
// other widths take the shared form.
void reflect_columns(uint8_t *row, int w, int b) {
    // The loads skip the edge sample itself: at w = 18 both the left and the right one read
    // samples 1 to 16.
    if (b == 16 && w >= 18) {
        vst1q_u8(row, reverse16(vld1q_u8(row + b + 1)));
        vst1q_u8(row + b + w, reverse16(vld1q_u8(row + b + w - 17)));
        return;
    }
    if (b == 8 && w >= 10) {
        vst1_u8(row, vrev64_u8(vld1_u8(row + b + 1)));
        vst1_u8(row + b + w, vrev64_u8(vld1_u8(row + b + w - 9)));
        return;
    }
    merge_reflect_columns(row, w, b);
}

void pad_luma_row_neon(const uint8_t *src, int w, uint8_t *dst, int b) {
    std::memcpy(dst + b, src, size_t(w));
    reflect_columns(dst, w, b);
}

void pad_chroma_row_neon(const uint8_t *src, int w, uint8_t *u, uint8_t *v, int b) {
    const int half = w / 2;
    int x = 0;
    for (; x + 16 <= half; x += 16) {
        const uint8x16x2_t vu = vld2q_u8(src + 2 * x);
        vst1q_u8(v + b + x, vu.val[0]);
        vst1q_u8(u + b + x, vu.val[1]);
    }
    // Continues at x: with half = 20 the loop did samples 0 to 15 and this does 16 to 19.
    merge_split_chroma(src, x, half, u + b, v + b);
    reflect_columns(u, half, b);
    reflect_columns(v, half, b);
}

}  // namespace

void merge_dsp_init_neon(merge_dsp *dsp) {
    dsp->pad_luma_row = pad_luma_row_neon;
    dsp->pad_chroma_row = pad_chroma_row_neon;
    dsp->smooth3x3_row = smooth343_row_neon;
}
