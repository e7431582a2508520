// Makes each allocation of a session's life fail in turn: every failure gives a
// documented code, leaks nothing (checked under the sanitizers), leaves the
// session usable, and leaves the host's first frame either untouched or holding
// a complete result.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/alloc.h"
#include "tests/e2e/burst_fixture.h"

TEST(FaultWalk, EveryAllocationOfABurstFailsCleanly) {
    testsupport::temp_dir dir;
    for (int mode : {0, 1, 2}) {
        const e2e::burst b{130, 98, 4, mode, 6.0f};
        // The first frame fed is the reference, so its buffer is never lent to the stages as work space.
        const std::string tuning = e2e::write_tuning(dir, mode, {{"reserved", "1"}});
        auto reference_frames = e2e::make_burst_frames(b);
        ASSERT_EQ(e2e::run_burst(b, reference_frames, 2, tuning), 0);
        const std::vector<uint8_t> complete = reference_frames[0];

        mfnr_init_param p = testsupport::make_init_param(b.width, b.height, b.frames, 128, 2, tuning);
        void *handle = nullptr;
        ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
        // Count the allocations of one clean burst.
        auto frames = e2e::make_burst_frames(b);
        alloc_fail_from(0);
        for (auto &f : frames) {
            mfnr_frame_input in{};
            in.buffer = f.data();
            ASSERT_EQ(mfnr_function_5_new(handle, &in), 0);
        }
        const long burst_allocations = alloc_count();
        ASSERT_GT(burst_allocations, 0);
        std::printf("fault walk: merge mode %d, %ld allocations in a burst\n", mode, burst_allocations);
        for (long n = 1; n <= burst_allocations; ++n) {
            frames = e2e::make_burst_frames(b);
            const std::vector<uint8_t> untouched = frames[0];
            int rc = 0;
            for (int i = 0; i < b.frames; ++i) {
                mfnr_frame_input in{};
                in.buffer = frames[size_t(i)].data();
                if (i == b.frames - 1) alloc_fail_from(n);
                rc = mfnr_function_5_new(handle, &in);
                alloc_fail_from(0);
            }
            EXPECT_TRUE(rc == 0 || rc == -1 || rc == -2 || rc == 1) << "mode " << mode << " allocation " << n
                                                                    << " rc " << rc;
            if (rc == 0) {
                // Stages that cannot get memory fall back (arrival order, unchanged merge result), so the
                // picture is complete but need not equal the clean run's.
                EXPECT_TRUE(frames[0] != untouched) << "mode " << mode << " allocation " << n;
            } else {
                EXPECT_TRUE(frames[0] == untouched) << "mode " << mode << " allocation " << n;
            }
            // The session is still usable: a clean burst gives the clean result.
            auto again = e2e::make_burst_frames(b);
            for (auto &f : again) {
                mfnr_frame_input in{};
                in.buffer = f.data();
                rc = mfnr_function_5_new(handle, &in);
            }
            ASSERT_EQ(rc, 0) << "mode " << mode << " after allocation " << n;
            ASSERT_TRUE(again[0] == complete) << "mode " << mode << " after allocation " << n;
        }
        mfnr_deinit_5(&handle);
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
        int last = 0;
        for (auto &f : frames) {
            mfnr_frame_input in{};
            in.buffer = f.data();
            last = mfnr_function_5_new(h, &in);
        }
        EXPECT_EQ(last, 0) << n;
        mfnr_deinit_5(&h);
    }
}
