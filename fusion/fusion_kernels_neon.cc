#include <cstdlib>
#include <cstring>

#include "fusion/fusion_dsp.h"
#include "fusion/fusion_math.h"
#include "platform/pixel_neon.h"
#include "platform/simd.h"

namespace {

// Exact single-precision division lane by lane (the vector FDIV rounds as
// the scalar one does).
inline float32x4_t div_f32(float32x4_t a, float32x4_t b) {
#if MFNR_NEON_NATIVE
    return vdivq_f32(a, b);
#else
    float x[4], y[4];
    vst1q_f32(x, a);
    vst1q_f32(y, b);
    for (int i = 0; i < 4; ++i) x[i] = x[i] / y[i];
    return vld1q_f32(x);
#endif
}

// 32-bit products modulo 2^32 (the emulation multiplies signed lanes, which
// would overflow for quotients that real weight sums never produce).
inline uint32x4_t mul_u32(uint32x4_t a, uint32x4_t b) {
#if MFNR_NEON_NATIVE
    return vmulq_u32(a, b);
#else
    uint32_t x[4], y[4];
    vst1q_u32(x, a);
    vst1q_u32(y, b);
    for (int i = 0; i < 4; ++i) x[i] = x[i] * y[i];
    return vld1q_u32(x);
#endif
}

struct table256 {
    uint8x16x4_t part[4];
};

inline table256 load_table(const uint8_t *t) {
    table256 r;
    for (int k = 0; k < 4; ++k) {
        r.part[k].val[0] = vld1q_u8(t + 64 * k);
        r.part[k].val[1] = vld1q_u8(t + 64 * k + 16);
        r.part[k].val[2] = vld1q_u8(t + 64 * k + 32);
        r.part[k].val[3] = vld1q_u8(t + 64 * k + 48);
    }
    return r;
}

// 256-entry lookup per lane: each quarter answers only the indices of its own
// range (the subtraction wraps the others out of range, leaving them as they are).
inline uint8x8_t lookup8(const table256 &t, uint8x8_t idx) {
    uint8x8_t r = vqtbl4_u8(t.part[0], idx);
    r = vqtbx4_u8(r, t.part[1], vsub_u8(idx, vdup_n_u8(64)));
    r = vqtbx4_u8(r, t.part[2], vsub_u8(idx, vdup_n_u8(128)));
    r = vqtbx4_u8(r, t.part[3], vsub_u8(idx, vdup_n_u8(192)));
    return r;
}

// acc[0..7] += w * p for 8 lanes (16-bit products widened into 32 bits).
inline void mac8(int32_t *acc, uint8x8_t w, uint8x8_t p) {
    uint16x8_t prod = vmull_u8(w, p);
    uint32x4_t a0 = vreinterpretq_u32_s32(vld1q_s32(acc));
    uint32x4_t a1 = vreinterpretq_u32_s32(vld1q_s32(acc + 4));
    vst1q_s32(acc, vreinterpretq_s32_u32(vaddw_u16(a0, vget_low_u16(prod))));
    vst1q_s32(acc + 4, vreinterpretq_s32_u32(vaddw_u16(a1, vget_high_u16(prod))));
}

void half_weights_neon(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint8_t *wmap,
                       uint16_t *dsum, int n) {
    const table256 t = load_table(table);
    for (int v = 0; v < n; ++v) {
        const uint8_t *c = cand + v * stride;
        const uint8_t *r = ref + v * stride;
        for (int u = 0; u < n; u += 8) {
            uint8x8_t d = vabd_u8(vld1_u8(c + u), vld1_u8(r + u));
            vst1_u8(wmap + v * n + u, lookup8(t, d));
            uint16_t *s = dsum + v * n + u;
            vst1q_u16(s, vaddw_u8(vld1q_u16(s), d));
        }
    }
}

// Row of the weight map widened by its mirrored neighbours: ext[1 + u] = row[u]
// for u = -1 .. n.
inline void extend_row(uint8_t *ext, const uint8_t *row, int n) {
    ext[0] = row[mirror_index(-1, n)];
    std::memcpy(ext + 1, row, size_t(n));
    ext[n + 1] = row[mirror_index(n, n)];
}

void luma_accumulate_neon(const uint8_t *wmap, const uint8_t *cand, int stride, uint16_t *wsum, int32_t *acc, int n) {
    const int side = 2 * n;
    // Room for n up to 64 plus the two mirrored columns and an 8-lane overread.
    uint8_t eu[80], em[80], ed[80];
    for (int v = 0; v < n; ++v) {
        extend_row(eu, wmap + mirror_index(v - 1, n) * n, n);
        extend_row(em, wmap + v * n, n);
        extend_row(ed, wmap + mirror_index(v + 1, n) * n, n);
        for (int u = 0; u < n; u += 8) {
            const uint8x8_t w = smooth343_u8x8(eu + u + 1, em + u + 1, ed + u + 1);
            // Each smoothed weight covers two full-resolution columns.
            uint8x8x2_t wz = vzip_u8(w, w);
            for (int y = 2 * v; y < 2 * v + 2; ++y) {
                const uint8_t *p = cand + y * stride + 2 * u;
                uint16_t *ws = wsum + y * side + 2 * u;
                int32_t *ac = acc + y * side + 2 * u;
                uint8x8_t p0 = vld1_u8(p), p1 = vld1_u8(p + 8);
                vst1q_u16(ws, vaddw_u8(vld1q_u16(ws), wz.val[0]));
                vst1q_u16(ws + 8, vaddw_u8(vld1q_u16(ws + 8), wz.val[1]));
                mac8(ac, wz.val[0], p0);
                mac8(ac + 8, wz.val[1], p1);
            }
        }
    }
}

void chroma_accumulate_neon(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint16_t *wsum,
                            int32_t *acc, int n) {
    const table256 t = load_table(table);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; x += 8) {
            uint8x8_t p = vld1_u8(cand + y * stride + x);
            uint8x8_t w = lookup8(t, vabd_u8(p, vld1_u8(ref + y * stride + x)));
            uint16_t *ws = wsum + y * n + x;
            vst1q_u16(ws, vaddw_u8(vld1q_u16(ws), w));
            mac8(acc + y * n + x, w, p);
        }
    }
}

