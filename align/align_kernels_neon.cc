#include "align/align_dsp.h"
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

// Smoothed pixels at columns c .. c + 15 of one row triple; reads columns
// c - 1 .. c + 16, so the caller keeps those inside the row.
inline uint8x16_t smooth16(const uint8_t *above, const uint8_t *row, const uint8_t *below, int c) {
    const uint8x16_t aC = vld1q_u8(above + c), aL = vld1q_u8(above + c - 1), aR = vld1q_u8(above + c + 1);
    const uint8x16_t mC = vld1q_u8(row + c), mL = vld1q_u8(row + c - 1), mR = vld1q_u8(row + c + 1);
    const uint8x16_t bC = vld1q_u8(below + c), bL = vld1q_u8(below + c - 1), bR = vld1q_u8(below + c + 1);

    uint16x8_t cen_lo = vaddl_u8(vget_low_u8(aC), vget_low_u8(mC));
    cen_lo = vaddw_u8(cen_lo, vget_low_u8(mL));
    cen_lo = vaddw_u8(cen_lo, vget_low_u8(mR));
    cen_lo = vaddw_u8(cen_lo, vget_low_u8(bC));
    uint16x8_t cor_lo = vaddl_u8(vget_low_u8(aL), vget_low_u8(aR));
    cor_lo = vaddw_u8(cor_lo, vget_low_u8(bL));
    cor_lo = vaddw_u8(cor_lo, vget_low_u8(bR));

    uint16x8_t cen_hi = vaddl_u8(vget_high_u8(aC), vget_high_u8(mC));
    cen_hi = vaddw_u8(cen_hi, vget_high_u8(mL));
    cen_hi = vaddw_u8(cen_hi, vget_high_u8(mR));
    cen_hi = vaddw_u8(cen_hi, vget_high_u8(bC));
    uint16x8_t cor_hi = vaddl_u8(vget_high_u8(aL), vget_high_u8(aR));
    cor_hi = vaddw_u8(cor_hi, vget_high_u8(bL));
    cor_hi = vaddw_u8(cor_hi, vget_high_u8(bR));

    // 4 * centre + 3 * corners <= 8160: no 16-bit overflow; vrshrn adds 16
    // before the shift by 5, the rounding of the scalar form.
    const uint16x8_t lo = vaddq_u16(vshlq_n_u16(cen_lo, 2), vmulq_n_u16(cor_lo, 3));
    const uint16x8_t hi = vaddq_u16(vshlq_n_u16(cen_hi, 2), vmulq_n_u16(cor_hi, 3));
    return vcombine_u8(vrshrn_n_u16(lo, 5), vrshrn_n_u16(hi, 5));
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
        const uint16x8_t s = vaddq_u16(vpaddlq_u8(smooth16(rm, r0, r1, c)), vpaddlq_u8(smooth16(r0, r1, r2, c)));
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
