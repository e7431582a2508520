// With round_nearest_enable on, a burst gives the same bytes whatever the
// session's thread count, in every merge mode.
#include <gtest/gtest.h>

#include "tests/common/test_support.h"
#include "tests/rounding/rounding_fixture.h"

namespace {

// Each case builds one burst, writes a tuning for its merge mode, takes the single-threaded fused
// picture as the baseline and compares the runs on two, three and four threads with it byte for
// byte. All runs of a case share the same input frames and tuning file, leaving the thread count
// as the only difference.
struct det_case {
    int width, height, frames, mode;
};

TEST(RoundingDeterminism, SameBytesForOneToFourThreads) {
    testsupport::temp_dir dir;
    const det_case cases[] = {{130, 98, 4, 0}, {200, 142, 5, 1}, {160, 96, 3, 2}};
    for (const det_case &c : cases) {
        std::vector<rounding::frame> frames;
        // The modulo terms vary with the frame index: (-3, -4), (0, 1), then (3, -3).
        for (int i = 0; i < c.frames; ++i)
            frames.push_back(testsupport::make_frame(c.width, c.height, 70 + uint32_t(i), (i * 3) % 7 - 3,
                                                     (i * 5) % 9 - 4, 6.0f));
        const std::string tuning = rounding::write_tuning(
            dir, {{"merge_mode", std::to_string(c.mode)}, {"round_nearest_enable", "1"}, {"sharpen_ratio", "0.6"}});
        const rounding::frame first = rounding::run_burst(frames, c.width, c.height, 128, tuning, false, 1).fused;
        // Two empty pictures would compare equal.
        ASSERT_FALSE(first.empty());
        for (int threads = 2; threads <= 4; ++threads)
            EXPECT_TRUE(rounding::run_burst(frames, c.width, c.height, 128, tuning, false, threads).fused == first)
                << c.width << "x" << c.height << " mode " << c.mode << " threads " << threads;
    }
}

}  // namespace
