#include <cstdlib>
#include <cstring>

#include "fusion/fusion_dsp.h"
#include "fusion/fusion_math.h"
#include "platform/pixel_neon.h"
#include "platform/simd_div.h"
#include "platform/simd.h"
#include "platform/simd_widen.h"

#if defined(__SSE2__) && !MFNR_NEON_NATIVE
#include <immintrin.h>
#endif

namespace {

#if !MFNR_NEON_NATIVE
// The emulation has no vector division and multiplies signed lanes (which
// would overflow); the compiler's own 4-lane vectors give the IEEE division
// (rounding as the scalar one does) and unsigned products modulo 2^32.
typedef float f32x4_native __attribute__((vector_size(16)));
typedef uint32_t u32x4_native __attribute__((vector_size(16)));
typedef int32_t i32x4_native __attribute__((vector_size(16)));

template <typename N, typename V>
inline N to_native(V v) {
    N n;
    std::memcpy(&n, &v, sizeof n);
    return n;
}
#endif

// 32-bit products modulo 2^32.
inline uint32x4_t mul_u32(uint32x4_t a, uint32x4_t b) {
#if MFNR_NEON_NATIVE
    return vmulq_u32(a, b);
#else
    const u32x4_native r = to_native<u32x4_native>(a) * to_native<u32x4_native>(b);
    return to_native<uint32x4_t>(r);
#endif
}

// Float to unsigned 32 bits, truncating, NaN and negatives 0, saturating
// (vcvtq_u32_f32). The emulation's form is not used on x86: it gives 2^31 for
// every lane in [2^31, 2^32), where the scalar rule gives the value itself.
// Lanes below 2^31 (every normal mean) need only the signed conversion of
// the lanes above zero; a vector with a lane at 2^31 or more takes the
// whole rule.
inline uint32x4_t cvt_u32_f32(float32x4_t v) {
#if MFNR_NEON_NATIVE
    return vcvtq_u32_f32(v);
#else
    const f32x4_native zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const f32x4_native m = to_native<f32x4_native>(v);
    const f32x4_native kept = m > 0.0f ? m : zero;  // NaN fails the comparison too
    const i32x4_native high = kept >= 2147483648.0f;
    const uint64x2_t any_high = vreinterpretq_u64_s32(to_native<int32x4_t>(high));
    if ((vgetq_lane_u64(any_high, 0) | vgetq_lane_u64(any_high, 1)) == 0)
        return to_native<uint32x4_t>(__builtin_convertvector(kept, i32x4_native));
    // Lanes in [2^31, 2^32) convert less 2^31 (exactly: their spacing is at
    // least 256) and get it back as the top bit; lanes from 2^32 on saturate.
    const f32x4_native top = {2147483648.0f, 2147483648.0f, 2147483648.0f, 2147483648.0f};
    const i32x4_native saturated = kept >= 4294967296.0f;
    const f32x4_native low = saturated ? zero : (high ? kept - top : kept);
    const u32x4_native q = to_native<u32x4_native>(high) & 0x80000000u;
    const u32x4_native r = (q + to_native<u32x4_native>(__builtin_convertvector(low, i32x4_native))) |
                           to_native<u32x4_native>(saturated);
    return to_native<uint32x4_t>(r);
#endif
}

struct table256 {
    uint8x16x4_t part[4];
    uint8x8_t first;  // entry 0 in every lane
    const uint8_t *entries;
};

inline table256 load_table(const uint8_t *t) {
    table256 r;
    for (int k = 0; k < 4; ++k) {
        r.part[k].val[0] = vld1q_u8(t + 64 * k);
        r.part[k].val[1] = vld1q_u8(t + 64 * k + 16);
        r.part[k].val[2] = vld1q_u8(t + 64 * k + 32);
        r.part[k].val[3] = vld1q_u8(t + 64 * k + 48);
    }
    r.first = vdup_n_u8(t[0]);
    r.entries = t;
    return r;
}

inline bool any_set(uint8x16_t v) {
    const uint64x2_t w = vreinterpretq_u64_u8(v);
    return (vgetq_lane_u64(w, 0) | vgetq_lane_u64(w, 1)) != 0;
}

// What a lookup in the table needs: 0 when every entry equals entry 0; P in
// 1 .. 4 when the entries from 16 P on are all zero (a lookup of the first
// 16 P entries, giving zero past them, is then exact); TABLE_FULL otherwise.
// Weight tables fall to zero past a distance that varies per tile, so this is
// decided per call.
enum { TABLE_FULL = 16 };

int table_parts(const uint8_t *t) {
    const uint8x16_t first = vdupq_n_u8(t[0]);
    uint8x16_t tail = vdupq_n_u8(0), differ = vdupq_n_u8(0);
    bool zero_from[5] = {};
    for (int k = 15; k >= 0; --k) {
        const uint8x16_t c = vld1q_u8(t + 16 * k);
        differ = vorrq_u8(differ, veorq_u8(c, first));
        tail = vorrq_u8(tail, c);  // chunks k .. 15
        if (k <= 4) zero_from[k] = !any_set(tail);
    }
    if (!any_set(differ)) return 0;
    for (int p = 1; p <= 4; ++p)
        if (zero_from[p]) return p;
    return TABLE_FULL;
}

// Lookup of 8 indices with P as table_parts gave it.
template <int P>
inline uint8x8_t lookup8(const table256 &t, uint8x8_t idx) {
    if (P == 0) return t.first;
    if (P == 1) return vqtbl1_u8(t.part[0].val[0], idx);
    if (P == 2) {
        uint8x16x2_t two = {{t.part[0].val[0], t.part[0].val[1]}};
        return vqtbl2_u8(two, idx);
    }
    if (P == 3) {
        uint8x16x3_t three = {{t.part[0].val[0], t.part[0].val[1], t.part[0].val[2]}};
        return vqtbl3_u8(three, idx);
    }
    if (P == 4) return vqtbl4_u8(t.part[0], idx);
#if !MFNR_NEON_NATIVE
    // The emulation spells each extended lookup out lane by lane, four times
    // over; reading the entries directly gives the same lanes at a quarter of
    // the cost.
    uint8_t lanes[8];
    vst1_u8(lanes, idx);
    for (int k = 0; k < 8; ++k) lanes[k] = t.entries[lanes[k]];
    return vld1_u8(lanes);
#else
    // Each quarter answers only the indices of its own range (the subtraction
    // wraps the others out of range, leaving them as they are).
    uint8x8_t r = vqtbl4_u8(t.part[0], idx);
    r = vqtbx4_u8(r, t.part[1], vsub_u8(idx, vdup_n_u8(64)));
    r = vqtbx4_u8(r, t.part[2], vsub_u8(idx, vdup_n_u8(128)));
    r = vqtbx4_u8(r, t.part[3], vsub_u8(idx, vdup_n_u8(192)));
    return r;
#endif
}

// The same for 16 indices.
template <int P>
inline uint8x16_t lookup16(const table256 &t, uint8x16_t idx) {
    if (P == 0) return vcombine_u8(t.first, t.first);
    if (P == 1) return vqtbl1q_u8(t.part[0].val[0], idx);
    if (P == 2) {
        uint8x16x2_t two = {{t.part[0].val[0], t.part[0].val[1]}};
        return vqtbl2q_u8(two, idx);
    }
    if (P == 3) {
        uint8x16x3_t three = {{t.part[0].val[0], t.part[0].val[1], t.part[0].val[2]}};
        return vqtbl3q_u8(three, idx);
    }
    if (P == 4) return vqtbl4q_u8(t.part[0], idx);
#if !MFNR_NEON_NATIVE && defined(__SSSE3__)
    // Differences are mostly small: when every index is below 64 the first
    // quarter answers them all, and byte shuffles read it; the entry-by-entry
    // reads are left to the vectors that reach further.
    if (!any_set(vandq_u8(idx, vdupq_n_u8(0xC0)))) return vqtbl4q_u8(t.part[0], idx);
#endif
    return vcombine_u8(lookup8<TABLE_FULL>(t, vget_low_u8(idx)), lookup8<TABLE_FULL>(t, vget_high_u8(idx)));
}

// Runs body<P>() with the P that table t needs.
template <template <int> class Body, typename... Args>
inline void with_table_parts(const uint8_t *t, Args... args) {
    switch (table_parts(t)) {
    case 0:
        Body<0>::run(args...);
        break;
    case 1:
        Body<1>::run(args...);
        break;
    case 2:
        Body<2>::run(args...);
        break;
    case 3:
        Body<3>::run(args...);
        break;
    case 4:
        Body<4>::run(args...);
        break;
    default:
        Body<TABLE_FULL>::run(args...);
        break;
    }
}

// acc[0..7] += w * p for 8 lanes (16-bit products widened into 32 bits).
inline void mac8(int32_t *acc, uint8x8_t w, uint8x8_t p) {
    uint16x8_t prod = vmull_u8(w, p);
    uint32x4_t a0 = vreinterpretq_u32_s32(vld1q_s32(acc));
    uint32x4_t a1 = vreinterpretq_u32_s32(vld1q_s32(acc + 4));
    vst1q_s32(acc, vreinterpretq_s32_u32(vaddw_u16(a0, vget_low_u16(prod))));
    vst1q_s32(acc + 4, vreinterpretq_s32_u32(vaddw_u16(a1, vget_high_u16(prod))));
}

// wsum[0..15] += w (16-bit wrap) and acc[0..15] += w * p for 16 lanes.
inline void accumulate16(uint16_t *wsum, int32_t *acc, uint8x16_t w, uint8x16_t p) {
    vst1q_u16(wsum, vaddq_u16(vld1q_u16(wsum), widen_lo_u8(w)));
    vst1q_u16(wsum + 8, vaddq_u16(vld1q_u16(wsum + 8), widen_hi_u8(w)));
    const uint16x8_t lo = vmulq_u16(widen_lo_u8(w), widen_lo_u8(p)), hi = vmulq_u16(widen_hi_u8(w), widen_hi_u8(p));
    const uint16x8_t prod[2] = {lo, hi};
    for (int h = 0; h < 2; ++h) {
        int32_t *a = acc + 8 * h;
        const uint32x4_t a0 = vreinterpretq_u32_s32(vld1q_s32(a)), a1 = vreinterpretq_u32_s32(vld1q_s32(a + 4));
        vst1q_s32(a, vreinterpretq_s32_u32(vaddq_u32(a0, widen_lo_u16(prod[h]))));
        vst1q_s32(a + 4, vreinterpretq_s32_u32(vaddq_u32(a1, widen_hi_u16(prod[h]))));
    }
}

// The same for 8 lanes.
inline void accumulate8(uint16_t *wsum, int32_t *acc, uint8x8_t w, uint8x8_t p) {
    vst1q_u16(wsum, vaddw_u8(vld1q_u16(wsum), w));
    mac8(acc, w, p);
}

template <int P>
struct half_weights_body {
    static void run(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint8_t *wmap,
                    uint16_t *dsum, int n) {
        const table256 t = load_table(table);
        for (int v = 0; v < n; ++v) {
            const uint8_t *c = cand + v * stride;
            const uint8_t *r = ref + v * stride;
            int u = 0;
            for (; u + 16 <= n; u += 16) {
                const uint8x16_t d = vabdq_u8(vld1q_u8(c + u), vld1q_u8(r + u));
                vst1q_u8(wmap + v * n + u, lookup16<P>(t, d));
                uint16_t *s = dsum + v * n + u;
                vst1q_u16(s, vaddq_u16(vld1q_u16(s), widen_lo_u8(d)));
                vst1q_u16(s + 8, vaddq_u16(vld1q_u16(s + 8), widen_hi_u8(d)));
            }
            if (u < n) {  // n is a multiple of 8: one group of 8 is left
                uint8x8_t d = vabd_u8(vld1_u8(c + u), vld1_u8(r + u));
                vst1_u8(wmap + v * n + u, lookup8<P>(t, d));
                uint16_t *s = dsum + v * n + u;
                vst1q_u16(s, vaddw_u8(vld1q_u16(s), d));
            }
        }
    }
};

void half_weights_neon(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint8_t *wmap,
                       uint16_t *dsum, int n) {
    with_table_parts<half_weights_body>(table, cand, ref, stride, table, wmap, dsum, n);
}

// The full-resolution agreement term (fusion_detail_index) of 8 half
// samples, from 16 full-resolution columns of rows c0 / r0 and c1 / r1: the
// even and odd columns of each row are the four pixels of each sample.
inline uint8x8_t detail_index8(const uint8_t *c0, const uint8_t *r0, const uint8_t *c1, const uint8_t *r1,
                               uint16x4_t gain, uint16x8_t floor) {
    const uint8x8x2_t a0 = vld2_u8(c0), b0 = vld2_u8(r0), a1 = vld2_u8(c1), b1 = vld2_u8(r1);
    const int16x8_t e[4] = {vreinterpretq_s16_u16(vsubl_u8(a0.val[0], b0.val[0])),
                            vreinterpretq_s16_u16(vsubl_u8(a0.val[1], b0.val[1])),
                            vreinterpretq_s16_u16(vsubl_u8(a1.val[0], b1.val[0])),
                            vreinterpretq_s16_u16(vsubl_u8(a1.val[1], b1.val[1]))};
    const int16x8_t s = vaddq_s16(vaddq_s16(e[0], e[1]), vaddq_s16(e[2], e[3]));
    uint16x8_t D = vdupq_n_u16(0);
    for (int i = 0; i < 4; ++i) D = vaddq_u16(D, vreinterpretq_u16_s16(vabsq_s16(vsubq_s16(vshlq_n_s16(e[i], 2), s))));
    D = vqsubq_u16(D, floor);  // max(D - floor, 0)
    // gain * D <= 4096 * 6120 fits 32 bits; the rounding shift narrows with saturation.
    const uint32x4_t lo = vmull_u16(vget_low_u16(D), gain), hi = vmull_u16(vget_high_u16(D), gain);
    const uint16x8_t t = vcombine_u16(vqrshrn_n_u32(lo, 10), vqrshrn_n_u32(hi, 10));
    return vqmovn_u16(t);
}

template <int P>
struct half_weights_detail_body {
    static void run(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *cand_full,
                    const uint8_t *ref_full, int full_stride, int gain, int floor, const uint8_t *table,
                    uint8_t *wmap, uint16_t *dsum, int n) {
        const table256 t = load_table(table);
        const uint16x4_t g = vdup_n_u16(uint16_t(gain));
        const uint16x8_t f = vdupq_n_u16(uint16_t(floor));
        for (int v = 0; v < n; ++v) {
            const uint8_t *c = cand + v * stride;
            const uint8_t *r = ref + v * stride;
            const uint8_t *c0 = cand_full + 2 * v * full_stride, *r0 = ref_full + 2 * v * full_stride;
            const uint8_t *c1 = c0 + full_stride, *r1 = r0 + full_stride;
            int u = 0;
            // 16 samples a step, so that the lookup takes the 16-lane form
            // (the emulation's shuffle path when every index is small).
            for (; u + 16 <= n; u += 16) {
                const uint8x16_t d = vabdq_u8(vld1q_u8(c + u), vld1q_u8(r + u));
                const uint8x16_t e =
                    vcombine_u8(detail_index8(c0 + 2 * u, r0 + 2 * u, c1 + 2 * u, r1 + 2 * u, g, f),
                                detail_index8(c0 + 2 * u + 16, r0 + 2 * u + 16, c1 + 2 * u + 16, r1 + 2 * u + 16, g, f));
                vst1q_u8(wmap + v * n + u, lookup16<P>(t, vqaddq_u8(d, e)));  // min(d + e, 255)
                uint16_t *sum = dsum + v * n + u;
                vst1q_u16(sum, vaddq_u16(vld1q_u16(sum), widen_lo_u8(d)));
                vst1q_u16(sum + 8, vaddq_u16(vld1q_u16(sum + 8), widen_hi_u8(d)));
            }
            if (u < n) {  // n is a multiple of 8: one group of 8 is left
                const uint8x8_t d = vabd_u8(vld1_u8(c + u), vld1_u8(r + u));
                const uint8x8_t e = detail_index8(c0 + 2 * u, r0 + 2 * u, c1 + 2 * u, r1 + 2 * u, g, f);
                vst1_u8(wmap + v * n + u, lookup8<P>(t, vqadd_u8(d, e)));
                uint16_t *sum = dsum + v * n + u;
                vst1q_u16(sum, vaddw_u8(vld1q_u16(sum), d));
            }
        }
    }
};

void half_weights_detail_neon(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *cand_full,
                              const uint8_t *ref_full, int full_stride, int gain, int floor, const uint8_t *table,
                              uint8_t *wmap, uint16_t *dsum, int n) {
    with_table_parts<half_weights_detail_body>(table, cand, ref, stride, cand_full, ref_full, full_stride, gain, floor,
                                               table, wmap, dsum, n);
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
        // Each smoothed weight covers two full-resolution columns and rows.
        int u = 0;
        for (; u + 16 <= n; u += 16) {
            const uint8x16_t w = smooth343_u8x16(eu + u + 1, em + u + 1, ed + u + 1);
            const uint8x16x2_t wz = vzipq_u8(w, w);
            for (int y = 2 * v; y < 2 * v + 2; ++y) {
                const uint8_t *p = cand + y * stride + 2 * u;
                const int i = y * side + 2 * u;
                accumulate16(wsum + i, acc + i, wz.val[0], vld1q_u8(p));
                accumulate16(wsum + i + 16, acc + i + 16, wz.val[1], vld1q_u8(p + 16));
            }
        }
        if (u < n) {  // n is a multiple of 8: one group of 8 weights is left
            const uint8x8_t w = smooth343_u8x8(eu + u + 1, em + u + 1, ed + u + 1);
            const uint8x16_t wz = vzipq_u8(vcombine_u8(w, w), vcombine_u8(w, w)).val[0];
            for (int y = 2 * v; y < 2 * v + 2; ++y) {
                const int i = y * side + 2 * u;
                accumulate16(wsum + i, acc + i, wz, vld1q_u8(cand + y * stride + 2 * u));
            }
        }
    }
}

