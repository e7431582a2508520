#include "platform/simd.h"
#include "post/post_dsp.h"
#include "post/post_pixels.h"

namespace {

using namespace postpx;

inline int16x8_t s16(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }

// 8 Sobel values at columns x .. x+7 (all neighbours inside the row).
inline uint8x8_t gradient8(const uint8_t *up, const uint8_t *cur, const uint8_t *down, int x) {
    const int16x8_t ul = s16(vld1_u8(up + x - 1)), uc = s16(vld1_u8(up + x)), ur = s16(vld1_u8(up + x + 1));
    const int16x8_t cl = s16(vld1_u8(cur + x - 1)), cr = s16(vld1_u8(cur + x + 1));
    const int16x8_t dl = s16(vld1_u8(down + x - 1)), dc = s16(vld1_u8(down + x)), dr = s16(vld1_u8(down + x + 1));
    int16x8_t gx = vaddq_s16(vsubq_s16(ur, ul), vsubq_s16(dr, dl));
    gx = vaddq_s16(gx, vshlq_n_s16(vsubq_s16(cr, cl), 1));
    const int16x8_t down_sum = vaddq_s16(vaddq_s16(dl, dr), vshlq_n_s16(dc, 1));
    const int16x8_t up_sum = vaddq_s16(vaddq_s16(ul, ur), vshlq_n_s16(uc, 1));
    const int16x8_t gy = vsubq_s16(down_sum, up_sum);
    const int16x8_t g = vaddq_s16(vabsq_s16(gx), vabsq_s16(gy));
    return vqmovun_s16(g);  // at most 2040, so the saturating narrow caps at 255
}

void gradient_row_neon(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w) {
    int x = 0;
    if (w > 0) dst[x++] = gradient(up, cur, down, 0, w);
    for (; x + 9 <= w; x += 8) vst1_u8(dst + x, gradient8(up, cur, down, x));
    for (; x < w; ++x) dst[x] = gradient(up, cur, down, x, w);
}

inline uint16x8_t row121(const uint8_t *r, int x) {
    const uint16x8_t side = vaddl_u8(vld1_u8(r + x - 1), vld1_u8(r + x + 1));
    return vaddq_u16(side, vshll_n_u8(vld1_u8(r + x), 1));
}

void blur_row_neon(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w) {
    int x = 0;
    if (w > 0) dst[x++] = blur(up, cur, down, 0, w);
    for (; x + 9 <= w; x += 8) {
        const uint16x8_t s = vaddq_u16(vaddq_u16(row121(up, x), row121(down, x)), vshlq_n_u16(row121(cur, x), 1));
        vst1_u8(dst + x, vrshrn_n_u16(s, 4));  // (s + 8) >> 4
    }
    for (; x < w; ++x) dst[x] = blur(up, cur, down, x, w);
}

void dilate_row_neon(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w) {
    int x = 0;
    if (w > 0) dst[x++] = dilate(up, cur, down, 0, w);
    for (; x + 17 <= w; x += 16) {
        uint8x16_t m = vmaxq_u8(vld1q_u8(up + x - 1), vld1q_u8(up + x));
        m = vmaxq_u8(m, vld1q_u8(up + x + 1));
        m = vmaxq_u8(m, vmaxq_u8(vld1q_u8(cur + x - 1), vld1q_u8(cur + x)));
        m = vmaxq_u8(m, vld1q_u8(cur + x + 1));
        m = vmaxq_u8(m, vmaxq_u8(vld1q_u8(down + x - 1), vld1q_u8(down + x)));
        m = vmaxq_u8(m, vld1q_u8(down + x + 1));
        vst1q_u8(dst + x, m);
    }
    for (; x < w; ++x) dst[x] = dilate(up, cur, down, x, w);
}

// Smoothed values of 8 columns x .. x+7 from rows u, c, d.
inline uint16x8_t smooth8(const uint8_t *u, const uint8_t *c, const uint8_t *d, int x) {
    uint16x8_t cross = vaddl_u8(vld1_u8(c + x), vld1_u8(u + x));
    cross = vaddw_u8(cross, vld1_u8(d + x));
    cross = vaddw_u8(cross, vld1_u8(c + x - 1));
    cross = vaddw_u8(cross, vld1_u8(c + x + 1));
    uint16x8_t diag = vaddl_u8(vld1_u8(u + x - 1), vld1_u8(u + x + 1));
    diag = vaddw_u8(diag, vld1_u8(d + x - 1));
    diag = vaddw_u8(diag, vld1_u8(d + x + 1));
    const uint16x8_t s = vaddq_u16(vshlq_n_u16(cross, 2), vmulq_n_u16(diag, 3));
    return vshrq_n_u16(vaddq_u16(s, vdupq_n_u16(16)), 5);
}

void downscale_row_neon(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *dst,
                        int w) {
    const int ow = (w + 1) / 2;
    int u = 0;
    if (ow > 0) dst[u++] = downscale(r0, r1, r2, r3, 0, w);
    // 8 outputs read columns 2u - 1 .. 2u + 16.
    for (; u + 8 <= ow && 2 * u + 17 <= w; u += 8) {
        const int x = 2 * u;
        const uint16x8_t a = vaddq_u16(smooth8(r0, r1, r2, x), smooth8(r1, r2, r3, x));
        const uint16x8_t b = vaddq_u16(smooth8(r0, r1, r2, x + 8), smooth8(r1, r2, r3, x + 8));
        vst1_u8(dst + u, vmovn_u16(vshrq_n_u16(vpaddq_u16(a, b), 2)));
    }
    for (; u < ow; ++u) dst[u] = downscale(r0, r1, r2, r3, u, w);
}

// Columns 1 .. float_end come in whole groups of 8 and never touch the last
// column, so they need no mirroring; the others take the scalar form.
void ghost_row_neon(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                    const float *table, uint8_t *dst, int w, int float_end) {
    if (w <= 0) return;
    dst[0] = ghost(up, cur, down, mask, table, 0, w, float_end);
    int x = 1;
    for (; x + 7 <= float_end && x + 8 < w; x += 8) {
        uint16x8_t n = vaddl_u8(vld1_u8(up + x - 1), vld1_u8(up + x));
        n = vaddw_u8(n, vld1_u8(up + x + 1));
        n = vaddw_u8(n, vld1_u8(cur + x - 1));
        n = vaddw_u8(n, vld1_u8(cur + x + 1));
        n = vaddw_u8(n, vld1_u8(down + x - 1));
        n = vaddw_u8(n, vld1_u8(down + x));
        n = vaddw_u8(n, vld1_u8(down + x + 1));
        const uint16x8_t p = vmovl_u8(vld1_u8(cur + x));
        const int16x8_t lap = vsubq_s16(vreinterpretq_s16_u16(n), vreinterpretq_s16_u16(vshlq_n_u16(p, 3)));
        uint8x8_t out;
        uint16_t res[8];
        for (int half = 0; half < 2; ++half) {
            const int o = 4 * half;
            float tv[4] = {table[mask[x + o]], table[mask[x + o + 1]], table[mask[x + o + 2]], table[mask[x + o + 3]]};
            const int32x4_t lap32 = half ? vmovl_s16(vget_high_s16(lap)) : vmovl_s16(vget_low_s16(lap));
            const uint32x4_t p32 = half ? vmovl_u16(vget_high_u16(p)) : vmovl_u16(vget_low_u16(p));
            const float32x4_t v = vmulq_f32(vld1q_f32(tv), vcvtq_f32_s32(lap32));
            const float32x4_t sum = vaddq_f32(vcvtq_f32_u32(vshlq_n_u32(p32, 14)), v);
            int32x4_t s = vmaxq_s32(vcvtq_s32_f32(sum), vdupq_n_s32(0));
            s = vminq_s32(vshrq_n_s32(s, 14), vdupq_n_s32(255));
            vst1_u16(res + o, vmovn_u32(vreinterpretq_u32_s32(s)));
        }
        out = vmovn_u16(vld1q_u16(res));
        vst1_u8(dst + x, out);
    }
    for (; x < w; ++x) dst[x] = ghost(up, cur, down, mask, table, x, w, float_end);
}

void sharpen_row_neon(const uint8_t *src, const uint8_t *blur_in, uint8_t *dst, int w, int amount) {
    int x = 0;
    const int16x4_t a = vdup_n_s16(int16_t(amount));
    for (; x + 8 <= w; x += 8) {
        const int16x8_t s = s16(vld1_u8(src + x));
        const int16x8_t d = vsubq_s16(s, s16(vld1_u8(blur_in + x)));
        // 32 s + a (s - g) in 32 bits, so any input gives the scalar result.
        int32x4_t lo = vmlal_s16(vshll_n_s16(vget_low_s16(s), 5), vget_low_s16(d), a);
        int32x4_t hi = vmlal_s16(vshll_n_s16(vget_high_s16(s), 5), vget_high_s16(d), a);
        lo = vshrq_n_s32(lo, 5);
        hi = vshrq_n_s32(hi, 5);
        const int16x8_t v = vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi));
        vst1_u8(dst + x, vqmovun_s16(v));
    }
    for (; x < w; ++x) dst[x] = sharpen(src[x], blur_in[x], amount);
}

