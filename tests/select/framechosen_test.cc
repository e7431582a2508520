/*
 * Checks the exported best-frame query on planes whose sharpness is known beforehand. Each case
 * wraps its planes in a query record, makes the call, and then looks at the returned index, the
 * captured log and the record itself, since the call may rewrite the region. The index is preset
 * to 99 or 77, which no successful case expects, so an index left unwritten shows up. The record
 * holds bare pointers, so the planes have to outlive the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/mfnr.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "tests/common/kernel_check.h"
#include "tests/select/select_test_util.h"

namespace {

// frame_num takes the full list size while the copy stops at the array's capacity. Slots without a
// frame stay null because the record is value-initialised.
mfnr_chosen_param query(const std::vector<std::vector<uint8_t>> &frames, int w, int h, uint16_t x, uint16_t y,
                        uint16_t rw, uint16_t rh) {
    mfnr_chosen_param p{};
    p.frame_num = uint16_t(frames.size());
    for (size_t i = 0; i < frames.size() && i < MFNR_CHOSEN_MAX_FRAMES; ++i) p.frames[i] = frames[i].data();
    p.roi_x = x;
    p.roi_y = y;
    p.roi_w = rw;
    p.roi_h = rh;
    p.width = uint16_t(w);
    p.height = uint16_t(h);
    return p;
}

// The planes use the helper's default size and region, so a query has to ask for (4, 6, 26, 20) at
// stride 64 to get these scores.
std::vector<std::vector<uint8_t>> scored_frames(const std::vector<uint32_t> &scores) {
    std::vector<std::vector<uint8_t>> f;
    for (uint32_t s : scores) f.push_back(seltest::frame_with_score(s));
    return f;
}

TEST(FrameChosen, NamesTheSharpestFrame) {
    struct chosen_case {
        const char *what;
        std::vector<uint32_t> scores;
        uint32_t index;
    };
    // A score is the sum over 13 x 10 blocks of 2 x 2 pixels. For 1000, 90 blocks hold 8 and 40
    // hold 7: 720 + 280.
    const chosen_case cases[] = {
        {"single frame", {5}, 0},
        {"best in the middle", {100, 90, 130, 95}, 2},
        {"ties: lowest index", {50, 120, 120, 3}, 1},
        {"all equal", {7, 7, 7}, 0},
        {"ten frames, best last", {1, 2, 3, 4, 5, 6, 7, 8, 9, 1000}, 9},
        {"no threshold, no fixed first frame", {10, 11}, 1},
    };
    for (const chosen_case &c : cases) {
        auto frames = scored_frames(c.scores);
        auto p = query(frames, 64, 64, 4, 6, 26, 20);
        uint32_t index = 99;
        log_capture_start();
        EXPECT_EQ(0, mfnr_framechosen_5(&p, &index)) << c.what;
        auto lines = log_capture_stop();
        EXPECT_EQ(c.index, index) << c.what;
        EXPECT_TRUE(log_captured(lines, "mfnr_framechosen_5: chosen_index = " + std::to_string(c.index) + "\n"))
            << c.what;
        // A usable region has to come back as it was passed.
        EXPECT_EQ(4, p.roi_x) << c.what;
        EXPECT_EQ(26, p.roi_w) << c.what;
    }
}

TEST(FrameChosen, UnusableRegionIsReplacedInTheCallersRecord) {
    // Sharp content only in the centre third of a 96 x 66 picture: rows 22..43, columns 32..63.
    kcheck::rng rng(4);
    std::vector<std::vector<uint8_t>> frames(3, std::vector<uint8_t>(96 * 66, 50));
    for (int y = 22; y < 44; ++y)
        for (int x = 32; x < 64; ++x) frames[1][size_t(y) * 96 + x] = uint8_t(rng.uniform(0, 255));
    struct region_case {
        uint16_t x, y, w, h;
        bool replaced;
        const char *line;
    };
    // Offset 1 plus width 96 passes the right edge, offset 1 plus height 66 the bottom, and the
    // third region is empty. The last one fits exactly and must stay. The replacement is the
    // centre third: 96 / 3 = 32 and 66 / 3 = 22, for offset and size alike.
    const region_case cases[] = {
        {1, 0, 96, 66, true, "ROI size is abnormal. (1, 0), width = 96, height = 66\n"},
        {0, 1, 96, 66, true, "ROI size is abnormal. (0, 1), width = 96, height = 66\n"},
        {0, 0, 0, 0, true, "ROI size is abnormal. (0, 0), width = 0, height = 0\n"},
        {0, 0, 96, 66, false, nullptr},
    };
    for (const region_case &c : cases) {
        auto p = query(frames, 96, 66, c.x, c.y, c.w, c.h);
        uint32_t index = 99;
        log_capture_start();
        EXPECT_EQ(0, mfnr_framechosen_5(&p, &index));
        auto lines = log_capture_stop();
        EXPECT_EQ(1u, index);
        if (c.replaced) {
            EXPECT_TRUE(log_captured(lines, c.line)) << c.line;
            EXPECT_EQ(32, p.roi_x);
            EXPECT_EQ(32, p.roi_w);
            EXPECT_EQ(22, p.roi_y);
            EXPECT_EQ(22, p.roi_h);
        } else {
            EXPECT_FALSE(log_captured(lines, "ROI size is abnormal.", true));
            EXPECT_EQ(96, p.roi_w);
            EXPECT_EQ(66, p.roi_h);
        }
    }
}

// Width 12 is below the 13 grid columns, so blocks are 12 / 13 = 0 pixels wide and each frame
// scores 0. The tie goes to index 0, although frame 1 holds the most detail.
TEST(FrameChosen, NarrowRegionGivesFrameZero) {
    auto frames = scored_frames({0, 130, 60});
    auto p = query(frames, 64, 64, 4, 6, 12, 20);
    uint32_t index = 99;
    EXPECT_EQ(0, mfnr_framechosen_5(&p, &index));
    EXPECT_EQ(0u, index);
}

TEST(FrameChosen, RejectsRecordsItCannotServe) {
    auto frames = scored_frames({10, 20, 30});
    struct bad_case {
        const char *what;
        int frame_num;
        int null_slot;  // -1: none
        long fail_from;
        int32_t rc;
    };
    // Result 1 means an unusable argument, 2 a failed allocation; fail_from counts the query's own
    // allocations, the order list first and the block values second.
    const bad_case cases[] = {
        {"frame_num 0", 0, -1, 0, 1},   {"frame_num 11", 11, -1, 0, 1},     {"null frame", 3, 2, 0, 1},
        {"no order list", 3, -1, 1, 2}, {"no block values", 3, -1, 2, 2},
    };
    for (const bad_case &c : cases) {
        auto p = query(frames, 64, 64, 4, 6, 26, 20);
        p.frame_num = uint16_t(c.frame_num);
        if (c.null_slot >= 0) p.frames[c.null_slot] = nullptr;
        uint32_t index = 77;
        alloc_fail_from(c.fail_from);
        EXPECT_EQ(c.rc, mfnr_framechosen_5(&p, &index)) << c.what;
        alloc_fail_from(0);
        // A failed query must not touch the caller's index.
        EXPECT_EQ(77u, index) << c.what;
    }
    uint32_t index = 77;
    auto p = query(frames, 64, 64, 4, 6, 26, 20);
    EXPECT_EQ(1, mfnr_framechosen_5(nullptr, &index));
    EXPECT_EQ(1, mfnr_framechosen_5(&p, nullptr));
    EXPECT_EQ(77u, index);
}

}  // namespace
