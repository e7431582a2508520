// Several sessions on different threads at once, and the best-frame query
// beside them, give exactly what the same work gives done one after another.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/e2e/burst_fixture.h"

namespace {

// Asks for the best of the frames over the full width and height. The query holds pointers into
// the caller's vectors, so they must outlive the call; the memset leaves 0 in every field not set
// below.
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
        // Written before any thread starts: write_tuning numbers its files with a plain static
        // counter, which parallel calls would race on.
        tuning[i] = e2e::write_tuning(dir, bursts[i].mode);
        auto frames = e2e::make_burst_frames(bursts[i], uint32_t(i + 1));
        ASSERT_EQ(e2e::run_burst(bursts[i], frames, 2, tuning[i]), 0);
        serial[i] = frames[0];
    }
    auto query_frames = e2e::make_burst_frames({200, 120, 6, 0, 8.0f}, 9);
    const uint32_t serial_choice = choose(query_frames, 200, 120);

    std::vector<uint8_t> parallel[3];
    // No run has stored a result yet; a slot still at -7 fails the check against 0.
    int rc[3] = {-7, -7, -7};
    std::vector<uint32_t> choices(20);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        // i is copied because the loop variable moves on. Each thread writes only its own rc and
        // parallel slots, and they are read after the joins, so no lock is needed.
        threads.emplace_back([&, i] {
            for (int repeat = 0; repeat < 2; ++repeat) {
                // Built anew for each pass: the session puts its result in frames[0], so the
                // buffers cannot be fed again as the same burst.
                auto frames = e2e::make_burst_frames(bursts[i], uint32_t(i + 1));
                rc[i] = e2e::run_burst(bursts[i], frames, 2, tuning[i]);
                parallel[i] = frames[0];
                // Stops at the first mismatch so that a good second pass cannot overwrite it
                // before the checks.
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

TEST(Concurrency, OverlappingCallsOnOneSessionAreRefusedNotRun) {
    // A host that (wrongly) feeds one session from two threads: each call
    // either runs alone or returns MFNR_ERR_BUSY at once, so the bursts of the
    // thread that retries come out as a serial run's, and nothing deadlocks.
    testsupport::temp_dir dir;
    const e2e::burst b = {130, 98, 3, 0, 5.0f};
    const std::string tuning = e2e::write_tuning(dir, b.mode);
    auto serial_frames = e2e::make_burst_frames(b, 4);
    ASSERT_EQ(e2e::run_burst(b, serial_frames, 2, tuning), 0);

    mfnr_init_param p = testsupport::make_init_param(b.width, b.height, b.frames, 128, 2, tuning);
    void *handle = nullptr;
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    std::atomic<bool> done{false};
    // Filled by the intruder alone and read only after its join.
    std::vector<int> intruder_codes;
    std::thread intruder([&] {
        auto frame = e2e::make_burst_frames(b, 50)[0];
        while (!done.load()) {
            mfnr_capability_info info;
            intruder_codes.push_back(mfnr_capability(handle, &info));
            // A null buffer: refused as null when it gets in, busy otherwise.
            intruder_codes.push_back(testsupport::feed_frame(handle, nullptr));
        }
    });
    std::vector<std::vector<uint8_t>> results;
    for (int burst = 0; burst < 3; ++burst) {
        auto frames = e2e::make_burst_frames(b, 4);
        for (auto &f : frames) {
            // A busy call has not taken the frame, so the same one is offered again until it gets
            // in, which keeps the burst in order.
            int rc;
            while ((rc = testsupport::feed_frame(handle, f.data())) == MFNR_ERR_BUSY) std::this_thread::yield();
            ASSERT_EQ(rc, 0);
        }
        results.push_back(frames[0]);
    }
    // The intruder is joined before the session is closed, since it keeps calling with this
    // handle.
    done.store(true);
    intruder.join();
    int rc;
    while ((rc = mfnr_deinit_5(&handle)) == MFNR_ERR_BUSY) std::this_thread::yield();
    EXPECT_EQ(rc, 0);
    for (size_t i = 0; i < results.size(); ++i) EXPECT_TRUE(results[i] == serial_frames[0]) << "burst " << i;
    for (int c : intruder_codes) EXPECT_TRUE(c == 0 || c == MFNR_ERR_BUSY || c == MFNR_ERR_NULL) << c;
}
