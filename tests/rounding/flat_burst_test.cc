// Identical flat frames must come back unchanged with round_nearest_enable on:
// every value, every merge mode, sizes that are and are not multiples of the
// tile step, and the bundled tuning's levels.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/rounding/rounding_fixture.h"

namespace {

struct flat_case {
    int width, height, frames, mode;
};

const flat_case k_cases[] = {
    {64, 64, 2, 0}, {130, 98, 4, 0}, {256, 160, 7, 0}, {66, 70, 3, 1},
    {200, 142, 5, 1}, {96, 64, 4, 2}, {162, 130, 5, 2}, {130, 98, 3, 234},
};

const uint8_t k_values[] = {0, 1, 127, 128, 254, 255};

std::string describe(const flat_case &c, uint8_t y, uint8_t v, uint8_t u, const char *stage) {
    std::ostringstream os;
    os << c.width << "x" << c.height << " frames " << c.frames << " mode " << c.mode << " Y/V/U " << int(y) << "/"
       << int(v) << "/" << int(u) << " " << stage;
    return os.str();
}

::testing::AssertionResult unchanged(const rounding::frame &picture, const flat_case &c, uint8_t y, uint8_t v,
                                     uint8_t u, const char *stage) {
    const uint8_t expected[3] = {y, v, u};
    const char *names[3] = {"Y", "V", "U"};
    for (int plane = 0; plane < 3; ++plane) {
        rounding::plane_stats s = rounding::stats_against(picture, c.width, c.height, plane, expected[plane]);
        if (s.differing)
            return ::testing::AssertionFailure() << describe(c, y, v, u, stage) << ": " << s.differing << " " << names[plane]
                                                 << " samples differ (first at " << s.first_diff << "), mean " << s.mean;
    }
    return ::testing::AssertionSuccess();
}

TEST(FlatBurst, IdenticalFramesComeBackUnchanged) {
    testsupport::temp_dir dir;
    for (const flat_case &c : k_cases) {
        const std::string tuning =
            rounding::write_tuning(dir, {{"merge_mode", std::to_string(c.mode)}, {"round_nearest_enable", "1"}});
        for (uint8_t value : k_values) {
            // The same value in all planes, and chroma on the other side of mid-grey.
            const uint8_t chroma[2][2] = {{value, value}, {uint8_t(255 - value), uint8_t(value / 2)}};
            for (const auto &vu : chroma) {
                std::vector<rounding::frame> frames(size_t(c.frames),
                                                    rounding::flat_frame(c.width, c.height, value, vu[0], vu[1]));
                rounding::burst_result r = rounding::run_burst(frames, c.width, c.height, 128, tuning, true);
                ASSERT_EQ(r.rc, 0) << describe(c, value, vu[0], vu[1], "");
                EXPECT_TRUE(unchanged(r.merged, c, value, vu[0], vu[1], "merged"));
                EXPECT_TRUE(unchanged(r.fused, c, value, vu[0], vu[1], "fused"));
            }
        }
    }
}

}  // namespace

namespace {

// The bundled tuning turns the key on at every level; each level's own merge
// mode and post-processing must keep flat frames as they are.
TEST(FlatBurst, BundledLevelsKeepIdenticalFrames) {
    const std::vector<int> gains = rounding::bundled_level_gains();
    ASSERT_FALSE(gains.empty());
    const flat_case sizes[] = {{130, 98, 4, -1}, {192, 128, 6, -1}};
    for (int gain : gains) {
        for (const flat_case &c : sizes) {
            for (uint8_t value : k_values) {
                std::vector<rounding::frame> frames(size_t(c.frames),
                                                    rounding::flat_frame(c.width, c.height, value, value, 255 - value));
                rounding::burst_result r = rounding::run_burst(frames, c.width, c.height, gain, MFNR_DEFAULT_TUNING, false);
                ASSERT_EQ(r.rc, 0) << "gain " << gain;
                EXPECT_TRUE(unchanged(r.fused, c, value, value, uint8_t(255 - value), "fused")) << "gain " << gain;
            }
        }
    }
}

}  // namespace
