/*
 * Checks how frames are ranked by sharpness and how many of them are kept. The cases feed planes
 * with known or clearly different detail to the selection call, then compare the order list and
 * the returned count. The same input also runs with several worker counts and with failing
 * allocations, because neither may change the ranking once the work area exists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/alloc.h"
#include "select/select.h"
#include "tests/common/kernel_check.h"
#include "tests/select/select_test_util.h"

namespace {

// order lists every frame, including those past count; count tells how many from the front are
// kept.
struct rank_case {
    const char *what;
    std::vector<uint32_t> scores;
    uint8_t ratio;
    uint16_t reserved;
    std::vector<int32_t> order;
    int count;
};

// Ratio 128 puts t at half the best score: 100 gives 50, so 40 is dropped and three frames stay.
// At least two are kept when there are two. With reserved set, frame 0 stays first whatever it
// scores and t comes from the best other frame: in {130, 40, 40, 13} that is 40, so both 40s stay.
const rank_case kRankCases[] = {
    {"worked ranking, t = 50", {100, 90, 40, 95}, 128, 0, {0, 3, 1, 2}, 3},
    {"ratio 0 keeps all", {100, 90, 40, 95}, 0, 0, {0, 3, 1, 2}, 4},
    {"ratio 255 keeps only the best ones", {100, 99, 100, 50}, 255, 0, {0, 2, 1, 3}, 2},
    {"ratio 255 keeps at least two", {100, 50, 30}, 255, 0, {0, 1, 2}, 2},
    {"ties: earliest frame first", {50, 70, 70, 10}, 0, 0, {1, 2, 0, 3}, 4},
    {"all equal", {20, 20, 20, 20, 20}, 255, 0, {0, 1, 2, 3, 4}, 5},
    {"best frame last", {1, 2, 3, 4, 5, 6, 7, 130}, 100, 0, {7, 6, 5, 4, 3, 2, 1, 0}, 2},
    {"cut after the third, t = 60", {10, 120, 61, 59, 90}, 128, 0, {1, 4, 2, 3, 0}, 3},
    {"reserved, N = 2: no ranking", {10, 90}, 255, 1, {0, 1}, 2},
    {"reserved: frame 0 stays the reference", {10, 40, 90, 60}, 128, 1, {0, 2, 3, 1}, 3},
    {"reserved: best other frame sets t", {130, 40, 40, 13}, 255, 1, {0, 1, 2, 3}, 3},
    {"single frame", {77}, 128, 0, {0}, 1},
    {"single frame, reserved", {77}, 128, 1, {0}, 1},
};

TEST(SelectReferenceFrames, RanksAndCountsFrames) {
    for (const rank_case &c : kRankCases) {
        for (int threads : {1, 4}) {
            seltest::small_session s(threads, c.reserved);
            std::vector<std::vector<uint8_t>> frames;
            std::vector<uint8_t *> addrs;
            for (uint32_t score : c.scores) frames.push_back(seltest::frame_with_score(score));
            for (auto &f : frames) addrs.push_back(f.data());
            const int n = int(frames.size());
            // No frame has index -5, so a slot the call leaves unwritten fails the comparison.
            std::vector<int32_t> order(size_t(n), -5);
            const int count =
                select_reference_frames(s.h, order.data(), addrs.data(), n, 4, 6, 26, 20, 64, c.ratio);
            EXPECT_EQ(c.count, count) << c.what << ", threads " << threads;
            EXPECT_EQ(c.order, order) << c.what << ", threads " << threads;
        }
    }
}

TEST(SelectReferenceFrames, NarrowRegionScoresZeroAndKeepsArrivalOrder) {
    seltest::small_session s(4);
    kcheck::rng rng(3);
    std::vector<std::vector<uint8_t>> frames = {rng.bytes(64 * 64, 0, 10), rng.bytes(64 * 64), rng.bytes(64 * 64)};
    std::vector<uint8_t *> addrs = {frames[0].data(), frames[1].data(), frames[2].data()};
    struct region {
        uint16_t w, h;
    };
    // Each region is too small for the 13 x 10 grid: 12 / 13 and 9 / 10 are 0. All scores are then
    // 0, and equal scores all pass even ratio 255. Frame 0 has the least detail, so a ranking by
    // content would not put it first.
    for (region r : {region{12, 40}, region{40, 9}, region{0, 0}}) {
        int32_t order[3] = {9, 9, 9};
        EXPECT_EQ(3, select_reference_frames(s.h, order, addrs.data(), 3, 2, 2, r.w, r.h, 64, 255))
            << r.w << " x " << r.h;
        EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), std::vector<int32_t>(order, order + 3)) << r.w << " x " << r.h;
    }
    // The same frames with a wide enough region are told apart.
    int32_t order[3];
    select_reference_frames(s.h, order, addrs.data(), 3, 2, 2, 26, 40, 64, 255);
    EXPECT_NE(0, order[0]);
    EXPECT_EQ(0, order[2]);
}

TEST(SelectReferenceFrames, WorkAreaFailureLeavesOrderAlone) {
    seltest::small_session s(2);
    auto a = seltest::frame_with_score(10), b = seltest::frame_with_score(90);
    uint8_t *addrs[2] = {a.data(), b.data()};
    // Preset to the reverse of arrival order, so that a list filled with 0, 1 before the failure
    // would be noticed.
    int32_t order[2] = {1, 0};
    alloc_fail_from(1);
    const int c = select_reference_frames(s.h, order, addrs, 2, 4, 6, 26, 20, 64, 0);
    alloc_fail_from(0);
    EXPECT_EQ(-1, c);
    EXPECT_EQ(1, order[0]);
    EXPECT_EQ(0, order[1]);
}

TEST(SelectReferenceFrames, SameResultWhenGridTasksRunOnTheCaller) {
    kcheck::rng rng(21);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t *> addrs;
    // The factor (k * 5) % 8 gives each frame its own value range; k = 3 yields 7 and the widest,
    // 40 + 175 = 215.
    for (int k = 0; k < 8; ++k) frames.push_back(rng.bytes(130 * 98, 0, 40 + 25 * ((k * 5) % 8)));
    for (auto &f : frames) addrs.push_back(f.data());
    auto run = [&](int threads, long fail_from, std::vector<int32_t> &order) {
        // The session is built before failures are switched on, so its pool is complete.
        seltest::small_session s(threads);
        order.assign(8, -1);
        alloc_fail_from(fail_from);
        const int c = select_reference_frames(s.h, order.data(), addrs.data(), 8, 3, 5, 127, 93, 130, 200);
        alloc_fail_from(0);
        return c;
    };
    std::vector<int32_t> want, got;
    const int want_c = run(1, 0, want);
    EXPECT_EQ(3, want[0]);  // frame 3 has the widest value range: the sharpest
    // The first allocation is the work area, whose failure ends the call. Starting at 2, 3 or 4
    // hits the queueing of tasks instead, and the affected frames are computed on the caller.
    for (long fail_from : {0L, 2L, 3L, 4L}) {
        const int c = run(4, fail_from, got);
        EXPECT_EQ(want_c, c) << "fail_from " << fail_from;
        EXPECT_EQ(want, got) << "fail_from " << fail_from;
    }
}

}  // namespace
