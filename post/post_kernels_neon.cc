#include <cstring>

#include "platform/pixel_neon.h"
#include "platform/simd.h"
#include "platform/simd_div.h"
#include "post/post_dsp.h"
#include "post/post_pixels.h"
#include "post/post_rows_neon.h"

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

void blur_row_neon(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w) {
    int x = 0;
    if (w > 0) dst[x++] = blur(up, cur, down, 0, w);
    for (; x + 9 <= w; x += 8) vst1_u8(dst + x, vrshrn_n_u16(blur_sum_u16x8(up, cur, down, x), 4));  // (s + 8) >> 4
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

void downscale_row_neon(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *dst,
                        int w) {
    downscale_row_neon_t<false>(r0, r1, r2, r3, dst, w);
}

void ghost_row_neon(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                    const float *table, uint8_t *dst, int w, int float_end) {
    ghost_row_neon_t<false>(up, cur, down, mask, table, dst, w, float_end);
}

// Four bytes widened to 32-bit lanes.
inline int32x4_t bytes4(const uint8_t *p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(word))))));
}

// Four pixels per step, one per lane, each summing its window in the scalar
// order; the division and the conversion of the sums take the scalar steps.
void border_row_neon(const uint8_t *up, const uint8_t *mid, const uint8_t *dn, const float *Tr, const float *Tb,
                     uint8_t *out, int n) {
    const uint8_t *rows[3] = {up, mid, dn};
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const int32x4_t c = bytes4(mid + x);
        float sb[4];
        for (int i = 0; i < 4; ++i) {
            const int ci = mid[x + i];
            sb[i] = Tb[ci < int(BORDER_BRIGHT_LAST) ? ci : int(BORDER_BRIGHT_LAST)];
        }
        const float32x4_t s = vld1q_f32(sb);
        float32x4_t num = vdupq_n_f32(0.0f), den = vdupq_n_f32(0.0f);
        for (const uint8_t *r : rows)
            for (int dx = -1; dx <= 1; ++dx) {
                const int32x4_t v = bytes4(r + x + dx);
                // s |c - v| lies in 0..255: the truncating conversion is sat_f2i32's.
                uint32_t idx[4];
                vst1q_u32(idx, vreinterpretq_u32_s32(vcvtq_s32_f32(vmulq_f32(s, vcvtq_f32_s32(vabdq_s32(c, v))))));
                const float32x4_t w = table4(Tr, idx);
                num = vaddq_f32(num, vmulq_f32(w, vcvtq_f32_s32(v)));
                den = vaddq_f32(den, w);
            }
        float nm[4], dn4[4];
        vst1q_f32(nm, num);
        vst1q_f32(dn4, den);
        for (int i = 0; i < 4; ++i) {
            float o = nm[i] / dn4[i] + 0.5f;
            if (o < 0.0f) o = 0.0f;
            if (o > 255.0f) o = 255.0f;
            out[x + i] = uint8_t(sat_f2i32(o));
        }
    }
    for (; x < n; ++x) out[x] = border_mean(up, mid, dn, x, Tr, Tb);
}

// lens_value of four lanes: the conversion saturates like sat_f2i32 and the
// narrowing keeps the low byte, as the scalar store does.
inline uint16x4_t lens4(float32x4_t b, const float *A) {
    const float32x4_t p = vmulq_f32(b, vld1q_f32(A));
    const int32x4_t v = vbslq_s32(vcgeq_f32(p, vdupq_n_f32(255.0f)), vdupq_n_s32(255), vcvtq_s32_f32(p));
    return vmovn_u32(vreinterpretq_u32_s32(v));
}

// Columns 1 .. w / 2 in groups of 8, each group also stored reversed at its mirror.
void lens_row_neon(const float *A, float b, uint8_t *row, int w) {
    const int half = w / 2;
    row[0] = lens_value(b, A[0]);
    const float32x4_t bv = vdupq_n_f32(b);
    int i = 1;
    for (; i + 8 <= half + 1; i += 8) {
        const uint8x8_t v = vmovn_u16(vcombine_u16(lens4(bv, A + i), lens4(bv, A + i + 4)));
        vst1_u8(row + i, v);
        vst1_u8(row + w - i - 7, vrev64_u8(v));
    }
    for (; i <= half; ++i) row[i] = row[w - i] = lens_value(b, A[i]);
}

