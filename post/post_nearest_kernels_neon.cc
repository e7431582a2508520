// NEON forms of the round-to-nearest post-processing rows; edge columns and
// tails take the single-pixel forms.
#include "platform/simd.h"
#include "post/post_dsp.h"
#include "post/post_pixels_nearest.h"
#include "post/post_rows_neon.h"

namespace {

using namespace postpx;

void downscale_row_nearest_neon(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3,
                                uint8_t *dst, int w) {
    const int ow = (w + 1) / 2;
    int u = 0;
    // Output 0 would read column -1, so the pixel form takes it and the vector loop starts at u =
    // 1.
    if (ow > 0) dst[u++] = downscale_nearest(r0, r1, r2, r3, 0, w);
    // 8 outputs read columns 2u - 1 .. 2u + 16; four sums stay below 32768.
    for (; u + 8 <= ow && 2 * u + 17 <= w; u += 8) vst1_u8(dst + u, downscale_u8x8<true>(r0, r1, r2, r3, 2 * u));
    // With w = 40 the vectors write outputs 1 to 16 and this loop writes 17 to 19.
    for (; u < ow; ++u) dst[u] = downscale_nearest(r0, r1, r2, r3, u, w);
}

void ghost_row_nearest_neon(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                            const float *table, uint8_t *dst, int w) {
    // dst[0] is written unconditionally below, so an empty row must leave here.
    if (w <= 0) return;
    dst[0] = ghost_nearest(up, cur, down, mask, table, 0, w);
    int x = 1;
    // The strict bound keeps column x + 8 inside the row: w = 17 runs one vector for columns 1 to
    // 8 and leaves 9 to 16 to the pixel form.
    for (; x + 8 < w; x += 8)  // columns x - 1 .. x + 8, none mirrored
        vst1_u8(dst + x, ghost_u8x8<true>(up, cur, down, mask, table, x));
    for (; x < w; ++x) dst[x] = ghost_nearest(up, cur, down, mask, table, x, w);
}

// Computes s + amount (16 s - sum) / 512, where 512 is the blur's weight 16 times the amount's
// unit of 1/32. With s = 100, sum = 1440 and amount = 32: (51200 + 32 * 160 + 256) >> 9 = 110.
void sharpen_row_nearest_neon(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w,
                              int amount) {
    int x = 0;
    if (w > 0) dst[x++] = sharpen_nearest(up, cur, down, 0, w, amount);
    const int16x4_t a = vdup_n_s16(int16_t(amount));
    for (; x + 9 <= w; x += 8) {  // columns x - 1 .. x + 8, none mirrored
        const uint16x8_t sum = blur_sum_u16x8(up, cur, down, x);
        const int16x8_t s = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(cur + x)));
        const int16x8_t d = vsubq_s16(vshlq_n_s16(s, 4), vreinterpretq_s16_u16(sum));  // 16 s - sum
        // Widened to 32 bits because 512 s alone overflows a 16-bit lane from s = 64 on.
        int32x4_t lo = vmlal_s16(vshll_n_s16(vget_low_s16(s), 9), vget_low_s16(d), a);
        int32x4_t hi = vmlal_s16(vshll_n_s16(vget_high_s16(s), 9), vget_high_s16(d), a);
        lo = vrshrq_n_s32(lo, 9);  // (v + 256) >> 9
        hi = vrshrq_n_s32(hi, 9);
        // Overshoot is clamped by the last narrowing: negative values become 0 and values above
        // 255 become 255.
        vst1_u8(dst + x, vqmovun_s16(vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi))));
    }
    for (; x < w; ++x) dst[x] = sharpen_nearest(up, cur, down, x, w, amount);
}

// Level values stay within 0..255, so every exact expansion fits 16-bit lanes.
void expand_h_x8_neon(const int16_t *c, int16_t *dst, int wout) {
    int o = 0;
    for (; o + 16 <= wout; o += 16) {
        const int j = o >> 1;
        // Reads c[j - 1] to c[j + 8], so the coarse row needs a valid border column on each side,
        // even at o = 0.
        const int16x8_t l = vld1q_s16(c + j - 1), m = vld1q_s16(c + j), r = vld1q_s16(c + j + 1);
        int16x8x2_t out;
        out.val[0] = vaddq_s16(vaddq_s16(l, r), vmulq_n_s16(m, 6));
        out.val[1] = vshlq_n_s16(vaddq_s16(m, r), 2);
        // Interleaves the even and odd outputs. Coarse values 10, 20, 30 give 160 at the even
        // position and 200 at the odd one, 8 times 20 and 25.
        vst2q_s16(dst + o, out);
    }
    for (; o < wout; ++o) dst[o] = expand_h_x8_at(c, o);
}

