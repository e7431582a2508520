// The shared pixel rules: borders, the 3 x 3 smoothing, and its NEON forms
// held equal to the single-pixel form bit for bit.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pixel.h"
#include "platform/pixel_neon.h"
#include "tests/common/kernel_check.h"

using kcheck::case_text;
using kcheck::same_elements;

namespace {

// The single-pixel form of a whole row, mirrored at both ends.
std::vector<uint8_t> smooth_row_c(const std::vector<uint8_t> &up, const std::vector<uint8_t> &mid,
                                  const std::vector<uint8_t> &dn) {
    // The width comes from mid alone, so up and dn must hold at least as many pixels.
    const int w = int(mid.size());
    std::vector<uint8_t> out(mid.size());
    // With w = 5 the first pixel reads columns 1, 0, 1 and the last reads 3, 4, 3, because
    // mirror_index turns -1 into 1 and 5 into 3.
    for (int x = 0; x < w; ++x)
        out[size_t(x)] = uint8_t(smooth343(up.data(), mid.data(), dn.data(), mirror_index(x - 1, w), x,
                                           mirror_index(x + 1, w)));
    return out;
}

}  // namespace

TEST(PixelRules, BorderIndices) {
    struct Case {
        int i, n, mirror, repeat;
    };
    // The two rules differ in whether the edge sample is used twice. Mirroring reflects about the
    // edge sample itself, so 5 of 5 gives 3 and 6 gives 2; the repeat form counts the edge again,
    // so 5 gives 4 and 6 gives 3. Length 2 is the shortest one covered.
    const Case cases[] = {{-1, 5, 1, 0}, {-2, 5, 2, 1}, {0, 5, 0, 0}, {4, 5, 4, 4},
                          {5, 5, 3, 4},  {6, 5, 2, 3},  {-1, 2, 1, 0}, {2, 2, 0, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.mirror, mirror_index(c.i, c.n)) << c.i << " of " << c.n;
        EXPECT_EQ(c.repeat, repeat_index(c.i, c.n)) << c.i << " of " << c.n;
    }
}

TEST(PixelRules, SmoothingWeightsAndRounding) {
    // One sample of value v at each place of the 3 x 3 window, the rest zero.
    struct Case {
        int row, col, v, expected;
    };
    // Corners weigh 3 and the other five places 4, which adds up to 4 * 3 + 5 * 4 = 32; hence the
    // shift by 5, with 16 added first for rounding. A lone 255 gives 1036 >> 5 = 32 in the centre
    // and 781 >> 5 = 24 in a corner.
    const Case cases[] = {
        {1, 1, 255, (4 * 255 + 16) >> 5}, {0, 1, 255, (4 * 255 + 16) >> 5}, {0, 0, 255, (3 * 255 + 16) >> 5},
        {2, 2, 255, (3 * 255 + 16) >> 5},
        {1, 0, 4, 1},  // 16 / 32: a half rounds up
        {0, 2, 5, 0},  // 15 / 32 rounds down
    };
    for (const Case &c : cases) {
        uint8_t rows[3][3] = {};
        rows[c.row][c.col] = uint8_t(c.v);
        EXPECT_EQ(c.expected, smooth343(rows[0], rows[1], rows[2], 0, 1, 2)) << c.row << "," << c.col;
    }
    // The largest possible sum is 32 * 255 + 16 = 8176, and 8176 >> 5 is 255, so the result fits a
    // byte without clamping.
    const uint8_t flat[3] = {255, 255, 255};
    EXPECT_EQ(255, smooth343(flat, flat, flat, 0, 1, 2));
}

TEST(PixelRules, NeonSmoothingLanesMatchSinglePixelForm) {
    kcheck::rng rng(71);
    const int w = 18;  // 16 columns and one on each side
    for (int round = 0; round < 200; ++round) {
        // Odd rounds use only bright samples, which keeps the weighted sums close to their
        // maximum, where a lane too narrow for them would show.
        const int lo = round % 2 ? 240 : 0;
        const std::vector<uint8_t> up = rng.bytes(w, lo, 255), mid = rng.bytes(w, lo, 255), dn = rng.bytes(w, lo, 255);
        std::vector<uint8_t> expected(16), got16(16), got8(8);
        std::vector<uint16_t> expected16(8), got_u16(8);
        // Lane x is centred on column x + 1, since the vector calls below get pointers moved on by
        // one. The 16 lanes thus read columns 0 to 17, exactly the 18 allocated.
        for (int x = 0; x < 16; ++x)
            expected[size_t(x)] = uint8_t(smooth343(up.data(), mid.data(), dn.data(), x, x + 1, x + 2));
        // The u16x8 form returns the same final values in wider lanes, so the byte results are
        // widened instead of being computed again.
        for (int x = 0; x < 8; ++x) expected16[size_t(x)] = expected[size_t(x)];
        vst1q_u8(got16.data(), smooth343_u8x16(up.data() + 1, mid.data() + 1, dn.data() + 1));
        vst1_u8(got8.data(), smooth343_u8x8(up.data() + 1, mid.data() + 1, dn.data() + 1));
        vst1q_u16(got_u16.data(), smooth343_u16x8(up.data() + 1, mid.data() + 1, dn.data() + 1));
        ASSERT_TRUE(same_elements(case_text("u8x16 round", round), expected, got16));
        ASSERT_TRUE(same_elements(case_text("u8x8 round", round), std::vector<uint8_t>(expected.begin(),
                                                                                        expected.begin() + 8),
                                  got8));
        ASSERT_TRUE(same_elements(case_text("u16x8 round", round), expected16, got_u16));
    }
}

TEST(PixelRules, NeonSmoothingRowMatchesSinglePixelForm) {
    kcheck::rng rng(72);
    for (int w : kcheck::edge_widths()) {
        // A single pixel has no neighbour to mirror onto.
        if (w < 2) continue;
        for (int lo : {0, 250}) {
            const std::vector<uint8_t> up = rng.bytes(size_t(w), lo, 255), mid = rng.bytes(size_t(w), lo, 255),
                                       dn = rng.bytes(size_t(w), lo, 255);
            std::vector<uint8_t> got(static_cast<size_t>(w));
            smooth343_row_neon(up.data(), mid.data(), dn.data(), w, got.data());
            // Unlike the lane forms above, the row form gets pointers to column 0 and has to
            // mirror both ends by itself.
            ASSERT_TRUE(same_elements(case_text("row w", w, "lo", lo), smooth_row_c(up, mid, dn), got));
        }
    }
}