enum { FRAMES_MAX = 8 };

// Smoothed weights of row v of the n x n map (mirrored edges) into out.
inline void smooth_weight_row(const uint8_t *wmap, int v, int n, uint8_t *out) {
    uint8_t eu[80], em[80], ed[80];  // n up to 64, two mirrored columns, overread
    extend_row(eu, wmap + mirror_index(v - 1, n) * n, n);
    extend_row(em, wmap + v * n, n);
    extend_row(ed, wmap + mirror_index(v + 1, n) * n, n);
    int u = 0;
    for (; u + 16 <= n; u += 16) vst1q_u8(out + u, smooth343_u8x16(eu + u + 1, em + u + 1, ed + u + 1));
    if (u < n) vst1_u8(out + u, smooth343_u8x8(eu + u + 1, em + u + 1, ed + u + 1));
}

// The sums of every frame gathered in registers, 16 columns at a time, and
// added to wsum and acc once.
void luma_accumulate_frames_neon(const uint8_t *const *wmaps, const uint8_t *const *cands, int frames, int stride,
                                 uint16_t *wsum, int32_t *acc, int n) {
    const int side = 2 * n;
    uint8_t w[FRAMES_MAX][64 + 8];
    for (int v = 0; v < n; ++v) {
        for (int k = 0; k < frames; ++k) smooth_weight_row(wmaps[k], v, n, w[k]);
        for (int y = 2 * v; y < 2 * v + 2; ++y) {
            for (int x = 0; x < side; x += 16) {
                uint16_t *ws = wsum + y * side + x;
                int32_t *ac = acc + y * side + x;
                uint16x8_t s0 = vld1q_u16(ws), s1 = vld1q_u16(ws + 8);
                uint32x4_t a[4];
                for (int q = 0; q < 4; ++q) a[q] = vreinterpretq_u32_s32(vld1q_s32(ac + 4 * q));
                for (int k = 0; k < frames; ++k) {
                    // Each smoothed weight covers two full-resolution columns.
                    const uint8x8_t w8 = vld1_u8(w[k] + x / 2);
                    const uint8x16_t wz = vzip1q_u8(vcombine_u8(w8, w8), vcombine_u8(w8, w8));
                    const uint8x16_t p = vld1q_u8(cands[k] + y * stride + x);
                    s0 = vaddq_u16(s0, widen_lo_u8(wz));
                    s1 = vaddq_u16(s1, widen_hi_u8(wz));
                    const uint16x8_t lo = vmulq_u16(widen_lo_u8(wz), widen_lo_u8(p)),
                                     hi = vmulq_u16(widen_hi_u8(wz), widen_hi_u8(p));
                    a[0] = vaddq_u32(a[0], widen_lo_u16(lo));
                    a[1] = vaddq_u32(a[1], widen_hi_u16(lo));
                    a[2] = vaddq_u32(a[2], widen_lo_u16(hi));
                    a[3] = vaddq_u32(a[3], widen_hi_u16(hi));
                }
                vst1q_u16(ws, s0);
                vst1q_u16(ws + 8, s1);
                for (int q = 0; q < 4; ++q) vst1q_s32(ac + 4 * q, vreinterpretq_s32_u32(a[q]));
            }
        }
    }
}

