// The round-to-nearest normaliser and conversions against tables of worked
// cases (fusion_kernels_test.cc holds their NEON forms equal to the C forms).
#include <cstring>
#include <vector>

#include "fusion/fusion_dsp.h"
#include "fusion/fusion_math.h"
#include "tests/common/kernel_check.h"

namespace {

struct normalize_case {
    uint16_t out, wsum;
    int32_t acc;
    uint16_t win;
    uint16_t expected;
};

// The weighted mean carries FUSION_FINE_BITS (5) fractional bits, rounded to
// nearest: 301 / 3 = 100.33 gives 3211 / 32, where truncation gave 100.
const normalize_case k_normalize[] = {
    {0, 256, 256 * 100, 4096, 3200},          // an exact mean, full window
    {0, 3, 301, 4096, 3211},                  // 3210.67 rounds up
    {0, 3, 302, 4096, 3221},                  // 3221.33 rounds down
    {0, 2, 201, 4096, 3216},                  // 3216 exactly (100.5 x 32)
    {10, 256, 256 * 100, 2048, 10 + 1600},    // half window, added to the band
    {0, 256, 256 * 255, 1, 2},                // (8160 + 2048) >> 12
    {7, 256, -256 * 5, 4096, 7},              // negative means add nothing
    {0, 0x8000, -32768 * 50, 4096, 1600},     // weight read as signed 16-bit
    {65535, 256, 256, 128, 0},                // (32 x 128 + 2048) >> 12 = 1: the 16-bit sum wraps
};

TEST(FusionNearestKernels, NormalizeFollowsTheRule) {
    fusion_dsp c;
    fusion_dsp_init_c(&c);
    for (const normalize_case &k : k_normalize) {
        uint16_t out = k.out;
        c.normalize_row_nearest(&out, &k.wsum, &k.acc, &k.win, 1);
        EXPECT_EQ(out, k.expected) << "wsum " << k.wsum << " acc " << k.acc << " win " << k.win;
    }
}

struct convert_case {
    uint16_t sum, den;
    uint8_t expected;
};

const convert_case k_convert[] = {
    {3200, 4096, 100},  // 100.0
    {3216, 4096, 101},  // 100.5 rounds up
    {3215, 4096, 100},  // 100.47
    {3200, 2048, 200},  // half the window sum
    {9000, 4096, 255},  // clamps
    {0, 4096, 0},
    {100, 0, 255},      // infinity saturates
    {0, 0, 0},          // 0 / 0 is NaN: 0
};

TEST(FusionNearestKernels, ConvertFollowsTheRule) {
    fusion_dsp c;
    fusion_dsp_init_c(&c);
    for (const convert_case &k : k_convert) {
        uint8_t luma = 0, chroma[2] = {0, 0};
        const uint16_t other = 32 * 7;  // 7 at den 4096, 14 at 2048
        c.convert_luma_row_nearest(&luma, &k.sum, &k.den, 1);
        c.convert_chroma_row_nearest(chroma, &other, &k.sum, &k.den, 1);
        EXPECT_EQ(luma, k.expected) << "sum " << k.sum << " den " << k.den;
        EXPECT_EQ(chroma[0], k.expected) << "V first: sum " << k.sum << " den " << k.den;
        EXPECT_EQ(chroma[1], fusion_convert_px_nearest(other, k.den)) << "U second: den " << k.den;
    }
}

// A flat value through the normaliser and the conversion comes back exactly,
// whatever the overlapping windows.
TEST(FusionNearestKernels, FlatValueSurvivesOverlappingWindows) {
    fusion_dsp c;
    fusion_dsp_init_c(&c);
    kcheck::rng rng(41);
    for (int value = 0; value <= 255; ++value) {
        for (int tiles = 1; tiles <= 9; ++tiles) {
            uint16_t band = 0;
            uint32_t den = 0;
            for (int t = 0; t < tiles; ++t) {
                const uint16_t win = uint16_t(rng.uniform(256, 4096 - 1));
                const uint16_t wsum = uint16_t(rng.uniform(256, 32767));
                const int32_t acc = int32_t(wsum) * value;
                c.normalize_row_nearest(&band, &wsum, &acc, &win, 1);
                den += win;
            }
            if (den > 21316) continue;  // beyond the largest window sum of the merge
            const uint16_t d = uint16_t(den);
            uint8_t out = 0;
            c.convert_luma_row_nearest(&out, &band, &d, 1);
            ASSERT_EQ(out, value) << tiles << " tiles, window sum " << den;
        }
    }
}

}  // namespace
