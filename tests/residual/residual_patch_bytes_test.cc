// The patch step's bytes in whole bursts: with the step on, a fixed burst
// must give the picture recorded here (from the row-by-row form the step
// first had), for every pool size, so that a faster form that moves a single
// byte fails. The same burst without the step must differ, or the recorded
// bytes would not depend on the step at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/burst_frames.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

namespace {

uint64_t fnv1a(const std::vector<uint8_t> &p) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t v : p) {
        h ^= v;
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t burst_digest(int mode, uint32_t seed_step, const char *patch, int threads) {
    testsupport::temp_dir dir;
    const std::string tuning = testsupport::write_mode_tuning(
        dir, "t.xml", mode,
        {{"residual_denoise_sigma", "4"}, {"residual_denoise_static", "0.6"}, {"residual_denoise_motion", "8"},
         {"residual_denoise_reject", "1"}, {"residual_denoise_shot", "0.95"}, {"residual_denoise_patch", patch}});
    std::vector<std::vector<uint8_t>> frames = testsupport::make_burst(202, 142, 5, 6.0f, 1, seed_step);
    EXPECT_EQ(testsupport::run_session(testsupport::make_init_param(202, 142, 5, 128, threads, tuning), frames), 0);
    return fnv1a(frames[0]);
}

TEST(ResidualPatchBytes, BurstsKeepTheirRecordedBytes) {
    struct bytes_case {
        int mode;
        uint32_t seed_step;  // 0: one scene moved; 1: a new scene each frame (most pixels at one frame's noise)
        const char *patch;
        uint64_t digest;
    };
    const bytes_case cases[] = {
        {0, 0, "1.4", 0x64b6cc8533ad3597ull},
        {0, 1, "1.96", 0x46904ab5b2bc76f8ull},
        {1, 0, "1.96", 0x79aec79ed49105a6ull},
        {1, 1, "1.4", 0x10e0e5bce6c5b476ull},
    };
    for (const bytes_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", seed step " << c.seed_step << ", patch " << c.patch);
        for (int threads : {1, 2, 4}) {
            const uint64_t got = burst_digest(c.mode, c.seed_step, c.patch, threads);
            char text[32];
            std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(got));
            EXPECT_EQ(got, c.digest) << "threads " << threads << ": " << text;
        }
        EXPECT_NE(burst_digest(c.mode, c.seed_step, "0", 4), c.digest);
    }
}

}  // namespace
