// The same burst gives the same bytes whatever the session's thread count.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/burst_fixture.h"

namespace {

// The burst through a fresh session opened with p: the first call's result is
// kept in *first, every later one must equal it.
void same_as_first(const e2e::burst &b, const mfnr_init_param &p, std::vector<uint8_t> *first) {
    auto frames = e2e::make_burst_frames(b);
    ASSERT_EQ(testsupport::run_session(p, frames), 0) << b.width << "x" << b.height;
    if (first->empty())
        *first = frames[0];
    else
        ASSERT_TRUE(frames[0] == *first) << b.width << "x" << b.height << " mode " << b.mode << " gain " << p.gain
                                         << " threads " << p.thread_num;
}

// The same through a session of the test defaults' tuning file.
void same_as_first(const e2e::burst &b, int threads, const std::string &tuning, std::vector<uint8_t> *first) {
    same_as_first(b, testsupport::make_init_param(b.width, b.height, b.frames, 128, threads, tuning), first);
}

}  // namespace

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
                ASSERT_NO_FATAL_FAILURE(same_as_first(b, threads, tuning, &first_result));
            }
        }
    }
}

// Every opt-in key on (the values of the bundled tuning's first level) in each
// merge mode, on sizes that are not whole tiles: the same bytes for every
// thread count (8 taken as 4), and the same again from a session whose buffers an earlier
// burst of other content has left filled.
TEST(Determinism, OptInKeysOnSameBytesForAnyThreadCountAndAfterAnEarlierBurst) {
    testsupport::temp_dir dir;
    const std::map<std::string, std::string> keys = {
        {"round_nearest_enable", "1"},       {"outside_match_enable", "1"},    {"subpixel_align_enable", "1"},
        {"residual_denoise_sigma", "1.51"},  {"residual_denoise_static", "0.6"}, {"residual_denoise_motion", "8"},
        {"residual_denoise_reject", "1"},    {"residual_denoise_shot", "0.95"}, {"residual_denoise_patch", "1.96"},
        {"chroma_denoise_sigma", "1.5"},     {"chroma_denoise_luma_sigma", "2.1"},
        {"chroma_denoise_spatial_sigma", "1.5"},
    };
    const e2e::burst cases[] = {
        {130, 98, 4, 0, 8.0f}, {202, 66, 2, 1, 8.0f}, {66, 162, 8, 2, 8.0f}, {98, 130, 3, 0, 12.0f},
    };
    for (const e2e::burst &b : cases) {
        const std::string tuning = e2e::write_tuning(dir, b.mode, keys);
        std::vector<uint8_t> first_result;
        for (int threads : {1, 2, 3, 4, 8}) {
            ASSERT_NO_FATAL_FAILURE(same_as_first(b, threads, tuning, &first_result));
        }
        for (int threads : {1, 3}) {
            testsupport::session s;
            ASSERT_TRUE(s.open(testsupport::make_init_param(b.width, b.height, b.frames, 128, threads, tuning)));
            auto earlier = e2e::make_burst_frames(b, 77);
            for (auto &f : earlier)
                for (size_t i = 0; i < f.size(); i += 3) f[i] = uint8_t(255 - f[i]);
            ASSERT_EQ(testsupport::feed_frames(s.handle, earlier), 0);
            auto frames = e2e::make_burst_frames(b);
            ASSERT_EQ(testsupport::feed_frames(s.handle, frames), 0);
            ASSERT_TRUE(frames[0] == first_result)
                << b.width << "x" << b.height << " mode " << b.mode << " second burst, threads " << threads;
        }
    }
}

// The bundled tuning (every level has the opt-in keys on) at three of its
// levels: the same bytes for every thread count (8 taken as 4).
TEST(Determinism, BundledLevelsSameBytesForAnyThreadCount) {
    struct bundled_case {
        e2e::burst b;
        int gain;
    } cases[] = {
        {{130, 98, 5, 0, 6.0f}, 128}, {{66, 162, 8, 0, 10.0f}, 700}, {{98, 66, 2, 0, 14.0f}, 2100},
    };
    for (const bundled_case &c : cases) {
        std::vector<uint8_t> first_result;
        for (int threads : {1, 2, 3, 4, 8}) {
            const mfnr_init_param p =
                testsupport::make_init_param(c.b.width, c.b.height, c.b.frames, c.gain, threads);
            ASSERT_NO_FATAL_FAILURE(same_as_first(c.b, p, &first_result));
        }
    }
}
