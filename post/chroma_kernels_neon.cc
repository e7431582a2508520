#include "platform/simd.h"
#include "platform/simd_div.h"
#include "post/chroma_dsp.h"
#include "post/chroma_pixels.h"

namespace {

// floor((s + w / 2) / w) for 16 lanes. Exact in single precision: w < 2^16 and
// s + w / 2 < 2^24 are exact, and a quotient k - e with e >= 1 / w never
// rounds up to k (half an ulp below 256 is 2^-17).
inline uint8x16_t means16(const uint32x4_t s[4], uint16x8_t w_lo, uint16x8_t w_hi) {
    const uint32x4_t w[4] = {vmovl_u16(vget_low_u16(w_lo)), vmovl_u16(vget_high_u16(w_lo)),
                             vmovl_u16(vget_low_u16(w_hi)), vmovl_u16(vget_high_u16(w_hi))};
    uint16x4_t q[4];
    for (int k = 0; k < 4; ++k) {
        const uint32x4_t num = vaddq_u32(s[k], vshrq_n_u32(w[k], 1));
        q[k] = vmovn_u32(vcvtq_u32_f32(div_f32x4(vcvtq_f32_u32(num), vcvtq_f32_u32(w[k]))));
    }
    return vcombine_u8(vmovn_u16(vcombine_u16(q[0], q[1])), vmovn_u16(vcombine_u16(q[2], q[3])));
}

inline void accumulate(uint32x4_t acc[4], uint16x8_t w_lo, uint16x8_t w_hi, uint8x16_t value) {
    const uint16x8_t v_lo = vmovl_u8(vget_low_u8(value)), v_hi = vmovl_u8(vget_high_u8(value));
    acc[0] = vmlal_u16(acc[0], vget_low_u16(w_lo), vget_low_u16(v_lo));
    acc[1] = vmlal_u16(acc[1], vget_high_u16(w_lo), vget_high_u16(v_lo));
    acc[2] = vmlal_u16(acc[2], vget_low_u16(w_hi), vget_low_u16(v_hi));
    acc[3] = vmlal_u16(acc[3], vget_high_u16(w_hi), vget_high_u16(v_hi));
}

// d >> S for a shift known at compile time: a variable vector shift of bytes
// has no x86 form, so through SIMDe it went lane by lane.
template <int S>
inline uint8x16_t shift_right(uint8x16_t d) {
    if constexpr (S == 0)
        return d;
    else
        return vshrq_n_u8(d, S);
}

// Table look-ups of 16 lanes. Where the vector unit has byte shuffles (Arm,
// and x86 from SSSE3: the AVX2 copy) a 64-entry look-up is four of them.
// The x86-64 baseline (SSE2) has none, and SIMDe would look up lane by lane,
// so there each lane's entry is picked by comparing the index with every
// entry that is not 0 (a table's entries fall to 0 past a few sigmas).
#if MFNR_NEON_NATIVE || defined(__SSSE3__)
#define MFNR_CHROMA_SHUFFLE_LOOKUP 1
#else
#define MFNR_CHROMA_SHUFFLE_LOOKUP 0
#endif

#if MFNR_CHROMA_SHUFFLE_LOOKUP
inline uint8x16x4_t load_weights(const uint8_t *t) {
    uint8x16x4_t r;
    r.val[0] = vld1q_u8(t);
    r.val[1] = vld1q_u8(t + 16);
    r.val[2] = vld1q_u8(t + 32);
    r.val[3] = vld1q_u8(t + 48);
    return r;
}

struct weight_lookup {
    uint8x16x4_t table;
    explicit weight_lookup(const uint8_t *t) : table(load_weights(t)) {}
    uint8x16_t operator()(uint8x16_t index) const { return vqtbl4q_u8(table, index); }
};
#else
// Entries past the last non-zero one count 0, which is what they hold.
inline int live_entries(const uint8_t *t) {
    int n = CHROMA_WEIGHT_ENTRIES;
    while (n > 0 && t[n - 1] == 0) --n;
    return n;
}

struct weight_lookup {
    uint8_t value[CHROMA_WEIGHT_ENTRIES];
    int n;
    explicit weight_lookup(const uint8_t *t) : n(live_entries(t)) {
        for (int k = 0; k < n; ++k) value[k] = t[k];
    }
    uint8x16_t operator()(uint8x16_t index) const {
        uint8x16_t r = vdupq_n_u8(0), key = vdupq_n_u8(0);
        const uint8x16_t one = vdupq_n_u8(1);
        for (int k = 0; k < n; ++k) {
            r = vorrq_u8(r, vandq_u8(vceqq_u8(index, key), vdupq_n_u8(value[k])));
            key = vaddq_u8(key, one);
        }
        return r;
    }
};
#endif

template <int LS, int CS>
void denoise_row_shifts(const uint8_t *const *guide, const uint8_t *const *chroma, uint8_t *out, int x0, int x1,
                        const chroma_denoise_tables *t) {
    const int R = CHROMA_DENOISE_RADIUS;
    const weight_lookup luma_w(t->luma_weight), chroma_w(t->chroma_weight);
    const uint8x16_t last = vdupq_n_u8(CHROMA_WEIGHT_ENTRIES - 1);
    int x = x0;
    for (; x + 16 <= x1; x += 16) {
        const uint8x16_t gc = vld1q_u8(guide[R] + x + R);
        const uint8x16x2_t cc = vld2q_u8(chroma[R] + 2 * (x + R));
        uint16x8_t sum_w_lo = vdupq_n_u16(0), sum_w_hi = vdupq_n_u16(0);
        uint32x4_t sum_v[4], sum_u[4];
        for (int k = 0; k < 4; ++k) sum_v[k] = sum_u[k] = vdupq_n_u32(0);
        for (int dy = 0; dy < CHROMA_DENOISE_TAPS; ++dy)
            for (int dx = 0; dx < CHROMA_DENOISE_TAPS; ++dx) {
                const uint8x16_t g = vld1q_u8(guide[dy] + x + dx);
                const uint8x16x2_t c = vld2q_u8(chroma[dy] + 2 * (x + dx));
                const uint8x16_t gi = vminq_u8(shift_right<LS>(vabdq_u8(g, gc)), last);
                const uint8x16_t dc = vqaddq_u8(vabdq_u8(c.val[0], cc.val[0]), vabdq_u8(c.val[1], cc.val[1]));
                const uint8x16_t ci = vminq_u8(shift_right<CS>(dc), last);
                const uint8x16_t lw = luma_w(gi), cw = chroma_w(ci);
                // (lw * cw + 128) >> 8, at most 254, times the spatial weight.
                const uint8x8_t r_lo = vrshrn_n_u16(vmull_u8(vget_low_u8(lw), vget_low_u8(cw)), 8);
                const uint8x8_t r_hi = vrshrn_n_u16(vmull_u8(vget_high_u8(lw), vget_high_u8(cw)), 8);
                const uint8x8_t s = vdup_n_u8(t->spatial[dy][dx]);
                const uint16x8_t w_lo = vmull_u8(r_lo, s), w_hi = vmull_u8(r_hi, s);
                sum_w_lo = vaddq_u16(sum_w_lo, w_lo);
                sum_w_hi = vaddq_u16(sum_w_hi, w_hi);
                accumulate(sum_v, w_lo, w_hi, c.val[0]);
                accumulate(sum_u, w_lo, w_hi, c.val[1]);
            }
        uint8x16x2_t pairs;
        pairs.val[0] = means16(sum_v, sum_w_lo, sum_w_hi);
        pairs.val[1] = means16(sum_u, sum_w_lo, sum_w_hi);
        vst2q_u8(out + 2 * x, pairs);
    }
    for (; x < x1; ++x) chroma_denoise_pair(guide, chroma, x, t, out + 2 * x);
}

using denoise_row_fn = void (*)(const uint8_t *const *, const uint8_t *const *, uint8_t *, int, int,
                                const chroma_denoise_tables *);

// The tables' shifts are 0..2; any other pair takes the rule column by column,
// and so do wide tables where the look-up compares.
void denoise_row_neon(const uint8_t *const *guide, const uint8_t *const *chroma, uint8_t *out, int x0, int x1,
                      const chroma_denoise_tables *t) {
    static const denoise_row_fn rows[3][3] = {
        {denoise_row_shifts<0, 0>, denoise_row_shifts<0, 1>, denoise_row_shifts<0, 2>},
        {denoise_row_shifts<1, 0>, denoise_row_shifts<1, 1>, denoise_row_shifts<1, 2>},
        {denoise_row_shifts<2, 0>, denoise_row_shifts<2, 1>, denoise_row_shifts<2, 2>}};
#if MFNR_CHROMA_SHUFFLE_LOOKUP
    const bool by_columns = false;
#else
    // Past about 36 live entries in all, the comparisons cost more than the C
    // rule does (measured: 14 entries 0.65 times its time, 43 entries 1.08 times).
    const bool by_columns = live_entries(t->luma_weight) + live_entries(t->chroma_weight) > 32;
#endif
    if (by_columns || t->luma_shift > 2 || t->chroma_shift > 2) {
        for (int x = x0; x < x1; ++x) chroma_denoise_pair(guide, chroma, x, t, out + 2 * x);
        return;
    }
    rows[t->luma_shift][t->chroma_shift](guide, chroma, out, x0, x1, t);
}

}  // namespace

void chroma_dsp_init_neon(chroma_dsp *d) { d->denoise_row = denoise_row_neon; }
