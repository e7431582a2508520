#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/alloc.h"
#include "platform/log.h"
#include "select/select.h"
#include "select/select_grid.h"
#include "tests/common/kernel_check.h"
#include "tests/select/select_test_util.h"

namespace {

struct block_case {
    const char *what;
    int bw, bh;
    std::vector<uint8_t> pixels;  // bh rows of bw
    int32_t value;
};

TEST(BlockValue, WorkedBlocks) {
    const block_case cases[] = {
        {"rows 0,0 / 0,8", 2, 2, {0, 0, 0, 8}, 4},
        {"rows 0,8 / 0,8", 2, 2, {0, 8, 0, 8}, 2},
        // First row and column add no differences of their own.
        {"edge only", 3, 3, {9, 9, 9, 9, 0, 0, 9, 0, 0}, (9 + 9 + 9 + 9) / 9},
        {"truncated", 3, 2, {0, 0, 0, 0, 5, 0}, (5 + 5 + 0 + 5) / 6},
        {"single column", 1, 4, {0, 200, 0, 200}, 0},
        {"single row", 5, 1, {0, 255, 0, 255, 0}, 0},
        {"empty", 0, 4, {}, 0},
    };
    for (const block_case &c : cases)
        EXPECT_EQ(c.value, select_block_value(c.pixels.data(), c.bw, c.bw, c.bh)) << c.what;
}

TEST(BlockValue, BlockSumsOfTheLargestRegionsDoNotWrap) {
    // Stride 0 makes every row of the block the same 0/255 row: each pixel
    // after the first column adds 255, so a region as large as the best-frame
    // query accepts (65535 / 13 x 65535 / 10) needs no gigabytes of frame.
    struct huge_case {
        const char *what;
        int bw, bh;
    };
    const huge_case cases[] = {
        {"small block", 100, 100},
        {"sum between 2^31 and 2^32", 4000, 4000},
        {"sum above 2^32", 5041, 6553},
    };
    for (const huge_case &c : cases) {
        std::vector<uint8_t> row(size_t(c.bw));
        for (int x = 0; x < c.bw; ++x) row[size_t(x)] = (x & 1) ? 255 : 0;
        const uint64_t sum = uint64_t(c.bh - 1) * uint64_t(c.bw - 1) * 255u;
        const int32_t want = int32_t(sum / (uint64_t(c.bw) * uint64_t(c.bh)));
        EXPECT_EQ(want, select_block_value(row.data(), 0, c.bw, c.bh)) << c.what;
    }
}

// Every difference of the rule taken one by one, for random blocks whose
// widths cover every tail length of the 16-pixel steps.
int32_t naive_block(const uint8_t *p, int stride, int bw, int bh) {
    int32_t sum = 0;
    for (int y = 1; y < bh; ++y)
        for (int x = 1; x < bw; ++x) {
            const int v = p[y * stride + x];
            sum += std::abs(v - p[(y - 1) * stride + x]) + std::abs(v - p[y * stride + x - 1]);
        }
    return (bw * bh) != 0 ? sum / (bw * bh) : 0;
}

TEST(BlockValue, RandomBlocksFollowTheRule) {
    kcheck::rng rng(11);
    for (int bw = 1; bw <= 50; ++bw)
        for (int bh : {1, 2, 7, 33}) {
            const int stride = bw + 3;
            auto px = rng.bytes(size_t(stride) * bh);
            ASSERT_EQ(naive_block(px.data(), stride, bw, bh), select_block_value(px.data(), stride, bw, bh))
                << kcheck::case_text("bw", bw, "bh", bh);
        }
}

std::vector<int32_t> grids(mfnr_handle *h, const std::vector<std::vector<uint8_t>> &frames, size_t offset,
                           int stride, int bw, int bh) {
    std::vector<uint8_t *> addrs;
    for (auto &f : frames) addrs.push_back(const_cast<uint8_t *>(f.data()));
    std::vector<int32_t> values(frames.size() * 130, -1);
    cal_T_ref_adapt(h, int(frames.size()), addrs.data(), offset, stride, values.data(), 13, 10, bw, bh);
    return values;
}

TEST(BlockGrid, FlatAlternatingAndBlockwiseConstantFrames) {
    seltest::small_session s(2);
    const int w = 160, h = 120;
    std::vector<uint8_t> flat(size_t(w) * h, 77), alternating(size_t(w) * h), blocks(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            alternating[size_t(y) * w + x] = (x & 1) ? 255 : 0;
            // Constant inside each 10 x 10 block of the grid below: no difference crosses a block edge.
            blocks[size_t(y) * w + x] = uint8_t((((y - 8) / 10 + (x - 10) / 10) & 1) ? 200 : 3);
        }
    // Region (10, 8, 130, 100): 10 x 10 blocks.
    auto v = grids(s.h, {flat, alternating, blocks}, size_t(8) * w + 10, w, 10, 10);
    for (int b = 0; b < 130; ++b) {
        EXPECT_EQ(0, v[b]) << "flat block " << b;
        // Each of the 9 x 9 inner pixels has a horizontal step of 255: 255 * 81 / 100.
        EXPECT_EQ(206, v[130 + b]) << "alternating block " << b;
        EXPECT_EQ(0, v[260 + b]) << "blockwise constant block " << b;
    }
}

TEST(BlockGrid, SameValuesWithEveryThreadCountAndFallback) {
    const int w = 96, h = 130;
    kcheck::rng rng(5);
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < 8; ++k) frames.push_back(rng.bytes(size_t(w) * h, 0, k * 30 + 10));
    // Full-frame region: bw = 7, bh = 13; the picture's last row and column are read.
    std::vector<int32_t> want;
    {
        seltest::small_session s(1);
        want = grids(s.h, frames, 0, w, 7, 13);
    }
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 130; ++b) {
            const int r = b / 13, c = b % 13;
            ASSERT_EQ(naive_block(frames[k].data() + r * 13 * w + c * 7, w, 7, 13), want[k * 130 + b])
                << kcheck::case_text("frame", k, "block", b);
        }
    struct mode {
        const char *what;
        int threads;
        long fail_from;  // 1, 2: task queueing fails from the first/second task (those frames run here)
    };
    const mode modes[] = {
        {"4 threads", 4, 0}, {"3 threads", 3, 0}, {"no task queued", 4, 1}, {"one task queued", 2, 2}};
    for (const mode &m : modes) {
        seltest::small_session s(m.threads);
        alloc_fail_from(m.fail_from);
        auto got = grids(s.h, frames, 0, w, 7, 13);
        alloc_fail_from(0);
        EXPECT_TRUE(kcheck::same_elements(m.what, want, got, 130));
    }
    // Without a pool every frame runs on the caller.
    seltest::small_session s(0);
    EXPECT_TRUE(kcheck::same_elements("no pool", want, grids(s.h, frames, 0, w, 7, 13), 130));
}