#if defined(__AVX2__)
// The AVX2 copy: sixteen columns of one frame in three 256-bit steps (the
// weights widened, the 16-bit products, their two 32-bit halves), where the
// 4-lane form takes twice as many steps and the byte zip besides.
void luma_accumulate_frames_x16(const uint8_t *const *wmaps, const uint8_t *const *cands, int frames, int stride,
                                uint16_t *wsum, int32_t *acc, int n) {
    const int side = 2 * n;
    uint8_t w[FRAMES_MAX][64 + 8];
    for (int v = 0; v < n; ++v) {
        for (int k = 0; k < frames; ++k) smooth_weight_row(wmaps[k], v, n, w[k]);
        for (int y = 2 * v; y < 2 * v + 2; ++y) {
            for (int x = 0; x < side; x += 16) {
                __m256i *ws = reinterpret_cast<__m256i *>(wsum + y * side + x);
                __m256i *ac = reinterpret_cast<__m256i *>(acc + y * side + x);
                __m256i s = _mm256_loadu_si256(ws);
                __m256i a0 = _mm256_loadu_si256(ac), a1 = _mm256_loadu_si256(ac + 1);
                for (int k = 0; k < frames; ++k) {
                    // Each smoothed weight covers two full-resolution columns.
                    const __m128i w8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w[k] + x / 2));
                    const __m256i wz = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(w8, w8));
                    const __m256i p = _mm256_cvtepu8_epi16(
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(cands[k] + y * stride + x)));
                    s = _mm256_add_epi16(s, wz);
                    const __m256i prod = _mm256_mullo_epi16(wz, p);  // at most 255 * 255: exact in 16 bits
                    a0 = _mm256_add_epi32(a0, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(prod)));
                    a1 = _mm256_add_epi32(a1, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(prod, 1)));
                }
                _mm256_storeu_si256(ws, s);
                _mm256_storeu_si256(ac, a0);
                _mm256_storeu_si256(ac + 1, a1);
            }
        }
    }
}
#endif

template <int P>
struct chroma_accumulate_body {
    static void run(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint16_t *wsum,
                    int32_t *acc, int n) {
        const table256 t = load_table(table);
        for (int y = 0; y < n; ++y) {
            const uint8_t *c = cand + y * stride, *r = ref + y * stride;
            int x = 0;
            for (; x + 16 <= n; x += 16) {
                const uint8x16_t p = vld1q_u8(c + x), d = vabdq_u8(p, vld1q_u8(r + x));
                const uint8x16_t w = lookup16<P>(t, d);
                accumulate16(wsum + y * n + x, acc + y * n + x, w, p);
            }
            if (x < n) {
                const uint8x8_t p = vld1_u8(c + x);
                accumulate8(wsum + y * n + x, acc + y * n + x, lookup8<P>(t, vabd_u8(p, vld1_u8(r + x))), p);
            }
        }
    }
};

void chroma_accumulate_neon(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint16_t *wsum,
                            int32_t *acc, int n) {
    with_table_parts<chroma_accumulate_body>(table, cand, ref, stride, table, wsum, acc, n);
}

// Eight pixels of the normaliser (fusion_math.h), each float step as written;
// Nearest selects the round-to-nearest form.
// 16 lookups with the parts table_parts gave.
inline uint8x16_t lookup16_parts(const table256 &t, int parts, uint8x16_t d) {
    switch (parts) {
    case 0:
        return lookup16<0>(t, d);
    case 1:
        return lookup16<1>(t, d);
    case 2:
        return lookup16<2>(t, d);
    case 3:
        return lookup16<3>(t, d);
    case 4:
        return lookup16<4>(t, d);
    default:
        return lookup16<TABLE_FULL>(t, d);
    }
}