// Pyramid values stay within 0..255, so 16-bit lanes hold every sum (<= 4088).
void reduce_h_neon(const int16_t *s, int16_t *dst, int wout) {
    int x = 0;
    for (; x + 9 <= wout; x += 8) {
        const int16x8x2_t a = vld2q_s16(s + 2 * x - 2);
        const int16x8x2_t b = vld2q_s16(s + 2 * x);
        const int16x8x2_t c = vld2q_s16(s + 2 * x + 2);
        int16x8_t v = vaddq_s16(a.val[0], c.val[0]);
        v = vaddq_s16(v, vshlq_n_s16(vaddq_s16(a.val[1], b.val[1]), 2));
        v = vaddq_s16(v, vmulq_n_s16(b.val[0], 6));
        vst1q_s16(dst + x, vshrq_n_s16(vaddq_s16(v, vdupq_n_s16(8)), 4));
    }
    for (; x < wout; ++x) dst[x] = reduce_h_at(s, x);
}

void reduce_v_neon(const int16_t *r0, const int16_t *r1, const int16_t *r2, const int16_t *r3, const int16_t *r4,
                   int16_t *dst, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        int16x8_t v = vaddq_s16(vld1q_s16(r0 + x), vld1q_s16(r4 + x));
        v = vaddq_s16(v, vshlq_n_s16(vaddq_s16(vld1q_s16(r1 + x), vld1q_s16(r3 + x)), 2));
        v = vaddq_s16(v, vmulq_n_s16(vld1q_s16(r2 + x), 6));
        vst1q_s16(dst + x, vshrq_n_s16(vaddq_s16(v, vdupq_n_s16(8)), 4));
    }
    for (; x < w; ++x) dst[x] = reduce5(r0[x], r1[x], r2[x], r3[x], r4[x]);
}

