// The same burst gives the same bytes whatever the session's thread count.
#include <gtest/gtest.h>

#include "tests/e2e/burst_fixture.h"

TEST(Determinism, SameBytesForOneToFourThreads) {
    testsupport::temp_dir dir;
    const e2e::burst cases[] = {
        {130, 98, 4, 0, 6.0f}, {200, 142, 5, 1, 6.0f}, {160, 96, 3, 2, 6.0f}, {66, 70, 3, 0, 4.0f},
    };
    for (const e2e::burst &b : cases) {
        const std::string tuning = e2e::write_tuning(dir, b.mode);
        std::vector<uint8_t> first_result;
        for (int threads = 1; threads <= 4; ++threads) {
            for (int repeat = 0; repeat < (threads == 4 ? 2 : 1); ++repeat) {
                auto frames = e2e::make_burst_frames(b);
                ASSERT_EQ(e2e::run_burst(b, frames, threads, tuning), 0) << b.width << "x" << b.height;
                if (first_result.empty())
                    first_result = frames[0];
                else
                    ASSERT_TRUE(frames[0] == first_result)
                        << b.width << "x" << b.height << " mode " << b.mode << " threads " << threads;
            }
        }
    }
}