// The sums of every frame gathered in registers, 16 samples at a time.
void chroma_accumulate_frames_neon(const uint8_t *const *cands, const uint8_t *ref, int stride,
                                   const uint8_t *const *tables, int frames, uint16_t *wsum, int32_t *acc, int n) {
    table256 t[FRAMES_MAX];
    int parts[FRAMES_MAX];
    for (int k = 0; k < frames; ++k) {
        t[k] = load_table(tables[k]);
        parts[k] = table_parts(tables[k]);
    }
    for (int y = 0; y < n; ++y) {
        const uint8_t *r = ref + y * stride;
        int x = 0;
        for (; x + 16 <= n; x += 16) {
            uint16_t *ws = wsum + y * n + x;
            int32_t *ac = acc + y * n + x;
            uint16x8_t s0 = vld1q_u16(ws), s1 = vld1q_u16(ws + 8);
            uint32x4_t a[4];
            for (int q = 0; q < 4; ++q) a[q] = vreinterpretq_u32_s32(vld1q_s32(ac + 4 * q));
            const uint8x16_t rv = vld1q_u8(r + x);
            for (int k = 0; k < frames; ++k) {
                const uint8x16_t p = vld1q_u8(cands[k] + y * stride + x);
                const uint8x16_t w = lookup16_parts(t[k], parts[k], vabdq_u8(p, rv));
                s0 = vaddq_u16(s0, widen_lo_u8(w));
                s1 = vaddq_u16(s1, widen_hi_u8(w));
                const uint16x8_t lo = vmulq_u16(widen_lo_u8(w), widen_lo_u8(p));
                const uint16x8_t hi = vmulq_u16(widen_hi_u8(w), widen_hi_u8(p));
                a[0] = vaddq_u32(a[0], widen_lo_u16(lo));
                a[1] = vaddq_u32(a[1], widen_hi_u16(lo));
                a[2] = vaddq_u32(a[2], widen_lo_u16(hi));
                a[3] = vaddq_u32(a[3], widen_hi_u16(hi));
            }
            vst1q_u16(ws, s0);
            vst1q_u16(ws + 8, s1);
            for (int q = 0; q < 4; ++q) vst1q_s32(ac + 4 * q, vreinterpretq_s32_u32(a[q]));
        }
        if (x < n) {  // n is a multiple of 8: one group of 8 is left
            for (int k = 0; k < frames; ++k) {
                const uint8x8_t p = vld1_u8(cands[k] + y * stride + x);
                const uint8x8_t w =
                    vget_low_u8(lookup16_parts(t[k], parts[k], vcombine_u8(vabd_u8(p, vld1_u8(r + x)), vdup_n_u8(0))));
                accumulate8(wsum + y * n + x, acc + y * n + x, w, p);
            }
        }
    }
}

#if defined(__AVX2__)
// Weights of 32 differences d from a table whose entries past 16 * chunks
// are zero (chunks as table_parts gave it, 16 for a full table): one byte
// shuffle per 16-entry chunk. d - 16 j plus 112 with saturation keeps bit 7
// clear only for d in chunk j, so every other chunk's shuffle gives zero.
inline __m256i chroma_lookup_x32(const uint8_t *table, int chunks, __m256i d) {
    if (chunks == 0) return _mm256_set1_epi8(char(table[0]));
    // Differences are mostly small: only the chunks the largest one reaches
    // are read.
    const int reach = _mm256_testz_si256(d, _mm256_set1_epi8(char(0xF0)))   ? 1
                      : _mm256_testz_si256(d, _mm256_set1_epi8(char(0xC0))) ? 4
                                                                             : 16;
    // No std::min: an unoptimised build would emit it out of line here,
    // compiled for AVX2, and the linker could share that copy with the
    // baseline code.
    const int live = chunks < reach ? chunks : reach;
    const __m256i bias = _mm256_set1_epi8(0x70);
    __m256i w = _mm256_setzero_si256();
    for (int j = 0; j < live; ++j) {
        const __m256i part =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * j)));
        const __m256i idx = _mm256_adds_epu8(_mm256_sub_epi8(d, _mm256_set1_epi8(char(16 * j))), bias);
        w = _mm256_or_si256(w, _mm256_shuffle_epi8(part, idx));
    }
    return w;
}

// The AVX2 copy: 32 samples of a row per step, where the 4-lane form goes
// through SIMDe's emulated 64-entry lookups; columns past the last 32 as the
// plain C form.
void chroma_accumulate_frames_x32(const uint8_t *const *cands, const uint8_t *ref, int stride,
                                  const uint8_t *const *tables, int frames, uint16_t *wsum, int32_t *acc, int n) {
    int chunks[FRAMES_MAX];
    for (int k = 0; k < frames; ++k) chunks[k] = table_parts(tables[k]);
    for (int y = 0; y < n; ++y) {
        const uint8_t *r = ref + y * stride;
        int x = 0;
        for (; x + 32 <= n; x += 32) {
            __m256i *ws = reinterpret_cast<__m256i *>(wsum + y * n + x);
            __m256i *ac = reinterpret_cast<__m256i *>(acc + y * n + x);
            __m256i s0 = _mm256_loadu_si256(ws), s1 = _mm256_loadu_si256(ws + 1);
            __m256i a[4];
            for (int q = 0; q < 4; ++q) a[q] = _mm256_loadu_si256(ac + q);
            const __m256i rv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + x));
            for (int k = 0; k < frames; ++k) {
                const __m256i p =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cands[k] + y * stride + x));
                const __m256i d = _mm256_or_si256(_mm256_subs_epu8(p, rv), _mm256_subs_epu8(rv, p));
                const __m256i w = chroma_lookup_x32(tables[k], chunks[k], d);
                const __m256i w_lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(w)),
                              w_hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(w, 1));
                s0 = _mm256_add_epi16(s0, w_lo);
                s1 = _mm256_add_epi16(s1, w_hi);
                // At most 255 * 255: exact in 16 bits.
                const __m256i lo = _mm256_mullo_epi16(w_lo, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(p)));
                const __m256i hi = _mm256_mullo_epi16(w_hi, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)));
                a[0] = _mm256_add_epi32(a[0], _mm256_cvtepu16_epi32(_mm256_castsi256_si128(lo)));
                a[1] = _mm256_add_epi32(a[1], _mm256_cvtepu16_epi32(_mm256_extracti128_si256(lo, 1)));
                a[2] = _mm256_add_epi32(a[2], _mm256_cvtepu16_epi32(_mm256_castsi256_si128(hi)));
                a[3] = _mm256_add_epi32(a[3], _mm256_cvtepu16_epi32(_mm256_extracti128_si256(hi, 1)));
            }
            _mm256_storeu_si256(ws, s0);
            _mm256_storeu_si256(ws + 1, s1);
            for (int q = 0; q < 4; ++q) _mm256_storeu_si256(ac + q, a[q]);
        }
        for (; x < n; ++x) {
            for (int k = 0; k < frames; ++k) {
                const int p = cands[k][y * stride + x];
                const int w = tables[k][std::abs(p - r[x])];
                wsum[y * n + x] = uint16_t(wsum[y * n + x] + w);
                acc[y * n + x] += w * p;
            }
        }
    }
}
#endif

template <bool Nearest>
inline uint16x8_t normalize8(const uint16_t *wsum, const int32_t *acc, const uint16_t *win) {
    const int16x8_t ws = vreinterpretq_s16_u16(vld1q_u16(wsum));
    const uint16x8_t wn = vld1q_u16(win);
    const int32x4_t wsi[2] = {widen_lo_s16(ws), widen_hi_s16(ws)};
    const uint32x4_t wni[2] = {widen_lo_u16(wn), widen_hi_u16(wn)};
    uint16x4_t r[2];
    for (int h = 0; h < 2; ++h) {
        const float32x4_t w = vcvtq_f32_s32(wsi[h]);
        float32x4_t a = vcvtq_f32_s32(vld1q_s32(acc + 4 * h));
        if (Nearest) a = vmulq_n_f32(a, FUSION_FINE_SCALE);
        float32x4_t m = div_f32x4(a, w);
        if (Nearest) m = vaddq_f32(m, vdupq_n_f32(0.5f));
        const uint32x4_t q = mul_u32(cvt_u32_f32(m), wni[h]);
        r[h] = vmovn_u32(vshrq_n_u32(vaddq_u32(q, vdupq_n_u32(2048)), 12));
    }
    return vcombine_u16(r[0], r[1]);
}

