// With round_nearest_enable on, every kernel set this build and CPU can run
// gives the bytes of the C forms through whole bursts of every merge mode.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/kernel_set.h"
#include "tests/common/test_support.h"
#include "tests/rounding/rounding_fixture.h"

namespace {

struct set_case {
    int width, height, frames, mode;
    float sigma;
};

rounding::frame fused_with(kernel_set set, const std::vector<rounding::frame> &frames, const set_case &c,
                           const std::string &tuning) {
    EXPECT_TRUE(kernel_set_force(set));
    rounding::burst_result r = rounding::run_burst(frames, c.width, c.height, 128, tuning, false);
    kernel_set_force_clear();
    EXPECT_EQ(r.rc, 0) << kernel_set_name(set);
    return r.fused;
}

TEST(RoundingKernelSets, BurstsGiveTheBytesOfTheCForms) {
    testsupport::temp_dir dir;
    const set_case cases[] = {
        {160, 98, 4, 0, 6.0f}, {226, 130, 5, 1, 3.0f}, {130, 96, 3, 2, 10.0f}, {192, 130, 6, 0, 10.0f},
    };
    int compared = 0;
    for (const set_case &c : cases) {
        // Textured frames moved by a few pixels, so that every stage has work.
        std::vector<rounding::frame> frames;
        for (int i = 0; i < c.frames; ++i)
            frames.push_back(testsupport::make_frame(c.width, c.height, 40 + uint32_t(i), (i * 3) % 5 - 2,
                                                     (i * 5) % 7 - 3, c.sigma));
        // Sharpening and a strong ghost pass on, so their rounding forms run too.
        const std::string tuning = rounding::write_tuning(dir, {{"merge_mode", std::to_string(c.mode)},
                                                                {"round_nearest_enable", "1"},
                                                                {"sharpen_ratio", "0.8"},
                                                                {"ghost_denoise_ratio", "0.9"}});
        const rounding::frame want = fused_with(KERNEL_SET_C, frames, c, tuning);
        for (int s = KERNEL_SET_C + 1; s < KERNEL_SET_COUNT; ++s) {
            if (!kernel_set_supported(kernel_set(s))) continue;
            ASSERT_TRUE(want == fused_with(kernel_set(s), frames, c, tuning))
                << kernel_set_name(kernel_set(s)) << " differs from c at " << c.width << "x" << c.height
                << " mode " << c.mode;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