// The taps 1 6 1 add another factor of 8 to rows already scaled by 8, so a flat 255 reaches 255 *
// 64 = 16320, still within int16_t.
void expand_v_even_x8_neon(const int16_t *a, const int16_t *b, const int16_t *c, int16_t *dst, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8)
        vst1q_s16(dst + x, vaddq_s16(vaddq_s16(vld1q_s16(a + x), vld1q_s16(c + x)), vmulq_n_s16(vld1q_s16(b + x), 6)));
    for (; x < w; ++x) dst[x] = expand_even_x8(a[x], b[x], c[x]);
}

void expand_v_odd_x8_neon(const int16_t *b, const int16_t *c, int16_t *dst, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) vst1q_s16(dst + x, vshlq_n_s16(vaddq_s16(vld1q_s16(b + x), vld1q_s16(c + x)), 2));
    for (; x < w; ++x) dst[x] = expand_odd_x8(b[x], c[x]);
}

// Works in place: lap enters holding the expanded level times 64 and leaves holding 64 g minus it.
// No rounding happens here, so g = 100 and lap = 6000 leave exactly 400.
void sub_row_x64_neon(const int16_t *g, int16_t *lap, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) vst1q_s16(lap + x, vsubq_s16(vshlq_n_s16(vld1q_s16(g + x), 6), vld1q_s16(lap + x)));
    for (; x < w; ++x) lap[x] = laplacian_x64(g[x], lap[x]);
}

// (s + 31 + ((s >> 6) & 1)) >> 6: s / 64 to nearest, halves to even.
inline int32x4_t nearest_even_shift6(int32x4_t s) {
    // The low bit of the floored quotient decides the halves: s = 96 (1.5) is odd and gives 128 >>
    // 6 = 2, while s = 160 (2.5) is even and gives 191 >> 6 = 2.
    const int32x4_t odd = vandq_s32(vshrq_n_s32(s, 6), vdupq_n_s32(1));
    return vshrq_n_s32(vaddq_s32(vaddq_s32(s, vdupq_n_s32(31)), odd), 6);
}

// Undoes the subtraction in place: g enters as the expanded level times 64 and leaves as the
// rebuilt level, so 400 + 6000 returns 100.
void add_clamp_row_x64_neon(const int16_t *lap, int16_t *g, int w) {
    int x = 0;
    const int16x8_t lo = vdupq_n_s16(0), hi = vdupq_n_s16(255);
    for (; x + 8 <= w; x += 8) {
        // The sum in 32 bits, so any input gives the scalar result; halves
        // go to the even level.
        const int16x8_t a = vld1q_s16(lap + x), b = vld1q_s16(g + x);
        const int32x4_t s0 = nearest_even_shift6(vaddl_s16(vget_low_s16(a), vget_low_s16(b)));
        const int32x4_t s1 = nearest_even_shift6(vaddl_s16(vget_high_s16(a), vget_high_s16(b)));
        const int16x8_t s = vcombine_s16(vqmovn_s32(s0), vqmovn_s32(s1));
        vst1q_s16(g + x, vminq_s16(vmaxq_s16(s, lo), hi));
    }
    for (; x < w; ++x) g[x] = rebuilt_x64(lap[x], g[x]);
}

}  // namespace

// Fills the same entries as the C init, so whichever of the two runs last on d decides the rows
// used.
void post_nearest_dsp_init_neon(post_dsp *d) {
    d->expand_h_x8 = expand_h_x8_neon;
    d->expand_v_even_x8 = expand_v_even_x8_neon;
    d->expand_v_odd_x8 = expand_v_odd_x8_neon;
    d->sub_row_x64 = sub_row_x64_neon;
    d->add_clamp_row_x64 = add_clamp_row_x64_neon;
    d->downscale_row_nearest = downscale_row_nearest_neon;
    d->ghost_row_nearest = ghost_row_nearest_neon;
    d->sharpen_row_nearest = sharpen_row_nearest_neon;
}
