#include "align/align_dsp.h"
#include "platform/simd.h"

namespace {

// 16 source columns a step give 8 outputs; a width that is not a multiple of 8
// is finished by one more step that overlaps the previous one (same values).
void box_row_neon(const uint8_t *r0, const uint8_t *r1, uint8_t *dst, int n) {
    auto step = [&](int x) {
        const uint16x8_t s = vaddq_u16(vpaddlq_u8(vld1q_u8(r0 + 2 * x)), vpaddlq_u8(vld1q_u8(r1 + 2 * x)));
        vst1_u8(dst + x, vshrn_n_u16(s, 2));
    };
    if (n < 8) {
        for (int x = 0; x < n; ++x)
            dst[x] = uint8_t(uint16_t(r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
        return;
    }
    int x = 0;
    for (; x + 8 <= n; x += 8) step(x);
    if (x < n) step(n - 8);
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

inline uint8_t filter_px(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, int x, int w) {
    const uint16_t s = uint16_t(align_smooth_px(rm, r0, r1, 2 * x, w) + align_smooth_px(rm, r0, r1, 2 * x + 1, w) +
                                align_smooth_px(r0, r1, r2, 2 * x, w) + align_smooth_px(r0, r1, r2, 2 * x + 1, w));
    return uint8_t(s >> 2);
}

// The first output and the last ones need mirrored columns and are done one
// by one; the steps in between read only inside the rows.
void filter_row_neon(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, uint8_t *dst,
                     int src_w, int out_w) {
    // Last output whose 16-column step reads at most column src_w - 1.
    const int xmax = src_w >= 19 ? (src_w - 17) / 2 : 0;
    int x = 0;
    if (xmax >= 1) {
        dst[0] = filter_px(rm, r0, r1, r2, 0, src_w);
        auto step = [&](int xs) {
            const int c = 2 * xs;
            const uint8x16_t fa = smooth16(rm, r0, r1, c);
            const uint8x16_t fb = smooth16(r0, r1, r2, c);
            const uint16x8_t s = vaddq_u16(vpaddlq_u8(fa), vpaddlq_u8(fb));
            vst1_u8(dst + xs, vshrn_n_u16(s, 2));
        };
        int xs = 1;
        for (; xs <= xmax; xs += 8) step(xs);
        if (xs - 8 < xmax) step(xmax);
        x = xmax + 8;
    }
    for (; x < out_w; ++x) dst[x] = filter_px(rm, r0, r1, r2, x, src_w);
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
    uint32_t best = UINT32_MAX;
    int by = 0, bx = 0;
    for (int dy = 0; dy < ny; ++dy)
        for (int dx = 0; dx < nx; ++dx) {
            const uint32_t s = SAD(ref, rs, frame + dy * fs + dx, fs, bw, bh);
            if (s < best) {
                best = s;
                by = dy;
                bx = dx;
            }
        }
    *best_dy = by;
    *best_dx = bx;
}

}  // namespace

void align_dsp_init_neon(align_dsp *dsp) {
    dsp->box_row = box_row_neon;
    dsp->filter_row = filter_row_neon;
    dsp->search_full = search_neon<sad_full>;
    dsp->search_even = search_neon<sad_even>;
}
