/*
 * Checks which kernel set the process picks, and that the align and fusion dispatch tables follow
 * that pick. The choice is process-wide state shared by the tests: a forced set stays in effect
 * until kernel_set_force_clear, after which the automatic choice applies again. Tests that force a
 * set therefore clear it at their end, and those that read the automatic choice clear it first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "align/align_dsp.h"
#include "fusion/fusion_dsp.h"
#include "platform/kernel_set.h"

TEST(KernelSet, CAndBaselineAlwaysRunAndTheChoiceIsTheBestOrTheForcedOne) {
    EXPECT_TRUE(kernel_set_supported(KERNEL_SET_C));
    EXPECT_TRUE(kernel_set_supported(KERNEL_SET_BASELINE));
    // KERNEL_SET_COUNT and -1 lie just outside the range the loops below walk, so the support
    // query has to reject both ends.
    EXPECT_FALSE(kernel_set_supported(kernel_set(KERNEL_SET_COUNT)));
    EXPECT_FALSE(kernel_set_supported(kernel_set(-1)));
#if !(defined(__x86_64__) || defined(_M_X64))
    EXPECT_FALSE(kernel_set_supported(KERNEL_SET_AVX2));
#endif
    kernel_set_force_clear();
    // Taken before anything is forced, so the last check can show that clearing brings back the
    // same choice.
    const kernel_set automatic = kernel_set_active();
    for (int s = 0; s < KERNEL_SET_COUNT; ++s) {
        const kernel_set set = kernel_set(s);
        if (kernel_set_supported(set)) {
            ASSERT_TRUE(kernel_set_force(set));
            EXPECT_EQ(kernel_set_active(), set);
        } else {
            EXPECT_FALSE(kernel_set_force(set));
        }
    }
    kernel_set_force_clear();
    EXPECT_EQ(kernel_set_active(), automatic);
}

TEST(KernelSet, NamesAreTheSwitchValues) {
    EXPECT_STREQ(kernel_set_name(KERNEL_SET_C), "c");
    EXPECT_STREQ(kernel_set_name(KERNEL_SET_AVX2), "avx2");
    const std::string baseline = kernel_set_name(KERNEL_SET_BASELINE);
    EXPECT_TRUE(baseline == "baseline" || baseline == "neon") << baseline;
}

// The stage tables follow the active set: the C set holds the C forms, the
// SIMD sets replace them.
TEST(KernelSet, StageTablesFollowTheActiveSet) {
    align_dsp c;
    // Filled directly, whatever set is active, so c gives fixed pointers to compare the active
    // table with.
    align_dsp_init_c(&c);
    ASSERT_TRUE(kernel_set_force(KERNEL_SET_C));
    EXPECT_EQ(align_dsp_get(), align_dsp_for(KERNEL_SET_C));
    EXPECT_EQ(align_dsp_get()->search_full, c.search_full);
    ASSERT_TRUE(kernel_set_force(KERNEL_SET_BASELINE));
    EXPECT_EQ(fusion_dsp_get(), fusion_dsp_for(KERNEL_SET_BASELINE));
    EXPECT_NE(align_dsp_get()->search_full, c.search_full);
    // Forcing returns false where AVX2 cannot run, which skips these checks instead of failing
    // them.
    if (kernel_set_force(KERNEL_SET_AVX2)) {
        EXPECT_NE(align_dsp_get()->search_full, c.search_full);
        EXPECT_NE(align_dsp_get()->search_full, align_dsp_for(KERNEL_SET_BASELINE)->search_full);
    }
    kernel_set_force_clear();
}

// The process-wide switch: CTest runs this once per value of MFNR_KERNELS
// (and once with a name no build knows); without it the best set is chosen.
TEST(KernelSet, EnvironmentSwitchPicksTheSetOrRefusesIt) {
    kernel_set_force_clear();
    const char *want = std::getenv("MFNR_KERNELS");
    const kernel_set best = kernel_set_supported(KERNEL_SET_AVX2) ? KERNEL_SET_AVX2 : KERNEL_SET_BASELINE;
    if (!want) {
        EXPECT_EQ(kernel_set_active(), best);
        return;
    }
    const std::string name = want;
    for (int s = 0; s < KERNEL_SET_COUNT; ++s) {
        const kernel_set set = kernel_set(s);
        // The baseline set may report its name as "neon", so "baseline" is accepted for it as
        // well.
        const bool named = name == kernel_set_name(set) || (set == KERNEL_SET_BASELINE && name == "baseline");
        if (named && kernel_set_supported(set)) {
            EXPECT_EQ(kernel_set_active(), set) << name;
            return;
        }
    }
    // Reached when the name matches no set or names one that cannot run here; both fall back to
    // the best set.
    EXPECT_EQ(kernel_set_active(), best) << name;
}
