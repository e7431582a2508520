#include "align/align_dsp.h"
#include "platform/pixel_neon.h"
#include "platform/simd.h"

namespace {

// 16 source columns a step give 8 outputs; the single-pixel form finishes
// the row.
void box_row_neon(const uint8_t *r0, const uint8_t *r1, uint8_t *dst, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const uint16x8_t s = vaddq_u16(vpaddlq_u8(vld1q_u8(r0 + 2 * x)), vpaddlq_u8(vld1q_u8(r1 + 2 * x)));
        vst1_u8(dst + x, vshrn_n_u16(s, 2));
    }
    for (; x < n; ++x) dst[x] = align_box_px(r0, r1, x);
}

// Output 0 needs the mirrored column -1 and the last outputs read past the
// row: the single-pixel form does those; the 8-output steps in between read
// only inside the rows.
void filter_row_neon(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, uint8_t *dst,
                     int src_w, int out_w) {
    // The 8-output step at x reads source columns 2x - 1 .. 2x + 16.
    const int last_step = src_w >= 17 ? (src_w - 17) / 2 : 0;
    if (out_w <= 0) return;
    dst[0] = align_filter_px(rm, r0, r1, r2, 0, src_w);
    int x = 1;
    for (; x <= last_step; x += 8) {
        const int c = 2 * x;
        const uint8x16_t upper = smooth343_u8x16(rm + c, r0 + c, r1 + c);
        const uint8x16_t lower = smooth343_u8x16(r0 + c, r1 + c, r2 + c);
        const uint16x8_t s = vaddq_u16(vpaddlq_u8(upper), vpaddlq_u8(lower));
        vst1_u8(dst + x, vshrn_n_u16(s, 2));
    }
    for (; x < out_w; ++x) dst[x] = align_filter_px(rm, r0, r1, r2, x, src_w);
}

inline uint32_t sad_full(const uint8_t *a, int as, const uint8_t *b, int bs, int bw, int bh) {
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y = 0; y < bh; ++y) {
        const uint8_t *pa = a + y * as, *pb = b + y * bs;
        uint16x8_t row = vabdl_u8(vld1_u8(pa), vld1_u8(pb));
        for (int x = 8; x < bw; x += 8) row = vaddw_u8(row, vabd_u8(vld1_u8(pa + x), vld1_u8(pb + x)));
        acc = vpadalq_u16(acc, row);
    }
    return vaddvq_u32(acc);
}

// Every second byte of every second row: vld2 splits even and odd bytes, the
// even ones are compared (16 a step, 8 for a 16-byte tail).
inline uint32_t sad_even(const uint8_t *a, int as, const uint8_t *b, int bs, int bw, int bh) {
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y = 0; y < bh; y += 2) {
        const uint8_t *pa = a + y * as, *pb = b + y * bs;
        uint16x8_t row = vdupq_n_u16(0);
        int x = 0;
        for (; x + 32 <= bw; x += 32) {
            const uint8x16x2_t va = vld2q_u8(pa + x), vb = vld2q_u8(pb + x);
            row = vpadalq_u8(row, vabdq_u8(va.val[0], vb.val[0]));
        }
        if (x + 16 <= bw) {
            const uint8x8x2_t va = vld2_u8(pa + x), vb = vld2_u8(pb + x);
            row = vaddw_u8(row, vabd_u8(va.val[0], vb.val[0]));
        }
        acc = vpadalq_u16(acc, row);
    }
    return vaddvq_u32(acc);
}

template <uint32_t (*SAD)(const uint8_t *, int, const uint8_t *, int, int, int)>
void search_neon(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                 int *best_dy, int *best_dx) {
    align_search_window([&](const uint8_t *cand) { return SAD(ref, rs, cand, fs, bw, bh); }, frame, fs, nx, ny,
                        best_dy, best_dx);
}

}  // namespace

void align_dsp_init_neon(align_dsp *dsp) {
    dsp->box_row = box_row_neon;
    dsp->filter_row = filter_row_neon;
    dsp->search_full = search_neon<sad_full>;
    dsp->search_even = search_neon<sad_even>;
}