inline uint16x4_t normalize4(const uint16_t *wsum, const int32_t *acc, const uint16_t *win) {
    float32x4_t w = vcvtq_f32_s32(vmovl_s16(vreinterpret_s16_u16(vld1_u16(wsum))));
    float32x4_t a = vcvtq_f32_s32(vld1q_s32(acc));
    uint32x4_t q = vcvtq_u32_f32(div_f32(a, w));
    uint32x4_t r = mul_u32(q, vmovl_u16(vld1_u16(win)));
    r = vshrq_n_u32(vaddq_u32(r, vdupq_n_u32(2048)), 12);
    return vmovn_u32(r);
}

void normalize_row_neon(uint16_t *out, const uint16_t *wsum, const int32_t *acc, const uint16_t *win, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint16x8_t add =
            vcombine_u16(normalize4(wsum + x, acc + x, win + x), normalize4(wsum + x + 4, acc + x + 4, win + x + 4));
        vst1q_u16(out + x, vaddq_u16(vld1q_u16(out + x), add));
    }
    for (; x < n; ++x) out[x] = fusion_normalize_px(out[x], wsum[x], acc[x], win[x]);
}

inline int32x4_t convert4(const uint16_t *sum, const uint16_t *den) {
    float32x4_t s = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vld1_u16(sum))), 4096.0f);
    float32x4_t d = vcvtq_f32_u32(vmovl_u16(vld1_u16(den)));
    return vcvtq_s32_f32(vaddq_f32(div_f32(s, d), vdupq_n_f32(0.5f)));
}

inline uint8x8_t convert8(const uint16_t *sum, const uint16_t *den) {
    uint16x8_t v = vcombine_u16(vqmovun_s32(convert4(sum, den)), vqmovun_s32(convert4(sum + 4, den + 4)));
    return vqmovn_u16(v);
}

void convert_luma_row_neon(uint8_t *out, const uint16_t *sum, const uint16_t *den, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) vst1_u8(out + x, convert8(sum + x, den + x));
    for (; x < n; ++x) out[x] = fusion_convert_px(sum[x], den[x]);
}

void convert_chroma_row_neon(uint8_t *out, const uint16_t *u, const uint16_t *v, const uint16_t *den, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint8x8x2_t vu;
        vu.val[0] = convert8(v + x, den + x);
        vu.val[1] = convert8(u + x, den + x);
        vst2_u8(out + 2 * x, vu);
    }
    for (; x < n; ++x) {
        out[2 * x] = fusion_convert_px(v[x], den[x]);
        out[2 * x + 1] = fusion_convert_px(u[x], den[x]);
    }
}

// The round-to-nearest forms (see fusion_dsp.h): the same steps with the
// mean scaled by 2^FUSION_FINE_BITS and 0.5 added before the conversion.
inline uint16x4_t normalize4_nearest(const uint16_t *wsum, const int32_t *acc, const uint16_t *win) {
    float32x4_t w = vcvtq_f32_s32(vmovl_s16(vreinterpret_s16_u16(vld1_u16(wsum))));
    float32x4_t a = vmulq_n_f32(vcvtq_f32_s32(vld1q_s32(acc)), FUSION_FINE_SCALE);
    uint32x4_t q = vcvtq_u32_f32(vaddq_f32(div_f32(a, w), vdupq_n_f32(0.5f)));
    uint32x4_t r = mul_u32(q, vmovl_u16(vld1_u16(win)));
    r = vshrq_n_u32(vaddq_u32(r, vdupq_n_u32(2048)), 12);
    return vmovn_u32(r);
}