// The single-pixel forms of the two rules, for the row tails.
template <bool Nearest>
inline uint16_t normalize_px(uint16_t out, uint16_t wsum, int32_t acc, uint16_t win) {
    if constexpr (Nearest) return fusion_normalize_px_nearest(out, wsum, acc, win);
    else return fusion_normalize_px(out, wsum, acc, win);
}

template <bool Nearest>
inline uint8_t convert_px(uint16_t sum, uint16_t den) {
    if constexpr (Nearest) return fusion_convert_px_nearest(sum, den);
    else return fusion_convert_px(sum, den);
}

// The round-to-nearest forms (see fusion_dsp.h) take the same steps with the
// mean scaled by 2^FUSION_FINE_BITS and 0.5 added before the conversion.
template <bool Nearest>
void normalize_row_neon(uint16_t *out, const uint16_t *wsum, const int32_t *acc, const uint16_t *win, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8)
        vst1q_u16(out + x, vaddq_u16(vld1q_u16(out + x), normalize8<Nearest>(wsum + x, acc + x, win + x)));
    for (; x < n; ++x) out[x] = normalize_px<Nearest>(out[x], wsum[x], acc[x], win[x]);
}

// scale * sum / den + 0.5 of 8 lanes, saturated to bytes.
template <bool Nearest>
inline uint8x8_t convert8(const uint16_t *sum, const uint16_t *den) {
    const float scale = Nearest ? FUSION_FINE_CONVERT : 4096.0f;
    int32x4_t half[2];
    for (int i = 0; i < 2; ++i) {
        const float32x4_t s = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vld1_u16(sum + 4 * i))), scale);
        const float32x4_t d = vcvtq_f32_u32(vmovl_u16(vld1_u16(den + 4 * i)));
        half[i] = vcvtq_s32_f32(vaddq_f32(div_f32x4(s, d), vdupq_n_f32(0.5f)));
    }
    return vqmovn_u16(vcombine_u16(vqmovun_s32(half[0]), vqmovun_s32(half[1])));
}

template <bool Nearest>
void convert_luma_row_neon(uint8_t *out, const uint16_t *sum, const uint16_t *den, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) vst1_u8(out + x, convert8<Nearest>(sum + x, den + x));
    for (; x < n; ++x) out[x] = convert_px<Nearest>(sum[x], den[x]);
}

template <bool Nearest>
void convert_chroma_row_neon(uint8_t *out, const uint16_t *u, const uint16_t *v, const uint16_t *den, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint8x8x2_t vu;
        vu.val[0] = convert8<Nearest>(v + x, den + x);
        vu.val[1] = convert8<Nearest>(u + x, den + x);
        vst2_u8(out + 2 * x, vu);
    }
    for (; x < n; ++x) {
        out[2 * x] = convert_px<Nearest>(v[x], den[x]);
        out[2 * x + 1] = convert_px<Nearest>(u[x], den[x]);
    }
}

#if defined(__AVX2__)
// The AVX2 copy of this file: the normaliser and the conversions eight lanes
// a step in the compiler's 256-bit vectors, where the 4-lane forms above take
// two divisions (and SIMDe's lane-by-lane steps around them) for the same
// eight pixels. Each lane takes the single-pixel rule's steps in its order.
typedef float f32x8_native __attribute__((vector_size(32)));
typedef int32_t i32x8_native __attribute__((vector_size(32)));
typedef uint32_t u32x8_native __attribute__((vector_size(32)));
typedef int16_t i16x8_native __attribute__((vector_size(16)));
typedef uint16_t u16x8_native __attribute__((vector_size(16)));
typedef uint8_t u8x8_native __attribute__((vector_size(8)));

template <typename N>
inline N load_native(const void *p) {
    N n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

inline bool any_lane(i32x8_native m) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(reinterpret_cast<__m256i>(m))) != 0;
}

template <bool Nearest>
void normalize_row_x8(uint16_t *out, const uint16_t *wsum, const int32_t *acc, const uint16_t *win, int n) {
    const f32x8_native zero = {};
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const i16x8_native ws = load_native<i16x8_native>(wsum + x);
        const f32x8_native w = __builtin_convertvector(__builtin_convertvector(ws, i32x8_native), f32x8_native);
        f32x8_native a = __builtin_convertvector(load_native<i32x8_native>(acc + x), f32x8_native);
        if (Nearest) a = a * FUSION_FINE_SCALE;
        f32x8_native m = a / w;
        if (Nearest) m = m + 0.5f;
        const f32x8_native kept = m > 0.0f ? m : zero;  // NaN fails the comparison too
        // A quotient at 2^31 or more (never a weighted mean) needs the
        // unsigned rule: those eight pixels take the single-pixel form.
        if (any_lane(kept >= 2147483648.0f)) {
            for (int i = x; i < x + 8; ++i) out[i] = normalize_px<Nearest>(out[i], wsum[i], acc[i], win[i]);
            continue;
        }
        const u32x8_native q = reinterpret_cast<u32x8_native>(__builtin_convertvector(kept, i32x8_native)) *
                               __builtin_convertvector(load_native<u16x8_native>(win + x), u32x8_native);
        const u16x8_native r = __builtin_convertvector((q + 2048u) >> 12, u16x8_native);
        const u16x8_native sum = load_native<u16x8_native>(out + x) + r;
        std::memcpy(out + x, &sum, sizeof sum);
    }
    for (; x < n; ++x) out[x] = normalize_px<Nearest>(out[x], wsum[x], acc[x], win[x]);
}

// scale * sum / den + 0.5 of 8 lanes, saturated to bytes (NaN gives 0).
template <bool Nearest>
inline u8x8_native convert_x8(const uint16_t *sum, const uint16_t *den) {
    const float scale = Nearest ? FUSION_FINE_CONVERT : 4096.0f;
    const f32x8_native zero = {}, top = zero + 255.0f;
    const f32x8_native s = __builtin_convertvector(load_native<u16x8_native>(sum), f32x8_native) * scale;
    const f32x8_native d = __builtin_convertvector(load_native<u16x8_native>(den), f32x8_native);
    const f32x8_native v = s / d + 0.5f;
    const f32x8_native kept = v > 0.0f ? (v >= 255.0f ? top : v) : zero;
    return __builtin_convertvector(__builtin_convertvector(kept, i32x8_native), u8x8_native);
}

template <bool Nearest>
void convert_luma_row_x8(uint8_t *out, const uint16_t *sum, const uint16_t *den, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const u8x8_native r = convert_x8<Nearest>(sum + x, den + x);
        std::memcpy(out + x, &r, sizeof r);
    }
    for (; x < n; ++x) out[x] = convert_px<Nearest>(sum[x], den[x]);
}

template <bool Nearest>
void convert_chroma_row_x8(uint8_t *out, const uint16_t *u, const uint16_t *v, const uint16_t *den, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const u8x8_native cv = convert_x8<Nearest>(v + x, den + x), cu = convert_x8<Nearest>(u + x, den + x);
        uint8x8x2_t vu;
        std::memcpy(&vu.val[0], &cv, sizeof cv);
        std::memcpy(&vu.val[1], &cu, sizeof cu);
        vst2_u8(out + 2 * x, vu);
    }
    for (; x < n; ++x) {
        out[2 * x] = convert_px<Nearest>(v[x], den[x]);
        out[2 * x + 1] = convert_px<Nearest>(u[x], den[x]);
    }
}
#endif

// Rows of at most 64 bytes: a 16-bit lane gathers at most 8 samples a row,
// so 32 rows stay below 65536 before they are widened into 32 bits.
enum { BLOCK_ROWS_PER_WIDEN = 32 };

