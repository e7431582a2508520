// Makes each allocation of a session's life fail in turn: every failure gives a
// documented code, leaks nothing (checked under the sanitizers), leaves the
// session usable, and leaves the host's first frame either untouched or holding
// a complete result.
#include <gtest/gtest.h>

#include <cstdio>

#include "api/handle.h"
#include "platform/alloc.h"
#include "tests/e2e/burst_fixture.h"

namespace {

// Softens a frame's luma so that it ranks last: its buffer is then one of
// those the stages borrow as work space.
void soften(std::vector<uint8_t> &frame, int width, int height) {
    for (int y = 0; y < height; ++y) {
        uint8_t *row = frame.data() + size_t(y) * width;
        for (int x = width - 2; x >= 1; --x) row[x] = uint8_t((row[x - 1] + 2 * row[x] + row[x + 1]) / 4);
    }
}

std::vector<std::vector<uint8_t>> walk_frames(const e2e::burst &b, bool first_is_reference) {
    auto frames = e2e::make_burst_frames(b);
    if (!first_is_reference) soften(frames[0], b.width, b.height);
    return frames;
}

}  // namespace

TEST(FaultWalk, EveryAllocationOfABurstFailsCleanly) {
    testsupport::temp_dir dir;
    for (bool first_is_reference : {true, false}) {
        for (int mode : {0, 1, 2}) {
            const e2e::burst b{130, 98, 4, mode, 6.0f};
            // With `reserved` the first frame fed is the reference; otherwise it ranks last and its buffer is
            // lent to the stages.
            const std::string tuning =
                e2e::write_tuning(dir, mode, {{"reserved", first_is_reference ? "1" : "0"}});
            auto reference_frames = walk_frames(b, first_is_reference);
            ASSERT_EQ(e2e::run_burst(b, reference_frames, 2, tuning), 0);
            const std::vector<uint8_t> complete = reference_frames[0];

            mfnr_init_param p = testsupport::make_init_param(b.width, b.height, b.frames, 128, 2, tuning);
            void *handle = nullptr;
            ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
            // Count the allocations of one clean burst.
            auto frames = walk_frames(b, first_is_reference);
            alloc_fail_from(0);
            for (auto &f : frames) ASSERT_EQ(testsupport::feed_frame(handle, f.data()), 0);
            const long burst_allocations = alloc_count();
            ASSERT_GT(burst_allocations, 0);
            ASSERT_EQ(static_cast<mfnr_handle *>(handle)->ref_index == 0, first_is_reference);
            std::printf("fault walk: merge mode %d, first frame %s, %ld allocations in a burst\n", mode,
                        first_is_reference ? "reference" : "lent", burst_allocations);
            for (long n = 1; n <= burst_allocations; ++n) {
                frames = walk_frames(b, first_is_reference);
                const std::vector<uint8_t> untouched = frames[0];
                int rc = 0;
                for (int i = 0; i < b.frames; ++i) {
                    if (i == b.frames - 1) alloc_fail_from(n);
                    rc = testsupport::feed_frame(handle, frames[size_t(i)].data());
                    alloc_fail_from(0);
                }
                const std::string where = "mode " + std::to_string(mode) + " allocation " + std::to_string(n) +
                                          (first_is_reference ? " (first frame reference)" : " (first frame lent)");
                EXPECT_TRUE(rc == 0 || rc == -1 || rc == -2 || rc == 1) << where << " rc " << rc;
                if (rc == 0) {
                    // Stages that cannot get memory fall back (arrival order, unchanged merge result), so the
                    // picture is complete but need not equal the clean run's.
                    EXPECT_TRUE(frames[0] != untouched) << where;
                } else {
                    EXPECT_TRUE(frames[0] == untouched) << where;
                }
                // The session is still usable: a clean burst gives the clean result.
                auto again = walk_frames(b, first_is_reference);
                rc = testsupport::feed_frames(handle, again);
                ASSERT_EQ(rc, 0) << "after " << where;
                ASSERT_TRUE(again[0] == complete) << "after " << where;
            }
            mfnr_deinit_5(&handle);
        }
    }
}

TEST(FaultWalk, EveryAllocationOfInitFailsCleanly) {
    testsupport::temp_dir dir;
    const std::string tuning = e2e::write_tuning(dir, 0);
    mfnr_init_param p = testsupport::make_init_param(130, 98, 4, 128, 3, tuning);
    void *handle = nullptr;
    alloc_fail_from(0);
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    const long init_allocations = alloc_count();
    std::printf("fault walk: %ld allocations in init\n", init_allocations);
    mfnr_deinit_5(&handle);
    for (long n = 1; n <= init_allocations; ++n) {
        void *h = nullptr;
        alloc_fail_from(n);
        const int rc = mfnr_init_5(&h, &p);
        alloc_fail_from(0);
        if (rc != 0) {
            EXPECT_EQ(rc, 2) << n;
            EXPECT_EQ(h, nullptr) << n;
            continue;
        }
        // Some allocations are not fatal (fewer pool threads, a window-sum task run inline).
        auto b = e2e::burst{130, 98, 4, 0, 6.0f};
        auto frames = e2e::make_burst_frames(b);
        EXPECT_EQ(testsupport::feed_frames(h, frames), 0) << n;
        mfnr_deinit_5(&h);
    }
}