// 8 cells (32 mask bytes) per step; every sum stays below 2^14 in 16-bit lanes.
void ghost_enlarge_row_neon(const uint8_t *d0, const uint8_t *d1, int wy, uint8_t *out, int cells) {
    const uint8x8_t wu = vdup_n_u8(uint8_t(wy)), wl = vdup_n_u8(uint8_t(8 - wy));
    int q = 0;
    for (; q + 8 <= cells; q += 8) {
        const uint16x8_t left = vmlal_u8(vmull_u8(vld1_u8(d0 + q), wu), vld1_u8(d1 + q), wl);
        const uint16x8_t right = vmlal_u8(vmull_u8(vld1_u8(d0 + q + 1), wu), vld1_u8(d1 + q + 1), wl);
        uint8x8_t o[4];
        for (int rx = 0; rx < 4; ++rx) {
            const uint16_t wx = uint16_t(GHOST_SUBPIXEL_WEIGHTS[rx]);
            o[rx] = vshrn_n_u16(vmlaq_n_u16(vmulq_n_u16(left, wx), right, uint16_t(8 - wx)), 6);
        }
        // Interleaved by two rounds of zips (cheaper than a 4-way store where it is emulated).
        const uint8x8x2_t ab = vzip_u8(o[0], o[1]), cd = vzip_u8(o[2], o[3]);
        const uint16x4x2_t lo = vzip_u16(vreinterpret_u16_u8(ab.val[0]), vreinterpret_u16_u8(cd.val[0]));
        const uint16x4x2_t hi = vzip_u16(vreinterpret_u16_u8(ab.val[1]), vreinterpret_u16_u8(cd.val[1]));
        vst1_u8(out + 4 * q, vreinterpret_u8_u16(lo.val[0]));
        vst1_u8(out + 4 * q + 8, vreinterpret_u8_u16(lo.val[1]));
        vst1_u8(out + 4 * q + 16, vreinterpret_u8_u16(hi.val[0]));
        vst1_u8(out + 4 * q + 24, vreinterpret_u8_u16(hi.val[1]));
    }
    for (; q < cells; ++q) {
        const int left = ghost_mask_column(d0[q], d1[q], wy), right = ghost_mask_column(d0[q + 1], d1[q + 1], wy);
        for (int rx = 0; rx < 4; ++rx) out[4 * q + rx] = ghost_mask_value(left, right, GHOST_SUBPIXEL_WEIGHTS[rx]);
    }
}

