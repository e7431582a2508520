// What the library holds at its highest during a burst (the session's blocks
// and every per-burst block) stays within mfnr_capability's estimate, and a
// burst leaves the session holding exactly what it held before.
#include <gtest/gtest.h>

#include "platform/alloc.h"
#include "tests/e2e/burst_fixture.h"

namespace {

bool slow_build() {
#if defined(MFNR_TESTS_EMULATED) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

struct plan_case {
    e2e::burst b;
    int threads;
};

// One burst's peak against the estimate, and what it leaves held.
void check_plan(const e2e::burst &b, int threads, int gain, const std::string &tuning) {
    auto frames = e2e::make_burst_frames(b);
    const long long before_init = alloc_live_bytes();
    alloc_peak_reset();
    mfnr_init_param p = testsupport::make_init_param(b.width, b.height, b.frames, gain, threads, tuning);
    void *handle = nullptr;
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    mfnr_capability_info cap;
    ASSERT_EQ(mfnr_capability(handle, &cap), 0);
    const long long session = alloc_live_bytes();
    const int rc = testsupport::feed_frames(handle, frames);
    const std::string what = std::to_string(b.width) + "x" + std::to_string(b.height) + " frames " +
                             std::to_string(b.frames) + " mode " + std::to_string(b.mode) + " gain " +
                             std::to_string(gain);
    EXPECT_EQ(rc, 0) << what;
    EXPECT_EQ(alloc_live_bytes(), session) << what << ": memory held after the burst";
    const double peak_mib = double(alloc_peak_bytes() - before_init) / (1024.0 * 1024.0);
    EXPECT_LE(peak_mib, double(cap.memory_mb)) << what;
    EXPECT_GT(peak_mib, 0.0) << what;
    mfnr_deinit_5(&handle);
    EXPECT_EQ(alloc_live_bytes(), before_init) << what;
}

}  // namespace

TEST(MemoryPlan, PeakStaysWithinTheEstimateAndBurstsHoldNothingAfterwards) {
    testsupport::temp_dir dir;
    const plan_case cases[] = {
        {{1920, 1080, 6, 0, 3.0f}, 4}, {{1920, 1080, 4, 2, 3.0f}, 1}, {{640, 480, 2, 0, 6.0f}, 3},
        {{1922, 1082, 5, 1, 6.0f}, 4}, {{4000, 3000, 8, 0, 0.0f}, 4}, {{4000, 3000, 6, 1, 0.0f}, 2},
    };
    for (const plan_case &c : cases) {
        // Camera-sized bursts natively only: too slow under emulation and the
        // thread sanitizer, and the smaller ones take the same paths.
        if (c.b.width > 2000 && slow_build()) continue;
        check_plan(c.b, c.threads, 128, e2e::write_tuning(dir, c.b.mode));
    }
}

// The bundled file switches on the optional steps (outside matching, chroma
// and residual denoise, rounding to nearest), which add work space of their
// own. Below about 640 x 480 the estimate, whole MiB rounded down, is smaller
// than the session's fixed tables whatever the tuning, so those sizes are not
// held to it.
TEST(MemoryPlan, BundledTuningPeakStaysWithinTheEstimate) {
    const plan_case cases[] = {
        {{640, 480, 3, 0, 6.0f}, 2}, {{1922, 1082, 5, 0, 6.0f}, 3}, {{1920, 1080, 6, 0, 3.0f}, 4},
        {{4000, 3000, 6, 0, 3.0f}, 4},
    };
    for (const plan_case &c : cases) {
        if (c.b.width > 2000 && slow_build()) continue;
        for (int gain : {128, 2048}) check_plan(c.b, c.threads, gain, MFNR_DEFAULT_TUNING);
    }
}

// The residual denoise with its patch step in every merge mode: the step's
// noise levels take a lent plane in mode 0 and a plane of the block in the
// others, which the estimate still covers.
TEST(MemoryPlan, ResidualPatchStepPeakStaysWithinTheEstimate) {
    testsupport::temp_dir dir;
    const std::map<std::string, std::string> residual = {
        {"residual_denoise_sigma", "3"},  {"residual_denoise_static", "0.5"}, {"residual_denoise_motion", "8"},
        {"residual_denoise_reject", "1.5"}, {"residual_denoise_shot", "0.8"}, {"residual_denoise_patch", "1.5"}};
    const plan_case cases[] = {
        {{640, 480, 3, 0, 6.0f}, 2}, {{640, 480, 3, 1, 6.0f}, 2},   {{1920, 1080, 6, 1, 3.0f}, 4},
        {{1922, 1082, 5, 2, 6.0f}, 3}, {{4000, 3000, 6, 1, 3.0f}, 4},
    };
    for (const plan_case &c : cases) {
        if (c.b.width > 2000 && slow_build()) continue;
        check_plan(c.b, c.threads, 128, e2e::write_tuning(dir, c.b.mode, residual));
    }
}
