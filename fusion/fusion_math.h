// Scalar steps shared by the C and NEON kernels (the NEON forms use them for
// their tails), so both give the same bytes.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/numeric.h"

// Float to unsigned 32 bits, truncating: NaN and negatives give 0, values
// beyond the range saturate (the vector conversion behaves the same way).
static inline uint32_t fusion_f2u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return UINT32_MAX;
    return uint32_t(v);
}

// One tile pixel into the band accumulator: the weighted mean, windowed (Q12)
// and rounded; the 32-bit product and the 16-bit sum wrap as intended.
static inline uint16_t fusion_normalize_px(uint16_t out, uint16_t wsum, int32_t acc, uint16_t win) {
    float w = float(int16_t(wsum));
    uint32_t q = fusion_f2u32(float(acc) / w);
    return uint16_t(out + uint16_t((q * uint32_t(win) + 2048u) >> 12));
}

// Band sum over window sum, back to 8 bits: 4096 * sum / den, rounded half up.
static inline uint8_t fusion_convert_px(uint16_t sum, uint16_t den) {
    float v = 4096.0f * float(sum) / float(den) + 0.5f;
    return clamp_u8(sat_f2i32(v));
}

// Samples whose frames spread less than this are never outliers.
enum { FUSION_OUTLIER_MIN_SPREAD = 5 };

enum {
    FUSION_DIFF_MAX = 1785,             // 7 x 255, the largest difference sum
    FUSION_OUTLIER_INDEX_MAX = 9575,    // the last row of the outlier table (383 x 25)
    FUSION_MISALIGNED_BOX_SUM = 1524,   // box sums above this mark a sample as misaligned
};

// The difference-map step of one value: (min(d, FUSION_DIFF_MAX) / divisor) >> 2.
static inline uint8_t fusion_diff_step(uint16_t d, int divisor) {
    const int j = d < FUSION_DIFF_MAX ? int(d) : int(FUSION_DIFF_MAX);
    return uint8_t((j / divisor) >> 2);
}

// Entry d of a frame's weight table (fusion_dsp.h, falloff_table).
static inline uint8_t fusion_falloff_entry(const uint8_t *falloff, int32_t scale, int32_t step, int shift, int d) {
    const int32_t i = d * step < 1023 ? d * step : 1023;
    return uint8_t((scale * falloff[i] + (1 << (shift - 1))) >> shift);
}

// How many leading entries of a weight table read the falloff before its zero
// tail (from live_end on; 1024 or more: none): the rest are 0.
static inline int fusion_falloff_live_entries(int live_end, int32_t step) {
    if (live_end >= 1024) return 256;
    if (step == 0) return live_end > 0 ? 256 : 0;
    const int n = (live_end + step - 1) / step;
    return n < 256 ? n : 256;
}

// One pixel of the ring reinforcement (fusion_dsp.h, reinforce_row). The
// normaliser reads the weight sum as signed 16-bit: the added weight stops at
// 32767 so the pixel stays a weighted mean.
static inline void fusion_reinforce_px(uint8_t knee, uint8_t gain, uint8_t ref, uint8_t inc, uint16_t *wsum,
                                       int32_t *acc) {
    const int32_t R = knee;
    const int32_t delta = (((R * inc + 128) >> 8) * ((R * gain + 128) >> 8)) & 0xFFFF;
    const int32_t room = 32767 - int32_t(int16_t(*wsum));  // 0 .. 65535
    const int32_t d = delta < room ? delta : room;
    *wsum = uint16_t(*wsum + d);
    *acc += d * ref;
}

// One pixel of the outlier rejection (fusion_dsp.h, outlier_row): returns 1
// when the pixel counts towards the tile's misalignment.
static inline int fusion_outlier_px(const uint8_t *ref, const uint8_t *lo, const uint8_t *hi, const uint8_t *reject,
                                    const uint8_t *busy, uint16_t *wsum, int32_t *acc, uint8_t *cmax, uint8_t *cmin,
                                    int x, int skip0, int skip1) {
    const int l = lo[x], h = hi[x];
    if (h < l + FUSION_OUTLIER_MIN_SPREAD) return 0;
    const int p0 = ref[x];
    if (p0 == h || p0 == l) {
        const int R = reject[x / 2];
        wsum[x] = uint16_t(wsum[x] - R);
        acc[x] -= R * p0;
        if (cmax) {
            uint8_t *c = p0 == h ? cmax : cmin;
            c[x] = uint8_t(c[x] + 1);
        }
    }
    return busy[x / 2] != 0 && (x < skip0 || x >= skip1) ? 1 : 0;
}

// Fractional bits of the band accumulators on the round-to-nearest path. A
// pixel covered by k tiles collects k rounded terms, off by k / 2 units in
// all, against a window sum of at least 32 k (x 32 in 2-D): far below half a
// level. Up to nine tiles overlap where the last row or column of tiles is
// shifted, which takes the window sum to about 21300, so 255 levels with 5
// fractional bits (255 x 32 x 21300 / 4096) still fit 16 bits; 6 would not.
enum { FUSION_FINE_BITS = 5 };
constexpr float FUSION_FINE_SCALE = float(1 << FUSION_FINE_BITS);
constexpr float FUSION_FINE_CONVERT = 4096.0f / FUSION_FINE_SCALE;

// The normaliser with the weighted mean rounded to nearest at 1/32 level.
static inline uint16_t fusion_normalize_px_nearest(uint16_t out, uint16_t wsum, int32_t acc, uint16_t win) {
    float w = float(int16_t(wsum));
    uint32_t q = fusion_f2u32(float(acc) * FUSION_FINE_SCALE / w + 0.5f);
    return uint16_t(out + uint16_t((q * uint32_t(win) + 2048u) >> 12));
}

// The conversion of band sums that carry FUSION_FINE_BITS fractional bits.
static inline uint8_t fusion_convert_px_nearest(uint16_t sum, uint16_t den) {
    float v = FUSION_FINE_CONVERT * float(sum) / float(den) + 0.5f;
    return clamp_u8(sat_f2i32(v));
}

// The largest gain of the full-resolution agreement test (16 in Q8).
enum { FUSION_DETAIL_GAIN_MAX = 4096 };
// The largest fine difference (x 4) of a 2 x 2 block: a floor at it turns the test off.
enum { FUSION_DETAIL_FLOOR_MAX = 6120 };

// The full-resolution agreement term of half sample (v, u) (fusion_dsp.h,
// half_weights_detail): the four differences of the 2 x 2 pixels it covers,
// less their mean, in absolute sum (x 4, at most 6120), less floor (what the
// noise alone gives), scaled by gain / 1024 and rounded, at most 255. A fine pattern whose 2 x 2 means agree gives it
// in full; a plain brightness offset gives none.
static inline int fusion_detail_index(const uint8_t *cand, const uint8_t *ref, int stride, int gain, int floor, int v,
                                      int u) {
    int e[4];
    for (int i = 0; i < 4; ++i) {
        const int at = (2 * v + i / 2) * stride + 2 * u + i % 2;
        e[i] = int(cand[at]) - int(ref[at]);
    }
    const int s = e[0] + e[1] + e[2] + e[3];
    int D = 0;
    for (int i = 0; i < 4; ++i) D += std::abs(4 * e[i] - s);
    const int t = (gain * (D > floor ? D - floor : 0) + 512) >> 10;
    return t < 255 ? t : 255;
}