// With 0 <= a <= 128, (32 s + a (s - g)) >> 5 = s + ((a (s - g)) >> 5) and
// a (s - g) fits 16 bits; any other amount takes the single-pixel form.
void sharpen_row_neon(const uint8_t *src, const uint8_t *blur_in, uint8_t *dst, int w, int amount) {
    int x = 0;
    if (amount >= 0 && amount <= SHARPEN_AMOUNT_MAX) {
        const int16x8_t a = vdupq_n_s16(int16_t(amount));
        for (; x + 16 <= w; x += 16) {
            const uint8x16_t s = vld1q_u8(src + x), g = vld1q_u8(blur_in + x);
            const int16x8_t s_lo = s16(vget_low_u8(s)), s_hi = s16(vget_high_u8(s));
            const int16x8_t d_lo = vreinterpretq_s16_u16(vsubl_u8(vget_low_u8(s), vget_low_u8(g)));
            const int16x8_t d_hi = vreinterpretq_s16_u16(vsubl_u8(vget_high_u8(s), vget_high_u8(g)));
            const int16x8_t lo = vaddq_s16(s_lo, vshrq_n_s16(vmulq_s16(d_lo, a), 5));
            const int16x8_t hi = vaddq_s16(s_hi, vshrq_n_s16(vmulq_s16(d_hi, a), 5));
            vst1q_u8(dst + x, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
        }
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

// Four pixels per step, one pixel per lane: each lane adds its window in the
// scalar order, so the sums are the scalar ones; the vector division rounds
// as the scalar one, and the cap and the conversion (NaN to 0, saturating,
// then raised to 0) are sat_f2i32's steps.
void range_row_neon(const int16_t *up, const int16_t *mid, const int16_t *dn, const float *T, int16_t *out, int w) {
    const int16_t *rows[3] = {up, mid, dn};
    const uint32x4_t last = vdupq_n_u32(RANGE_TABLE_ENTRIES - 1);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const int32x4_t c = vmovl_s16(vld1_s16(mid + x));
        float32x4_t num = vdupq_n_f32(0.0f), den = vdupq_n_f32(0.0f);
        for (const int16_t *r : rows)
            for (int dx = -1; dx <= 1; ++dx) {
                const int32x4_t v = vmovl_s16(vld1_s16(r + x + dx));
                uint32_t idx[4];
                vst1q_u32(idx, vminq_u32(vreinterpretq_u32_s32(vabdq_s32(c, v)), last));
                const float32x4_t wgt = table4(T, idx);
                num = vaddq_f32(num, vmulq_f32(wgt, vcvtq_f32_s32(v)));
                den = vaddq_f32(den, wgt);
            }
        const float32x4_t o = vaddq_f32(div_f32x4(num, den), vdupq_n_f32(0.5f));
        const float32x4_t capped = vbslq_f32(vcgtq_f32(o, vdupq_n_f32(255.0f)), vdupq_n_f32(255.0f), o);
        const int32x4_t iv = vmaxq_s32(vcvtq_s32_f32(capped), vdupq_n_s32(0));
        vst1_s16(out + x, vmovn_s32(iv));
    }
    for (; x < w; ++x) out[x] = range_mean(up, mid, dn, x, T);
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

// if (v > hi) v = hi; if (v < lo) v = lo; as compares, so a NaN stays NaN like the scalar steps.
inline float32x4_t clamp_like_scalar(float32x4_t v, float lo, float hi) {
    v = vbslq_f32(vcgtq_f32(v, vdupq_n_f32(hi)), vdupq_n_f32(hi), v);
    return vbslq_f32(vcltq_f32(v, vdupq_n_f32(lo)), vdupq_n_f32(lo), v);
}

// clamp_u8(sat_f2i32(v)) of four lanes (the conversion saturates, NaN gives 0).
inline uint16x4_t to_u8_range(float32x4_t v) {
    const int32x4_t i = vminq_s32(vmaxq_s32(vcvtq_s32_f32(v), vdupq_n_s32(0)), vdupq_n_s32(255));
    return vmovn_u32(vreinterpretq_u32_s32(i));
}

// Bytes widened to float; the signed conversion is exact for them and cheaper to emulate.
inline float32x4_t f32_of(uint16x4_t v) { return vcvtq_f32_s32(vreinterpretq_s32_u32(vmovl_u16(v))); }

// The blend toward the reference of four lanes after the weight: f, g bytes as u16.
inline uint16x4_t enhance_blend4(float32x4_t w, uint16x4_t f16, uint16x4_t g16) {
    const float32x4_t f = f32_of(f16), g = f32_of(g16);
    float32x4_t out = vaddq_f32(vaddq_f32(vmulq_f32(w, vsubq_f32(g, f)), f), vdupq_n_f32(0.5f));
    out = vbslq_f32(vcgtq_f32(out, vdupq_n_f32(255.0f)), vdupq_n_f32(255.0f), out);
    return to_u8_range(out);
}

inline bool any_lane(uint8x16_t m) {
    const uint64x2_t q = vreinterpretq_u64_u8(m);
    return (vgetq_lane_u64(q, 0) | vgetq_lane_u64(q, 1)) != 0;
}

// 16 pixels per step while every one reads a quarter column inside the plane;
// a group where no pixel passes the count and brightness tests is left as it is.
void enhance_row_neon(uint8_t *luma, const uint8_t *ref, const uint8_t *lens, const uint8_t *grad,
                      const uint8_t *max_count, const uint8_t *min_count, const uint8_t *quarter, int qw,
                      const float *L, int w) {
    const int body_end = w < 4 * qw ? w : 4 * qw;
    const uint8x16_t limit = vdupq_n_u8(ENHANCE_COUNT_LIMIT), floor = vdupq_n_u8(ENHANCE_BRIGHT_FLOOR);
    int x = 0;
    for (; x + 16 <= body_end; x += 16) {
        // Each quarter sample covers four pixels.
        uint32_t q32;
        std::memcpy(&q32, quarter + x / 4, sizeof q32);
        const uint8x8_t q = vreinterpret_u8_u32(vdup_n_u32(q32));
        const uint8x8x2_t q2 = vzip_u8(q, q);
        const uint8x8x2_t q4 = vzip_u8(q2.val[0], q2.val[0]);
        const uint8x16_t v = vcombine_u8(q4.val[0], q4.val[1]);
        uint8x16_t pass = vandq_u8(vcltq_u8(vld1q_u8(max_count + x), limit), vcltq_u8(vld1q_u8(min_count + x), limit));
        pass = vandq_u8(pass, vcgtq_u8(v, floor));
        if (!any_lane(pass)) continue;
        const uint8x16_t d = vqsubq_u8(v, floor);  // lanes that fail are not used
        const uint8x16_t ln = vld1q_u8(lens + x);
        const uint16x8_t prod_lo = vmull_u8(vget_low_u8(d), vget_low_u8(ln));
        const uint16x8_t prod_hi = vmull_u8(vget_high_u8(d), vget_high_u8(ln));
        const uint8x16_t f = vld1q_u8(luma + x), g = vld1q_u8(ref + x);
        const uint16x8_t f_lo = vmovl_u8(vget_low_u8(f)), f_hi = vmovl_u8(vget_high_u8(f));
        const uint16x8_t g_lo = vmovl_u8(vget_low_u8(g)), g_hi = vmovl_u8(vget_high_u8(g));
        uint16x4_t out[4];
        for (int i = 0; i < 4; ++i) {
            const uint16x8_t prod = i < 2 ? prod_lo : prod_hi;
            const uint16x4_t p4 = (i & 1) ? vget_high_u16(prod) : vget_low_u16(prod);
            const uint16x8_t fh = i < 2 ? f_lo : f_hi, gh = i < 2 ? g_lo : g_hi;
            const uint16x4_t f4 = (i & 1) ? vget_high_u16(fh) : vget_low_u16(fh);
            const uint16x4_t g4 = (i & 1) ? vget_high_u16(gh) : vget_low_u16(gh);
            // Dividing by 2^24 and multiplying by 2^-24 round the same exact value: equal bits.
            float32x4_t wt = vmulq_f32(vmulq_f32(table4(L, grad + x + 4 * i), f32_of(p4)),
                                       vdupq_n_f32(1.0f / ENHANCE_WEIGHT_SCALE));
            wt = clamp_like_scalar(wt, 0.0f, 1.0f);
            out[i] = enhance_blend4(wt, f4, g4);
        }
        const uint8x16_t blended =
            vcombine_u8(vmovn_u16(vcombine_u16(out[0], out[1])), vmovn_u16(vcombine_u16(out[2], out[3])));
        vst1q_u8(luma + x, vbslq_u8(pass, blended, f));
    }
    for (; x < w; ++x)
        luma[x] = enhance(luma[x], ref[x], quarter[quarter_col(x, qw)], lens[x], grad[x], max_count[x], min_count[x], L);
}

// Four float lanes of Hw at clamped hues.
inline float32x4_t hue_weights4(const float *Hw, int16x4_t hue) {
    hue = vmin_s16(vmax_s16(hue, vdup_n_s16(0)), vdup_n_s16(HUE_WEIGHT_ENTRIES - 1));
    int16_t h[4];
    vst1_s16(h, hue);
    return table4(Hw, h);
}

// 8 pixels (4 half-size samples) per step; a group where no sample passes the
// saturation test is left as it is.
void green_row_neon(uint8_t *luma, const uint8_t *ref, const uint8_t *grad, const int16_t *hue, const float *sat,
                    const float *V, const float *Hw, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const uint32x4_t pass_half = vcgtq_f32(vld1q_f32(sat + x / 2), vdupq_n_f32(GREEN_SAT_FLOOR));
        const uint64x2_t any = vreinterpretq_u64_u32(pass_half);
        if ((vgetq_lane_u64(any, 0) | vgetq_lane_u64(any, 1)) == 0) continue;
        const float32x4_t hw = hue_weights4(Hw, vld1_s16(hue + x / 2));
        // Each half-size sample covers two pixels.
        const float32x4x2_t hw2 = vzipq_f32(hw, hw);
        const uint32x4x2_t pass2 = vzipq_u32(pass_half, pass_half);
        const uint8x8_t f = vld1_u8(luma + x), g = vld1_u8(ref + x);
        const uint16x8_t f16 = vmovl_u8(f), g16 = vmovl_u8(g);
        uint16x4_t out[2];
        for (int i = 0; i < 2; ++i) {
            float32x4_t wt = vmulq_f32(hw2.val[i], table4(V, grad + x + 4 * i));
            wt = clamp_like_scalar(wt, 0.0f, 1.0f);
            const float32x4_t ff = f32_of(i ? vget_high_u16(f16) : vget_low_u16(f16));
            const float32x4_t gf = f32_of(i ? vget_high_u16(g16) : vget_low_u16(g16));
            float32x4_t o = vaddq_f32(vaddq_f32(ff, vdupq_n_f32(0.5f)), vmulq_f32(wt, vsubq_f32(gf, ff)));
            o = vbslq_f32(vcgtq_f32(o, vdupq_n_f32(255.0f)), vdupq_n_f32(255.0f), o);
            out[i] = to_u8_range(o);
        }
        const uint8x8_t pass = vmovn_u16(vcombine_u16(vmovn_u32(pass2.val[0]), vmovn_u32(pass2.val[1])));
        vst1_u8(luma + x, vbsl_u8(pass, vmovn_u16(vcombine_u16(out[0], out[1])), f));
    }
    for (; x < w; ++x) luma[x] = green(luma[x], ref[x], sat[x / 2], hue[x / 2], grad[x], V, Hw);
}

// (k V) >> 8 of 8 bytes, widened.
inline int16x8_t scaled(uint8x8_t v, uint8_t k) { return vreinterpretq_s16_u16(vmovl_u8(vshrn_n_u16(vmull_u8(v, vdup_n_u8(k)), 8))); }

// 16 pixels (8 chroma pairs) per step in 16-bit lanes; the saturating narrow
// gives the clamp. (359 V) >> 8 = V + ((103 V) >> 8) and (454 U) >> 8 =
// U + ((198 U) >> 8) exactly, which keeps every product in 16 bits.
void rgb_row_neon(const uint8_t *luma, const uint8_t *pairs, uint8_t *R, uint8_t *G, uint8_t *B, int w) {
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint8x8x2_t vu = vld2_u8(pairs + x);  // pairs x / 2 .. x / 2 + 7
        const uint8x8_t V = vu.val[0], U = vu.val[1];
        const int16x8_t r_term = vsubq_s16(vaddq_s16(s16(V), scaled(V, 103)), vdupq_n_s16(179));
        const int16x8_t g_term = vsubq_s16(vdupq_n_s16(135), vaddq_s16(scaled(U, 88), scaled(V, 183)));
        const int16x8_t b_term = vsubq_s16(vaddq_s16(s16(U), scaled(U, 198)), vdupq_n_s16(227));
        // Each pair covers two pixels.
        const int16x8x2_t r2 = vzipq_s16(r_term, r_term), g2 = vzipq_s16(g_term, g_term), b2 = vzipq_s16(b_term, b_term);
        const uint8x16_t y = vld1q_u8(luma + x);
        const int16x8_t y_lo = s16(vget_low_u8(y)), y_hi = s16(vget_high_u8(y));
        vst1q_u8(R + x, vcombine_u8(vqmovun_s16(vaddq_s16(y_lo, r2.val[0])), vqmovun_s16(vaddq_s16(y_hi, r2.val[1]))));
        vst1q_u8(G + x, vcombine_u8(vqmovun_s16(vaddq_s16(y_lo, g2.val[0])), vqmovun_s16(vaddq_s16(y_hi, g2.val[1]))));
        vst1q_u8(B + x, vcombine_u8(vqmovun_s16(vaddq_s16(y_lo, b2.val[0])), vqmovun_s16(vaddq_s16(y_hi, b2.val[1]))));
    }
    for (; x < w; ++x) rgb_of(luma[x], pairs[2 * (x / 2)], pairs[2 * (x / 2) + 1], &R[x], &G[x], &B[x]);
}

// A byte mask widened to 16-bit lanes (all ones stays all ones).
inline uint16x8_t mask16(uint8x8_t m) { return vreinterpretq_u16_s16(vmovl_s8(vreinterpret_s8_u8(m))); }

// 8 pixels per step: the three hue branches computed and selected by masks.
void hue_row_neon(const uint8_t *R, const uint8_t *G, const uint8_t *B, const uint16_t *D, const float *I,
                  int16_t *hue, float *sat, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const uint8x8_t r = vld1_u8(R + x), g = vld1_u8(G + x), b = vld1_u8(B + x);
        const uint8x8_t mx = vmax_u8(r, vmax_u8(g, b)), d = vsub_u8(mx, vmin_u8(r, vmin_u8(g, b)));
        uint8_t mx_b[8], d_b[8];
        vst1_u8(mx_b, mx);
        vst1_u8(d_b, d);
        uint16x8_t t = vdupq_n_u16(0);
        t = vld1q_lane_u16(D + d_b[0], t, 0);
        t = vld1q_lane_u16(D + d_b[1], t, 1);
        t = vld1q_lane_u16(D + d_b[2], t, 2);
        t = vld1q_lane_u16(D + d_b[3], t, 3);
        t = vld1q_lane_u16(D + d_b[4], t, 4);
        t = vld1q_lane_u16(D + d_b[5], t, 5);
        t = vld1q_lane_u16(D + d_b[6], t, 6);
        t = vld1q_lane_u16(D + d_b[7], t, 7);
        const uint16x8_t d16 = vmovl_u8(d);
        vst1q_f32(sat + x, vmulq_f32(table4(I, mx_b), f32_of(vget_low_u16(d16))));
        vst1q_f32(sat + x + 4, vmulq_f32(table4(I, mx_b + 4), f32_of(vget_high_u16(d16))));
        const uint16x8_t red = mask16(vand_u8(vcge_u8(r, g), vcge_u8(r, b)));
        const uint16x8_t grn = vbicq_u16(mask16(vceq_u8(g, mx)), red);
        const int16x8_t rs = s16(r), gs = s16(g), bs = s16(b);
        const int16x8_t diff = vbslq_s16(red, vsubq_s16(gs, bs), vbslq_s16(grn, vsubq_s16(bs, rs), vsubq_s16(rs, gs)));
        const int16x8_t base = vbslq_s16(red, vdupq_n_s16(0), vbslq_s16(grn, vdupq_n_s16(120), vdupq_n_s16(240)));
        // t <= 30720 and |diff| <= 255: the product needs 32 bits, its >> 9 fits 16.
        const int16x8_t ts = vreinterpretq_s16_u16(t);
        const int32x4_t p_lo = vshrq_n_s32(vmull_s16(vget_low_s16(ts), vget_low_s16(diff)), 9);
        const int32x4_t p_hi = vshrq_n_s32(vmull_s16(vget_high_s16(ts), vget_high_s16(diff)), 9);
        int16x8_t h = vaddq_s16(vcombine_s16(vmovn_s32(p_lo), vmovn_s32(p_hi)), base);
        // Only the red branch wraps a negative hue.
        const uint16x8_t wrap = vandq_u16(red, vcltq_s16(h, vdupq_n_s16(0)));
        h = vaddq_s16(h, vandq_s16(vreinterpretq_s16_u16(wrap), vdupq_n_s16(360)));
        vst1q_s16(hue + x, h);
    }
    for (; x < w; ++x) hue_sat(R[x], G[x], B[x], D, I, &hue[x], &sat[x]);
}

}  // namespace

void post_dsp_init_neon(post_dsp *d) {
    d->gradient_row = gradient_row_neon;
    d->blur_row = blur_row_neon;
    d->dilate_row = dilate_row_neon;
    d->downscale_row = downscale_row_neon;
    d->ghost_row = ghost_row_neon;
    d->sharpen_row = sharpen_row_neon;
    d->ghost_enlarge_row = ghost_enlarge_row_neon;
    d->lens_row = lens_row_neon;
    d->border_row = border_row_neon;
    d->reduce_h = reduce_h_neon;
    d->reduce_v = reduce_v_neon;
    d->range_row = range_row_neon;
    d->expand_h = expand_h_neon;
    d->expand_v_even = expand_v_even_neon;
    d->expand_v_odd = expand_v_odd_neon;
    d->sub_row = sub_row_neon;
    d->add_clamp_row = add_clamp_row_neon;
    d->enhance_row = enhance_row_neon;
    d->green_row = green_row_neon;
    d->rgb_row = rgb_row_neon;
    d->hue_row = hue_row_neon;
    post_nearest_dsp_init_neon(d);
}