void expand_h_neon(const int16_t *c, int16_t *dst, int wout) {
    int o = 0;
    for (; o + 16 <= wout; o += 16) {
        const int j = o >> 1;
        const int16x8_t l = vld1q_s16(c + j - 1), m = vld1q_s16(c + j), r = vld1q_s16(c + j + 1);
        int16x8x2_t out;
        out.val[0] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(l, r), vmulq_n_s16(m, 6)), vdupq_n_s16(4)), 3);
        out.val[1] = vrhaddq_s16(m, r);  // (m + r + 1) >> 1
        vst2q_s16(dst + o, out);
    }
    for (; o < wout; ++o) dst[o] = expand_h_at(c, o);
}

void expand_v_even_neon(const int16_t *a, const int16_t *b, const int16_t *c, int16_t *dst, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const int16x8_t v = vaddq_s16(vaddq_s16(vld1q_s16(a + x), vld1q_s16(c + x)), vmulq_n_s16(vld1q_s16(b + x), 6));
        vst1q_s16(dst + x, vshrq_n_s16(vaddq_s16(v, vdupq_n_s16(4)), 3));
    }
    for (; x < w; ++x) dst[x] = expand_even(a[x], b[x], c[x]);
}

void expand_v_odd_neon(const int16_t *b, const int16_t *c, int16_t *dst, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) vst1q_s16(dst + x, vrhaddq_s16(vld1q_s16(b + x), vld1q_s16(c + x)));
    for (; x < w; ++x) dst[x] = expand_odd(b[x], c[x]);
}

void sub_row_neon(const int16_t *g, int16_t *lap, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) vst1q_s16(lap + x, vsubq_s16(vld1q_s16(g + x), vld1q_s16(lap + x)));
    for (; x < w; ++x) lap[x] = laplacian(g[x], lap[x]);
}

void add_clamp_row_neon(const int16_t *lap, int16_t *g, int w) {
    int x = 0;
    const int16x8_t lo = vdupq_n_s16(0), hi = vdupq_n_s16(255);
    for (; x + 8 <= w; x += 8) {
        // Saturating add, then the clamp: the same as the clamp of the exact sum.
        const int16x8_t s = vqaddq_s16(vld1q_s16(lap + x), vld1q_s16(g + x));
        vst1q_s16(g + x, vminq_s16(vmaxq_s16(s, lo), hi));
    }
    for (; x < w; ++x) g[x] = rebuilt(lap[x], g[x]);
}

}  // namespace

void post_dsp_init_neon(post_dsp *d) {
    d->gradient_row = gradient_row_neon;
    d->blur_row = blur_row_neon;
    d->dilate_row = dilate_row_neon;
    d->downscale_row = downscale_row_neon;
    d->ghost_row = ghost_row_neon;
    d->sharpen_row = sharpen_row_neon;
    d->reduce_h = reduce_h_neon;
    d->reduce_v = reduce_v_neon;
    d->expand_h = expand_h_neon;
    d->expand_v_even = expand_v_even_neon;
    d->expand_v_odd = expand_v_odd_neon;
    d->sub_row = sub_row_neon;
    d->add_clamp_row = add_clamp_row_neon;
    post_dsp_init_nearest_neon(d);
}