void normalize_row_nearest_neon(uint16_t *out, const uint16_t *wsum, const int32_t *acc, const uint16_t *win, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint16x8_t add = vcombine_u16(normalize4_nearest(wsum + x, acc + x, win + x),
                                      normalize4_nearest(wsum + x + 4, acc + x + 4, win + x + 4));
        vst1q_u16(out + x, vaddq_u16(vld1q_u16(out + x), add));
    }
    for (; x < n; ++x) out[x] = fusion_normalize_px_nearest(out[x], wsum[x], acc[x], win[x]);
}

inline uint8x8_t convert8_nearest(const uint16_t *sum, const uint16_t *den) {
    int32x4_t half[2];
    for (int i = 0; i < 2; ++i) {
        float32x4_t s = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vld1_u16(sum + 4 * i))), FUSION_FINE_CONVERT);
        float32x4_t d = vcvtq_f32_u32(vmovl_u16(vld1_u16(den + 4 * i)));
        half[i] = vcvtq_s32_f32(vaddq_f32(div_f32(s, d), vdupq_n_f32(0.5f)));
    }
    return vqmovn_u16(vcombine_u16(vqmovun_s32(half[0]), vqmovun_s32(half[1])));
}

void convert_luma_row_nearest_neon(uint8_t *out, const uint16_t *sum, const uint16_t *den, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) vst1_u8(out + x, convert8_nearest(sum + x, den + x));
    for (; x < n; ++x) out[x] = fusion_convert_px_nearest(sum[x], den[x]);
}

void convert_chroma_row_nearest_neon(uint8_t *out, const uint16_t *u, const uint16_t *v, const uint16_t *den, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint8x8x2_t vu;
        vu.val[0] = convert8_nearest(v + x, den + x);
        vu.val[1] = convert8_nearest(u + x, den + x);
        vst2_u8(out + 2 * x, vu);
    }
    for (; x < n; ++x) {
        out[2 * x] = fusion_convert_px_nearest(v[x], den[x]);
        out[2 * x + 1] = fusion_convert_px_nearest(u[x], den[x]);
    }
}

// Rows of at most 64 bytes: 16-bit lane sums stay below 65536 per row, and
// are widened into 32 bits row by row.
uint32_t block_sum_neon(const uint8_t *p, int stride, int w, int h) {
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y = 0; y < h; ++y) {
        const uint8_t *r = p + y * stride;
        uint16x8_t s = vdupq_n_u16(0);
        for (int x = 0; x < w; x += 8) s = vaddw_u8(s, vld1_u8(r + x));
        acc = vpadalq_u16(acc, s);
    }
    return vaddvq_u32(acc);
}

uint32_t block_abs_dev_neon(const uint8_t *p, int stride, int w, int h, uint8_t m) {
    const uint8x8_t mv = vdup_n_u8(m);
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y = 0; y < h; ++y) {
        const uint8_t *r = p + y * stride;
        uint16x8_t s = vdupq_n_u16(0);
        for (int x = 0; x < w; x += 8) s = vaddw_u8(s, vabd_u8(vld1_u8(r + x), mv));
        acc = vpadalq_u16(acc, s);
    }
    return vaddvq_u32(acc);
}

void row_extremes_neon(const uint8_t *const *rows, int n, uint8_t *lo, uint8_t *hi, int w) {
    for (int x = 0; x < w; x += 8) {
        uint8x8_t a = vld1_u8(rows[0] + x), b = a;
        for (int j = 1; j < n; ++j) {
            uint8x8_t v = vld1_u8(rows[j] + x);
            a = vmin_u8(a, v);
            b = vmax_u8(b, v);
        }
        vst1_u8(lo + x, a);
        vst1_u8(hi + x, b);
    }
}

}  // namespace

void fusion_dsp_init_neon(fusion_dsp *dsp) {
    dsp->half_weights = half_weights_neon;
    dsp->luma_accumulate = luma_accumulate_neon;
    dsp->chroma_accumulate = chroma_accumulate_neon;
    dsp->normalize_row = normalize_row_neon;
    dsp->convert_luma_row = convert_luma_row_neon;
    dsp->convert_chroma_row = convert_chroma_row_neon;
    dsp->block_sum = block_sum_neon;
    dsp->block_abs_dev = block_abs_dev_neon;
    dsp->row_extremes = row_extremes_neon;
    dsp->normalize_row_nearest = normalize_row_nearest_neon;
    dsp->convert_luma_row_nearest = convert_luma_row_nearest_neon;
    dsp->convert_chroma_row_nearest = convert_chroma_row_nearest_neon;
}