TEST(BlockGrid, OddSizesReadOnlyTheirPicture) {
    // Exactly sized planes: a read past the picture is caught by the address sanitizer.
    const int sizes[][2] = {{64, 64}, {66, 70}, {96, 130}, {130, 98}, {78, 64}};
    kcheck::rng rng(9);
    seltest::small_session s(4);
    for (auto &sz : sizes) {
        const int w = sz[0], h = sz[1];
        std::vector<std::vector<uint8_t>> frames = {rng.bytes(size_t(w) * h), rng.bytes(size_t(w) * h, 0, 9)};
        std::vector<uint8_t *> addrs = {frames[0].data(), frames[1].data()};
        int32_t order[2] = {7, 7};
        const int c = select_reference_frames(s.h, order, addrs.data(), 2, 0, 0, uint16_t(w), uint16_t(h), w, 100);
        EXPECT_EQ(2, c) << kcheck::case_text("w", w, "h", h);
        EXPECT_EQ(0, order[0]) << kcheck::case_text("w", w, "h", h);
        // A region ending exactly at the bottom-right corner.
        const int x0 = w % 13 + 13, y0 = h % 10 + 10;
        const int cc = select_reference_frames(s.h, order, addrs.data(), 2, uint16_t(x0), uint16_t(y0),
                                               uint16_t(w - x0), uint16_t(h - y0), w, 255);
        EXPECT_EQ(2, cc) << kcheck::case_text("w", w, "h", h);
    }
}

}  // namespace