// Sum over the block of sample(v) for its bytes v; Sample maps 16 and 8 lanes.
template <typename Sample>
inline uint32_t block_total(const uint8_t *p, int stride, int w, int h, const Sample &sample) {
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y0 = 0; y0 < h; y0 += BLOCK_ROWS_PER_WIDEN) {
        const int y1 = y0 + BLOCK_ROWS_PER_WIDEN < h ? y0 + BLOCK_ROWS_PER_WIDEN : h;
        uint16x8_t s = vdupq_n_u16(0);
        for (int y = y0; y < y1; ++y) {
            const uint8_t *r = p + y * stride;
            int x = 0;
            for (; x + 16 <= w; x += 16) s = vpadalq_u8(s, sample(vld1q_u8(r + x)));
            if (x < w) s = vaddw_u8(s, sample(vld1_u8(r + x)));
        }
        acc = vpadalq_u16(acc, s);
    }
    return vaddvq_u32(acc);
}

struct sample_value {
    uint8x16_t operator()(uint8x16_t v) const { return v; }
    uint8x8_t operator()(uint8x8_t v) const { return v; }
};

struct sample_distance {
    uint8_t m;
    uint8x16_t operator()(uint8x16_t v) const { return vabdq_u8(v, vdupq_n_u8(m)); }
    uint8x8_t operator()(uint8x8_t v) const { return vabd_u8(v, vdup_n_u8(m)); }
};

uint32_t block_sum_neon(const uint8_t *p, int stride, int w, int h) {
    return block_total(p, stride, w, h, sample_value{});
}

uint32_t block_abs_dev_neon(const uint8_t *p, int stride, int w, int h, uint8_t m) {
    return block_total(p, stride, w, h, sample_distance{m});
}

#if defined(__SSE2__) && !MFNR_NEON_NATIVE
// On x86 (both copies of this file): psadbw adds the distances of 8 byte
// pairs into a 64-bit lane in one step, against zero for the sum and against
// m for the deviation, where the emulated pairwise additions take several.
inline uint32_t block_sad_x86(const uint8_t *p, int stride, int w, int h, uint8_t m) {
    const __m128i mv = _mm_set1_epi8(char(m));
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < h; ++y) {
        const uint8_t *r = p + y * stride;
        int x = 0;
        for (; x + 16 <= w; x += 16)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r + x)), mv));
        if (x < w)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + x)),
                                                  _mm_loadl_epi64(&mv)));
    }
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc))));
}

uint32_t block_sum_x86(const uint8_t *p, int stride, int w, int h) { return block_sad_x86(p, stride, w, h, 0); }

uint32_t block_abs_dev_x86(const uint8_t *p, int stride, int w, int h, uint8_t m) {
    return block_sad_x86(p, stride, w, h, m);
}
#endif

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

#if defined(__AVX2__)
// The AVX2 copy: 32 columns a step, then 8 as in the NEON form.
void row_extremes_x32(const uint8_t *const *rows, int n, uint8_t *lo, uint8_t *hi, int w) {
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[0] + x)), b = a;
        for (int j = 1; j < n; ++j) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[j] + x));
            a = _mm256_min_epu8(a, v);
            b = _mm256_max_epu8(b, v);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo + x), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi + x), b);
    }
    for (; x < w; x += 8) {
        uint8x8_t a = vld1_u8(rows[0] + x), b = a;
        for (int j = 1; j < n; ++j) {
            const uint8x8_t v = vld1_u8(rows[j] + x);
            a = vmin_u8(a, v);
            b = vmax_u8(b, v);
        }
        vst1_u8(lo + x, a);
        vst1_u8(hi + x, b);
    }
}
#endif

// Sixteen pixels a step, branch-free: the lanes that are no outliers
// subtract and count zero. Columns are 8-bit lane numbers (w <= 64).
int outlier_row_neon(const uint8_t *ref, const uint8_t *lo, const uint8_t *hi, const uint8_t *reject,
                     const uint8_t *busy, uint16_t *wsum, int32_t *acc, uint8_t *cmax, uint8_t *cmin, int w, int skip0,
                     int skip1) {
    static const uint8_t lane_index[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8x16_t lanes = vld1q_u8(lane_index);
    const uint8x16_t s0 = vdupq_n_u8(uint8_t(skip0 < 0 ? 0 : (skip0 > 255 ? 255 : skip0)));
    const uint8x16_t s1 = vdupq_n_u8(uint8_t(skip1 < 0 ? 0 : (skip1 > 255 ? 255 : skip1)));
    uint8x16_t counted = vdupq_n_u8(0);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint8x16_t l = vld1q_u8(lo + x), h = vld1q_u8(hi + x), p = vld1q_u8(ref + x);
        const uint8x16_t active = vcgeq_u8(vsubq_u8(h, l), vdupq_n_u8(FUSION_OUTLIER_MIN_SPREAD));
        const uint8x16_t at_hi = vandq_u8(vceqq_u8(p, h), active), at_lo = vandq_u8(vceqq_u8(p, l), active);
        // Each half-resolution value covers two columns.
        const uint8x8_t r8 = vld1_u8(reject + x / 2), b8 = vld1_u8(busy + x / 2);
        const uint8x16_t r = vzip1q_u8(vcombine_u8(r8, r8), vcombine_u8(r8, r8));
        const uint8x16_t b = vzip1q_u8(vcombine_u8(b8, b8), vcombine_u8(b8, b8));
        const uint8x16_t R = vandq_u8(r, vorrq_u8(at_hi, at_lo));
        vst1q_u16(wsum + x, vsubq_u16(vld1q_u16(wsum + x), widen_lo_u8(R)));
        vst1q_u16(wsum + x + 8, vsubq_u16(vld1q_u16(wsum + x + 8), widen_hi_u8(R)));
        const uint16x8_t prod[2] = {vmulq_u16(widen_lo_u8(R), widen_lo_u8(p)),
                                    vmulq_u16(widen_hi_u8(R), widen_hi_u8(p))};
        for (int k = 0; k < 2; ++k) {
            int32_t *a = acc + x + 8 * k;
            const uint32x4_t a0 = vreinterpretq_u32_s32(vld1q_s32(a)), a1 = vreinterpretq_u32_s32(vld1q_s32(a + 4));
            vst1q_s32(a, vreinterpretq_s32_u32(vsubq_u32(a0, widen_lo_u16(prod[k]))));
            vst1q_s32(a + 4, vreinterpretq_s32_u32(vsubq_u32(a1, widen_hi_u16(prod[k]))));
        }
        if (cmax) {  // a set mask is -1: subtracting it counts one
            vst1q_u8(cmax + x, vsubq_u8(vld1q_u8(cmax + x), at_hi));
            vst1q_u8(cmin + x, vsubq_u8(vld1q_u8(cmin + x), at_lo));
        }
        const uint8x16_t col = vaddq_u8(lanes, vdupq_n_u8(uint8_t(x)));
        // An empty skip range (skip1 <= skip0) leaves every column outside.
        const uint8x16_t outside = vorrq_u8(vcltq_u8(col, s0), vcgeq_u8(col, s1));
        counted = vsubq_u8(counted, vandq_u8(vandq_u8(active, vtstq_u8(b, b)), outside));
    }
    int count = int(vaddlvq_u8(counted));
    for (; x < w; ++x) count += fusion_outlier_px(ref, lo, hi, reject, busy, wsum, acc, cmax, cmin, x, skip0, skip1);
    return count;
}

#if defined(__AVX2__)
// Unsigned a >= b in every byte lane.
inline __m256i cmpge_u8_x32(__m256i a, __m256i b) { return _mm256_cmpeq_epi8(_mm256_max_epu8(a, b), a); }

