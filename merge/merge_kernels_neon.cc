#include <cstring>

#include "merge/merge_dsp.h"
#include "platform/simd.h"

namespace {

inline uint8x16_t reverse16(uint8x16_t v) {
    const uint8x16_t r = vrev64q_u8(v);
    return vextq_u8(r, r, 8);
}

// The 16-wide border of the luma planes is one reversed vector per side;
// other widths take the scalar mirror.
void reflect_columns(uint8_t *row, int w, int b) {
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
    for (int j = 0; j < b; ++j) {
        row[b - 1 - j] = row[b + 1 + j];
        row[b + w + j] = row[b + w - 2 - j];
    }
}

void pad_luma_row_neon(const uint8_t *src, int w, uint8_t *dst, int b) {
    uint8_t *d = dst + b;
    int x = 0;
    for (; x + 16 <= w; x += 16) vst1q_u8(d + x, vld1q_u8(src + x));
    for (; x < w; ++x) d[x] = src[x];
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
    for (; x < half; ++x) {
        v[b + x] = src[2 * x];
        u[b + x] = src[2 * x + 1];
    }
    reflect_columns(u, half, b);
    reflect_columns(v, half, b);
}

inline int mirror(int x, int w) { return x < 0 ? -x : (x >= w ? 2 * w - 2 - x : x); }

inline uint8_t smooth_at(const uint8_t *above, const uint8_t *row, const uint8_t *below, int w, int x) {
    const int l = mirror(x - 1, w), r = mirror(x + 1, w);
    const int cross = above[x] + row[l] + row[x] + row[r] + below[x];
    const int diag = above[l] + above[r] + below[l] + below[r];
    return uint8_t((4 * cross + 3 * diag + 16) >> 5);
}

// Eight pixels: the sums stay below 8192, so 16-bit lanes hold them; the
// rounding shift adds 16 before the shift by 5.
inline uint8x8_t smooth8(const uint8_t *a, const uint8_t *r, const uint8_t *b) {
    uint16x8_t cross = vaddl_u8(vld1_u8(a), vld1_u8(r - 1));
    cross = vaddw_u8(cross, vld1_u8(r));
    cross = vaddw_u8(cross, vld1_u8(r + 1));
    cross = vaddw_u8(cross, vld1_u8(b));
    uint16x8_t diag = vaddl_u8(vld1_u8(a - 1), vld1_u8(a + 1));
    diag = vaddw_u8(diag, vld1_u8(b - 1));
    diag = vaddw_u8(diag, vld1_u8(b + 1));
    const uint16x8_t sum = vaddq_u16(vshlq_n_u16(cross, 2), vmulq_n_u16(diag, 3));
    return vmovn_u16(vrshrq_n_u16(sum, 5));
}

void smooth3x3_row_neon(const uint8_t *above, const uint8_t *row, const uint8_t *below, int w, uint8_t *out) {
    out[0] = smooth_at(above, row, below, w, 0);
    int x = 1;
    for (; x + 8 <= w - 1; x += 8) vst1_u8(out + x, smooth8(above + x, row + x, below + x));
    for (; x < w; ++x) out[x] = smooth_at(above, row, below, w, x);
}

}  // namespace

void merge_dsp_init_neon(merge_dsp *dsp) {
    dsp->pad_luma_row = pad_luma_row_neon;
    dsp->pad_chroma_row = pad_chroma_row_neon;
    dsp->smooth3x3_row = smooth3x3_row_neon;
}
