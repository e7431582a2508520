#include <gtest/gtest.h>

#include "align/align_grid.h"

namespace {
const uint8_t kScale[4] = {32, 16, 16, 8};
}

// Every accepted side: the level-0 grid is exactly the tile grid at phase 0,
// and no level places a block outside its level image or more blocks than
// the result planes hold.
TEST(AlignGrid, LevelZeroIsTheTileGridForEveryEvenSide) {
    for (int n = 64; n <= 9000; n += 2) {
        const int tiles = (n + 31) >> 5;
        grid_axis axes[4];
        align_axis_chain(tiles, kScale, axes);
        ASSERT_EQ(axes[0].count, tiles) << "side " << n;
        ASSERT_EQ(axes[0].phase, 0) << "side " << n;
        ASSERT_EQ(axes[0].partial, 0) << "side " << n;
        for (int l = 0; l < 4; ++l) {
            const int side = (tiles * 32) >> l, o = kScale[l];
            ASSERT_GE(axes[l].count, 1) << "side " << n << " level " << l;
            ASSERT_LE(axes[l].count, tiles) << "side " << n << " level " << l;
            ASSERT_GE(axes[l].phase, 0) << "side " << n << " level " << l;
            ASSERT_LE(axes[l].phase + o * axes[l].count, side) << "side " << n << " level " << l;
        }
        // Level 3: the expanded region (block +-4, plus the radius of 1) of the
        // last block of a grid with more than one block ends inside the level.
        if (axes[3].count > 1) {
            const int last = axes[3].phase + 8 * (axes[3].count - 1);
            ASSERT_LE(last + 1 + 12, (tiles * 32) >> 3) << "side " << n;
        }
    }
}

TEST(AlignGrid, FourThousandPixelWidth) {
    grid_axis axes[4];
    align_axis_chain(125, kScale, axes);
    EXPECT_EQ(axes[3].count, 61);
    EXPECT_EQ(axes[3].phase, 4);
    EXPECT_EQ(axes[2].count, 62);
    EXPECT_EQ(axes[2].phase, 8);
    EXPECT_EQ(axes[1].count, 125);
    EXPECT_EQ(axes[1].phase, 0);
    EXPECT_EQ(axes[0].count, 125);
}

TEST(AlignGrid, CoarsePhaseAndCount) {
    struct c {
        int n, count, phase;
    } cases[] = {
        {500, 61, 4},  // leftover 4: phase 4, last block dropped
        {496, 60, 8},  // no leftover: the first block is skipped, the last dropped
        {8, 1, 0},     // one block only
        {16, 1, 8},
        {12, 1, 4},
        {21, 2, 4},    // leftover 5: half 2 rounded up to the quantum
        {10, 1, 1},    // leftover 2: phase 1, no rounding below 4
    };
    for (const c &t : cases) {
        grid_axis a;
        coarse_axis(t.n, 8, 4, &a);
        EXPECT_EQ(a.count, t.count) << "n " << t.n;
        EXPECT_EQ(a.phase, t.phase) << "n " << t.n;
    }
}

TEST(AlignGrid, GridHalf) {
    const int cases[][3] = {{0, 4, 0}, {2, 4, 1}, {3, 4, 1}, {4, 4, 4}, {5, 4, 4}, {7, 4, 4}, {10, 4, 8}, {15, 4, 8}};
    for (const auto &c : cases) EXPECT_EQ(grid_half(c[0], c[1]), c[2]) << "v " << c[0];
}

TEST(AlignGrid, PartialLastBlockOnlyAtLevelZero) {
    grid_axis a;
    refine_axis(0, 100, 32, 1, 3, 0, &a);  // 4 pixels left over after three blocks
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.partial, 1);
    EXPECT_EQ(a.rem, 4);
    refine_axis(1, 100, 32, 1, 3, 0, &a);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.partial, 0);
    refine_axis(1, 100, 16, 2, 2, 10, &a);  // phase 20: one block ahead, remainder 16
    EXPECT_EQ(a.before, 1);
    EXPECT_EQ(a.phase, 4);
    EXPECT_EQ(a.count, 1 + 4 + 1);
}