// The AVX2 copy of outlier_row_neon: 32 columns per step; the half-resolution
// values doubled by a 16-bit multiply by 0x0101.
int outlier_row_x32(const uint8_t *ref, const uint8_t *lo, const uint8_t *hi, const uint8_t *reject,
                    const uint8_t *busy, uint16_t *wsum, int32_t *acc, uint8_t *cmax, uint8_t *cmin, int w, int skip0,
                    int skip1) {
    const __m256i lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i s0 = _mm256_set1_epi8(char(uint8_t(skip0 < 0 ? 0 : (skip0 > 255 ? 255 : skip0))));
    const __m256i s1 = _mm256_set1_epi8(char(uint8_t(skip1 < 0 ? 0 : (skip1 > 255 ? 255 : skip1))));
    const __m256i spread = _mm256_set1_epi8(char(FUSION_OUTLIER_MIN_SPREAD));
    const __m256i twice = _mm256_set1_epi16(0x0101);
    __m256i counted = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lo + x));
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(hi + x));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ref + x));
        const __m256i active = cmpge_u8_x32(_mm256_sub_epi8(h, l), spread);
        const __m256i at_hi = _mm256_and_si256(_mm256_cmpeq_epi8(p, h), active);
        const __m256i at_lo = _mm256_and_si256(_mm256_cmpeq_epi8(p, l), active);
        const __m256i r = _mm256_mullo_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(reject + x / 2))), twice);
        const __m256i b = _mm256_mullo_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(busy + x / 2))), twice);
        const __m256i R = _mm256_and_si256(r, _mm256_or_si256(at_hi, at_lo));
        const __m256i R_lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(R)),
                      R_hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(R, 1));
        __m256i *ws = reinterpret_cast<__m256i *>(wsum + x);
        _mm256_storeu_si256(ws, _mm256_sub_epi16(_mm256_loadu_si256(ws), R_lo));
        _mm256_storeu_si256(ws + 1, _mm256_sub_epi16(_mm256_loadu_si256(ws + 1), R_hi));
        const __m256i prod[2] = {_mm256_mullo_epi16(R_lo, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(p))),
                                 _mm256_mullo_epi16(R_hi, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)))};
        __m256i *ac = reinterpret_cast<__m256i *>(acc + x);
        for (int k = 0; k < 2; ++k) {
            _mm256_storeu_si256(ac + 2 * k, _mm256_sub_epi32(_mm256_loadu_si256(ac + 2 * k),
                                                             _mm256_cvtepu16_epi32(_mm256_castsi256_si128(prod[k]))));
            _mm256_storeu_si256(ac + 2 * k + 1,
                                _mm256_sub_epi32(_mm256_loadu_si256(ac + 2 * k + 1),
                                                 _mm256_cvtepu16_epi32(_mm256_extracti128_si256(prod[k], 1))));
        }
        if (cmax) {  // a set mask is -1: subtracting it counts one
            __m256i *mx = reinterpret_cast<__m256i *>(cmax + x), *mn = reinterpret_cast<__m256i *>(cmin + x);
            _mm256_storeu_si256(mx, _mm256_sub_epi8(_mm256_loadu_si256(mx), at_hi));
            _mm256_storeu_si256(mn, _mm256_sub_epi8(_mm256_loadu_si256(mn), at_lo));
        }
        const __m256i col = _mm256_add_epi8(lanes, _mm256_set1_epi8(char(uint8_t(x))));
        // An empty skip range (skip1 <= skip0) leaves every column outside.
        const __m256i outside = _mm256_or_si256(_mm256_andnot_si256(cmpge_u8_x32(col, s0), _mm256_set1_epi8(-1)),
                                                cmpge_u8_x32(col, s1));
        const __m256i marked = _mm256_andnot_si256(_mm256_cmpeq_epi8(b, _mm256_setzero_si256()), active);
        counted = _mm256_sub_epi8(counted, _mm256_and_si256(marked, outside));
    }
    // Per lane at most w / 32 counts: the byte sums cannot wrap.
    const __m256i sums = _mm256_sad_epu8(counted, _mm256_setzero_si256());
    int count = _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) + _mm256_extract_epi64(sums, 2) +
                _mm256_extract_epi64(sums, 3);
    for (; x < w; ++x) count += fusion_outlier_px(ref, lo, hi, reject, busy, wsum, acc, cmax, cmin, x, skip0, skip1);
    return count;
}
#endif

// (j / divisor) >> 2 is j / (4 divisor): for j <= FUSION_DIFF_MAX and 4 divisor
// <= 28, the product with ceil(2^16 / (4 divisor)) shifted down by 16 gives it
// exactly (the checker tries every value).
inline uint16_t diff_step_magic(int divisor) { return uint16_t((65536 + 4 * divisor - 1) / (4 * divisor)); }

inline uint8x8_t diff_steps8(const uint16_t *dsum, uint16x4_t magic) {
    const uint16x8_t j = vminq_u16(vld1q_u16(dsum), vdupq_n_u16(FUSION_DIFF_MAX));
    const uint16x4_t q_lo = vshrn_n_u32(vmull_u16(vget_low_u16(j), magic), 16);
    const uint16x4_t q_hi = vshrn_n_u32(vmull_u16(vget_high_u16(j), magic), 16);
    return vmovn_u16(vcombine_u16(q_lo, q_hi));  // the 8-bit wrap of the map
}

void diff_map_add_neon(uint8_t *dm, int stride, const uint16_t *dsum, int w, int h, int divisor) {
    const uint16x4_t magic = vdup_n_u16(diff_step_magic(divisor));
    for (int y = 0; y < h; ++y) {
        uint8_t *row = dm + y * stride;
        for (int x = 0; x < w; x += 8)
            vst1_u8(row + x, vadd_u8(vld1_u8(row + x), diff_steps8(dsum + y * w + x, magic)));
    }
}

// The busy marks of eight box sums, as 0 or 1.
inline uint8x8_t busy_marks8(const uint16_t *box) {
    const uint16x8_t over = vcgtq_u16(vld1q_u16(box), vdupq_n_u16(FUSION_MISALIGNED_BOX_SUM));
    return vmovn_u16(vshrq_n_u16(over, 15));
}

// NEON has no gather: the table lookups stay scalar.
void outlier_weights_neon(const uint16_t *box, const uint8_t *table, uint8_t *reject, uint8_t *busy, int n) {
    for (int i = 0; i < n; i += 8) {
        vst1_u8(busy + i, busy_marks8(box + i));
        for (int k = i; k < i + 8; ++k)
            reject[k] = table[box[k] < FUSION_OUTLIER_INDEX_MAX ? box[k] : int(FUSION_OUTLIER_INDEX_MAX)];
    }
}

// Eight pixels a step in 16-bit lanes: knee, gain and inc are 8-bit, so
// R * inc + 128 and R * g + 128 stay below 2^16, and the product of the two
// shifted terms wraps as the rule's mask does. 32767 - wsum read as signed is
// 0x7FFF - wsum modulo 2^16.
void reinforce_row_neon(const uint8_t *knee, const uint8_t *gain, const uint8_t *ref, uint8_t inc, uint16_t *wsum,
                        int32_t *acc, int w) {
    const uint16x8_t inc16 = vdupq_n_u16(inc), half = vdupq_n_u16(128), top = vdupq_n_u16(0x7FFF);
    for (int x = 0; x < w; x += 8) {
        uint32_t g4;
        std::memcpy(&g4, gain + x / 2, sizeof g4);  // four half-resolution gains cover eight columns
        const uint8x8_t g8 = vreinterpret_u8_u32(vdup_n_u32(g4));
        const uint16x8_t g = vmovl_u8(vzip1_u8(g8, g8));
        const uint16x8_t R = vmovl_u8(vld1_u8(knee + x));
        const uint16x8_t a = vshrq_n_u16(vaddq_u16(vmulq_u16(R, inc16), half), 8);
        const uint16x8_t b = vshrq_n_u16(vaddq_u16(vmulq_u16(R, g), half), 8);
        const uint16x8_t ws = vld1q_u16(wsum + x);
        const uint16x8_t d = vminq_u16(vmulq_u16(a, b), vsubq_u16(top, ws));
        vst1q_u16(wsum + x, vaddq_u16(ws, d));
        const uint16x8_t p = vmovl_u8(vld1_u8(ref + x));
        const uint32x4_t a0 = vreinterpretq_u32_s32(vld1q_s32(acc + x));
        const uint32x4_t a1 = vreinterpretq_u32_s32(vld1q_s32(acc + x + 4));
        vst1q_s32(acc + x, vreinterpretq_s32_u32(vaddq_u32(a0, vmull_u16(vget_low_u16(d), vget_low_u16(p)))));
        vst1q_s32(acc + x + 4, vreinterpretq_s32_u32(vaddq_u32(a1, vmull_u16(vget_high_u16(d), vget_high_u16(p)))));
    }
}

