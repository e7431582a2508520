// Every kernel set this build and CPU can run gives the same bytes as the C
// forms, through whole bursts of every merge mode.
#include <gtest/gtest.h>

#include "platform/kernel_set.h"
#include "tests/e2e/burst_fixture.h"

namespace {

struct set_case {
    e2e::burst b;
    int threads;
};

std::vector<uint8_t> fused_with(kernel_set set, const set_case &c, const std::string &tuning) {
    EXPECT_TRUE(kernel_set_force(set));
    auto frames = e2e::make_burst_frames(c.b, 5);
    const int rc = e2e::run_burst(c.b, frames, c.threads, tuning);
    kernel_set_force_clear();
    EXPECT_EQ(rc, 0) << kernel_set_name(set);
    return frames[0];
}

}  // namespace

TEST(KernelSets, BurstsGiveTheBytesOfTheCForms) {
    testsupport::temp_dir dir;
    const set_case cases[] = {
        {{160, 96, 3, 0, 6.0f}, 4}, {{226, 130, 5, 0, 3.0f}, 2}, {{192, 128, 4, 1, 6.0f}, 3},
        {{130, 98, 6, 2, 6.0f}, 4}, {{256, 160, 8, 0, 10.0f}, 1},
    };
    int compared = 0;
    for (const set_case &c : cases) {
        const std::string tuning = e2e::write_tuning(dir, c.b.mode);
        const std::vector<uint8_t> want = fused_with(KERNEL_SET_C, c, tuning);
        for (int s = KERNEL_SET_C + 1; s < KERNEL_SET_COUNT; ++s) {
            if (!kernel_set_supported(kernel_set(s))) continue;
            const std::vector<uint8_t> got = fused_with(kernel_set(s), c, tuning);
            ASSERT_EQ(want, got) << kernel_set_name(kernel_set(s)) << " differs from c at " << c.b.width << "x"
                                 << c.b.height << " frames " << c.b.frames << " mode " << c.b.mode;
            ++compared;
        }
    }
    // The baseline SIMD set exists on every platform.
    EXPECT_GE(compared, int(sizeof cases / sizeof cases[0]));
}

// The bundled tuning switches on the optional steps (residual and chroma
// denoise) whose rows differ per set; its first and last levels (narrow and
// wide chroma weight tables) through every set.
TEST(KernelSets, BundledTuningGivesTheBytesOfTheCForms) {
    struct bundled_case {
        e2e::burst b;
        int gain, threads;
    };
    const bundled_case cases[] = {{{226, 130, 5, 0, 3.0f}, 128, 4}, {{256, 160, 6, 0, 10.0f}, 16 * 128, 2}};
    for (const bundled_case &c : cases) {
        auto run = [&](kernel_set set) {
            EXPECT_TRUE(kernel_set_force(set));
            auto frames = e2e::make_burst_frames(c.b, 7);
            const int rc = testsupport::run_session(
                testsupport::make_init_param(c.b.width, c.b.height, c.b.frames, c.gain, c.threads), frames);
            kernel_set_force_clear();
            EXPECT_EQ(rc, 0) << kernel_set_name(set);
            return frames[0];
        };
        const std::vector<uint8_t> want = run(KERNEL_SET_C);
        for (int s = KERNEL_SET_C + 1; s < KERNEL_SET_COUNT; ++s) {
            if (!kernel_set_supported(kernel_set(s))) continue;
            ASSERT_EQ(want, run(kernel_set(s))) << kernel_set_name(kernel_set(s)) << " differs from c at gain "
                                                << c.gain / 128;
        }
    }
}

// A burst leaves the caller's floating-point unit as it found it: on x86 the
// SIMD sets must not return with the x87 registers taken by MMX code (the
// host's next long double step would give NaN). Each set, every merge mode
// (mode 3 stands for the bundled tuning, whose optional steps run more rows).
TEST(KernelSets, BurstsLeaveLongDoubleArithmeticWorking) {
    testsupport::temp_dir dir;
    for (int s = KERNEL_SET_C; s < KERNEL_SET_COUNT; ++s) {
        if (!kernel_set_supported(kernel_set(s))) continue;
        for (int mode : {0, 1, 2, 3}) {
            const set_case c = {{160, 96, 4, mode < 3 ? mode : 0, 6.0f}, 2};
            fused_with(kernel_set(s), c, mode < 3 ? e2e::write_tuning(dir, mode) : std::string(MFNR_DEFAULT_TUNING));
            volatile long double a = 1.5L, third = 3.0L;
            const long double product = a * a, quotient = a / third;
            EXPECT_EQ(product, 2.25L) << kernel_set_name(kernel_set(s)) << " mode " << mode;
            EXPECT_EQ(quotient, 0.5L) << kernel_set_name(kernel_set(s)) << " mode " << mode;
        }
    }
}
