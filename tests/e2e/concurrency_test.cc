// Several sessions on different threads at once, and the best-frame query
// beside them, give exactly what the same work gives done one after another.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/burst_fixture.h"

namespace {

uint32_t choose(const std::vector<std::vector<uint8_t>> &frames, int w, int h) {
    mfnr_chosen_param q;
    std::memset(&q, 0, sizeof q);
    q.frame_num = uint16_t(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) q.frames[i] = frames[i].data();
    q.width = uint16_t(w);
    q.height = uint16_t(h);
    q.roi_w = uint16_t(w);
    q.roi_h = uint16_t(h);
    uint32_t best = 99;
    EXPECT_EQ(mfnr_framechosen_5(&q, &best), 0);
    return best;
}

}  // namespace

TEST(Concurrency, ParallelSessionsMatchSerialRuns) {
    testsupport::temp_dir dir;
    const e2e::burst bursts[] = {{160, 96, 4, 0, 5.0f}, {130, 98, 3, 1, 5.0f}, {96, 64, 5, 2, 5.0f}};
    std::string tuning[3];
    std::vector<uint8_t> serial[3];
    for (int i = 0; i < 3; ++i) {
        tuning[i] = e2e::write_tuning(dir, bursts[i].mode);
        auto frames = e2e::make_burst_frames(bursts[i], uint32_t(i + 1));
        ASSERT_EQ(e2e::run_burst(bursts[i], frames, 2, tuning[i]), 0);
        serial[i] = frames[0];
    }
    auto query_frames = e2e::make_burst_frames({200, 120, 6, 0, 8.0f}, 9);
    const uint32_t serial_choice = choose(query_frames, 200, 120);

    std::vector<uint8_t> parallel[3];
    int rc[3] = {-7, -7, -7};
    std::vector<uint32_t> choices(20);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            for (int repeat = 0; repeat < 2; ++repeat) {
                auto frames = e2e::make_burst_frames(bursts[i], uint32_t(i + 1));
                rc[i] = e2e::run_burst(bursts[i], frames, 2, tuning[i]);
                parallel[i] = frames[0];
                if (rc[i] != 0 || parallel[i] != serial[i]) return;
            }
        });
    }
    threads.emplace_back([&] {
        for (auto &c : choices) c = choose(query_frames, 200, 120);
    });
    for (auto &t : threads) t.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rc[i], 0) << i;
        EXPECT_TRUE(parallel[i] == serial[i]) << "session " << i;
    }
    for (uint32_t c : choices) EXPECT_EQ(c, serial_choice);
}
