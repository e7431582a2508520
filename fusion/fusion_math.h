// Scalar steps shared by the C and NEON kernels (the NEON forms use them for
// their tails), so both give the same bytes.
#pragma once

#include <cstdint>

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
