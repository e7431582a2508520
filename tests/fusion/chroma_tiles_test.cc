// Compact chroma tiles of the round-to-nearest fusion: copies, and the
// half-sample resampling of candidates whose luma origin is odd.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fusion/chroma_tiles.h"

namespace {

// A 3 x 3 source (stride 3) read as a 2 x 2 tile.
struct half_case {
    uint8_t src[9];
    int odd_y, odd_x;
    uint8_t expected[4];
};

const half_case k_cases[] = {
    {{10, 20, 30, 10, 20, 30, 10, 20, 30}, 0, 1, {15, 25, 15, 25}},  // whole means
    {{10, 11, 12, 10, 11, 12, 10, 11, 12}, 0, 1, {10, 12, 11, 11}},  // 10.5, 11.5: down at even x + y, up at odd
    {{10, 10, 10, 11, 11, 11, 12, 12, 12}, 1, 0, {10, 11, 12, 11}},  // the same vertically
    {{0, 1, 9, 2, 3, 9, 9, 9, 9}, 1, 1, {1, 6, 6, 7}},  // 1.5 -> 1 and 7.5 -> 7 (even x + y), 5.5 -> 6, 5.75 -> 6
    {{255, 255, 255, 255, 255, 255, 255, 255, 255}, 1, 1, {255, 255, 255, 255}},
    {{7, 8, 9, 7, 8, 9, 7, 8, 9}, 0, 0, {7, 8, 7, 8}},  // no odd direction: the samples themselves
};

TEST(ChromaTiles, HalfSampleMeans) {
    for (const half_case &c : k_cases) {
        uint8_t out[4];
        chroma_tile_half_sample(c.src, 3, c.odd_y, c.odd_x, out, 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << "case odd " << c.odd_y << c.odd_x << " sample " << i << " of "
                                             << int(c.src[0]) << "..";
    }
}

TEST(ChromaTiles, CopyKeepsEverySample) {
    std::vector<uint8_t> src(40 * 35);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> out(32 * 32);
    chroma_tile_copy(src.data() + 40 + 2, 40, out.data(), 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(out[size_t(y) * 32 + size_t(x)], src[size_t(y + 1) * 40 + size_t(x + 2)]);
}

// On noisy tiles the checkerboard rounding keeps the tile's mean: within a
// small fraction of a level of the exact mean of the resampled positions.
TEST(ChromaTiles, HalfSampleKeepsTheMean) {
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> d(0, 255);
    for (int odd = 1; odd <= 3; ++odd) {
        const int oy = odd >> 1, ox = odd & 1;
        double err = 0.0;
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<uint8_t> src(33 * 33);
            for (uint8_t &v : src) v = uint8_t(d(gen));
            std::vector<uint8_t> out(32 * 32);
            chroma_tile_half_sample(src.data(), 33, oy, ox, out.data(), 32);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const uint8_t *s = src.data() + y * 33 + x;
                    const double exact = (s[0] + s[ox] + s[oy * 33] + s[oy * 33 + ox]) / 4.0;
                    err += out[size_t(y) * 32 + size_t(x)] - exact;
                }
        }
        EXPECT_NEAR(err / (20.0 * 1024.0), 0.0, 0.02) << "odd " << oy << ox;
    }
}

}  // namespace