// Each row extended by its two mirrored columns at either edge, then five
// shifted 8-lane loads summed; the columns the same way over five rows.
void box_sums_neon(const uint16_t *a, uint16_t *row_sums, uint16_t *b, int n) {
    uint16_t ext[64 + 4];  // n up to 64
    for (int v = 0; v < n; ++v) {
        const uint16_t *in = a + v * n;
        ext[0] = in[2];
        ext[1] = in[1];
        std::memcpy(ext + 2, in, size_t(n) * sizeof(uint16_t));
        ext[n + 2] = in[n - 2];
        ext[n + 3] = in[n - 3];
        for (int u = 0; u < n; u += 8) {
            const uint16x8_t s = vaddq_u16(vaddq_u16(vld1q_u16(ext + u), vld1q_u16(ext + u + 1)),
                                           vaddq_u16(vaddq_u16(vld1q_u16(ext + u + 2), vld1q_u16(ext + u + 3)),
                                                     vld1q_u16(ext + u + 4)));
            vst1q_u16(row_sums + v * n + u, s);
        }
    }
    for (int v = 0; v < n; ++v) {
        const uint16_t *r[5];
        for (int d = -2; d <= 2; ++d) r[d + 2] = row_sums + mirror_index(v + d, n) * n;
        for (int u = 0; u < n; u += 8) {
            const uint16x8_t s = vaddq_u16(vaddq_u16(vld1q_u16(r[0] + u), vld1q_u16(r[1] + u)),
                                           vaddq_u16(vaddq_u16(vld1q_u16(r[2] + u), vld1q_u16(r[3] + u)),
                                                     vld1q_u16(r[4] + u)));
            vst1q_u16(b + v * n + u, s);
        }
    }
}

// NEON has no gather: the lookups stay scalar, and stop at the zero tail.
void falloff_table_neon(const uint8_t *falloff, int live_end, int32_t scale, int32_t step, int shift, uint8_t *w) {
    const int live = fusion_falloff_live_entries(live_end, step);
    for (int d = 0; d < live; ++d) w[d] = fusion_falloff_entry(falloff, scale, step, shift, d);
    if (live < 256) std::memset(w + live, 0, size_t(256 - live));
}

#if defined(__AVX2__)
// The AVX2 copy of falloff_table_neon: eight entries a step by a gather of
// 32-bit reads at byte offsets, each at most 1020 and shifted down to its byte,
// so that no read passes the table's end.
void falloff_table_x8(const uint8_t *falloff, int live_end, int32_t scale, int32_t step, int shift, uint8_t *w) {
    const int live = fusion_falloff_live_entries(live_end, step);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), last = _mm256_set1_epi32(1023);
    const __m256i top = _mm256_set1_epi32(1020), low_byte = _mm256_set1_epi32(0xFF);
    const __m256i steps = _mm256_set1_epi32(step), factor = _mm256_set1_epi32(scale);
    const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    int d = 0;
    for (; d < live; d += 8) {
        const __m256i entry = _mm256_add_epi32(lanes, _mm256_set1_epi32(d));
        const __m256i index = _mm256_min_epi32(_mm256_mullo_epi32(entry, steps), last);
        const __m256i at = _mm256_min_epi32(index, top);
        const __m256i bits = _mm256_slli_epi32(_mm256_sub_epi32(index, at), 3);
        const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int *>(falloff), at, 1);
        const __m256i f = _mm256_and_si256(_mm256_srlv_epi32(word, bits), low_byte);
        const __m256i v = _mm256_srl_epi32(_mm256_add_epi32(_mm256_mullo_epi32(f, factor), round), count);
        const __m256i v8 = _mm256_and_si256(v, low_byte);  // the rule's 8-bit result
        const __m128i v16 = _mm_packus_epi32(_mm256_castsi256_si128(v8), _mm256_extracti128_si256(v8, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(w + d), _mm_packus_epi16(v16, v16));
    }
    // Whole steps past the live entries read the zero tail or its last entry
    // and match the rule; the rest is 0.
    if (d < 256) std::memset(w + d, 0, size_t(256 - d));
}

// The AVX2 copy of diff_map_add_neon: sixteen values a step by the unsigned
// high product, then eight as in the NEON form.
void diff_map_add_x16(uint8_t *dm, int stride, const uint16_t *dsum, int w, int h, int divisor) {
    const uint16_t m = diff_step_magic(divisor);
    const __m256i magic = _mm256_set1_epi16(short(m)), cap = _mm256_set1_epi16(FUSION_DIFF_MAX);
    const __m256i low_byte = _mm256_set1_epi16(0xFF);
    const uint16x4_t magic4 = vdup_n_u16(m);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = dm + y * stride;
        const uint16_t *in = dsum + y * w;
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            const __m256i j = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x)), cap);
            const __m256i q = _mm256_and_si256(_mm256_mulhi_epu16(j, magic), low_byte);  // the 8-bit wrap
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
            __m128i *out = reinterpret_cast<__m128i *>(row + x);
            _mm_storeu_si128(out, _mm_add_epi8(_mm_loadu_si128(out), _mm256_castsi256_si128(packed)));
        }
        for (; x < w; x += 8) vst1_u8(row + x, vadd_u8(vld1_u8(row + x), diff_steps8(in + x, magic4)));
    }
}

// The AVX2 copy of outlier_weights_neon: the lookups by a gather of eight
// 32-bit reads at byte offsets (the table's last index + 3 is readable).
void outlier_weights_x8(const uint16_t *box, const uint8_t *table, uint8_t *reject, uint8_t *busy, int n) {
    const __m256i top = _mm256_set1_epi32(FUSION_OUTLIER_INDEX_MAX), low_byte = _mm256_set1_epi32(0xFF);
    const __m128i above = _mm_set1_epi16(FUSION_MISALIGNED_BOX_SUM + 1), one = _mm_set1_epi16(1);
    for (int i = 0; i < n; i += 8) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(box + i));
        const __m256i index = _mm256_min_epi32(_mm256_cvtepu16_epi32(b), top);
        const __m256i r =
            _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int *>(table), index, 1), low_byte);
        const __m128i r16 = _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(reject + i), _mm_packus_epi16(r16, r16));
        // box > 1524 where max(box, 1525) is box (unsigned lanes).
        const __m128i over = _mm_and_si128(_mm_cmpeq_epi16(_mm_max_epu16(b, above), b), one);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(busy + i), _mm_packus_epi16(over, over));
    }
}
#endif

}  // namespace

void fusion_dsp_init_neon(fusion_dsp *dsp) {
    dsp->half_weights = half_weights_neon;
    dsp->half_weights_detail = half_weights_detail_neon;
    dsp->luma_accumulate = luma_accumulate_neon;
    dsp->luma_accumulate_frames = luma_accumulate_frames_neon;
    dsp->chroma_accumulate = chroma_accumulate_neon;
    dsp->chroma_accumulate_frames = chroma_accumulate_frames_neon;
    dsp->normalize_row = normalize_row_neon<false>;
    dsp->convert_luma_row = convert_luma_row_neon<false>;
    dsp->convert_chroma_row = convert_chroma_row_neon<false>;
    dsp->block_sum = block_sum_neon;
    dsp->block_abs_dev = block_abs_dev_neon;
    dsp->row_extremes = row_extremes_neon;
    dsp->outlier_row = outlier_row_neon;
    dsp->diff_map_add = diff_map_add_neon;
    dsp->outlier_weights = outlier_weights_neon;
    dsp->reinforce_row = reinforce_row_neon;
    dsp->falloff_table = falloff_table_neon;
    dsp->box_sums = box_sums_neon;
    dsp->normalize_row_nearest = normalize_row_neon<true>;
    dsp->convert_luma_row_nearest = convert_luma_row_neon<true>;
    dsp->convert_chroma_row_nearest = convert_chroma_row_neon<true>;
#if defined(__SSE2__) && !MFNR_NEON_NATIVE
    dsp->block_sum = block_sum_x86;
    dsp->block_abs_dev = block_abs_dev_x86;
#endif
#if defined(__AVX2__)
    dsp->luma_accumulate_frames = luma_accumulate_frames_x16;
    dsp->chroma_accumulate_frames = chroma_accumulate_frames_x32;
    dsp->row_extremes = row_extremes_x32;
    dsp->outlier_row = outlier_row_x32;
    dsp->diff_map_add = diff_map_add_x16;
    dsp->outlier_weights = outlier_weights_x8;
    dsp->falloff_table = falloff_table_x8;
    dsp->normalize_row = normalize_row_x8<false>;
    dsp->convert_luma_row = convert_luma_row_x8<false>;
    dsp->convert_chroma_row = convert_chroma_row_x8<false>;
    dsp->normalize_row_nearest = normalize_row_x8<true>;
    dsp->convert_luma_row_nearest = convert_luma_row_x8<true>;
    dsp->convert_chroma_row_nearest = convert_chroma_row_x8<true>;
#endif
}
