// Motion range of the 3 x 3 tile neighbourhood and the strengths from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "merge/sigma_blk.h"

namespace {

// Checks how motion differences between neighbouring tiles become luma and chroma strengths.
// sigma_from_range maps one range M to both strengths, through two ramps with flat parts before,
// between and after them. sigma_blk_frame works on a whole grid, giving each tile a range from its
// 3 x 3 neighbourhood and the strengths for it. The levels here are the thresholds 2, 6, 10 and
// 20, then the luma strengths 10, 50 and 200.
const sigma_levels kLevels = {2, 6, 10, 20, 10, 50, 200};

struct grid {
    int rows, cols;
    std::vector<int16_t> my, mx, range;
    std::vector<uint8_t> sy, sc;
    // Tiles lie row by row, and the vectors start at zero, so a test sets only the tiles that
    // move.
    grid(int r, int c) : rows(r), cols(c), my(size_t(r * c)), mx(size_t(r * c)), range(size_t(r * c)),
                         sy(size_t(r * c)), sc(size_t(r * c)) {}
    void run(const sigma_levels &lv = kLevels) {
        sigma_blk_frame(my.data(), mx.data(), rows, cols, &lv, range.data(), sy.data(), sc.data());
    }
};

}  // namespace

TEST(SigmaBlk, StrengthsPerRangeRow) {
    struct range_case {
        int32_t M;
        int sy, sc;
    } cases[] = {
        {0, 10, 1},    {2, 10, 1},                  // M <= t0
        {3, 20, 2},    {4, 30, 3},   {6, 50, 5},    // r0 + (M - 2) * 40 / 4, 1 + 4 * (M - 2) / 4
        {8, 50, 5},    {10, 50, 5},                 // plateau
        {11, 65, 5},   {15, 125, 7}, {19, 185, 9},  // r1 + (M - 10) * 150 / 10, 5 + 5 * (M - 10) / 10
        {20, 200, 10}, {21, 200, 10}, {5000, 200, 10},
    };
    // On the second ramp M = 15 gives 50 + 5 * 150 / 10 = 125 for luma and 5 + 5 * 5 / 10 = 7 for
    // chroma, as integer division drops the half.
    for (const range_case &c : cases) {
        uint8_t sy = 0, sc = 0;
        sigma_from_range(c.M, &kLevels, &sy, &sc);
        EXPECT_EQ(c.sy, sy) << "M=" << c.M;
        EXPECT_EQ(c.sc, sc) << "M=" << c.M;
    }
}

TEST(SigmaBlk, EqualThresholdsNeverDivideByZero) {
    // With t0 = t1 and t2 = t3 both ramps are empty, so the strength jumps: 4 still gives 7 and 5
    // gives 30, 9 still gives 30 and 10 gives 90.
    const sigma_levels lv = {4, 4, 9, 9, 7, 30, 90};
    struct range_case {
        int32_t M;
        int sy, sc;
    } cases[] = {{4, 7, 1}, {5, 30, 5}, {9, 30, 5}, {10, 90, 10}};
    for (const range_case &c : cases) {
        uint8_t sy = 0, sc = 0;
        sigma_from_range(c.M, &lv, &sy, &sc);
        EXPECT_EQ(c.sy, sy) << "M=" << c.M;
        EXPECT_EQ(c.sc, sc) << "M=" << c.M;
    }
}

TEST(SigmaBlk, EqualVectorsGiveRangeZero) {
    // The range measures differences between tiles, so a shift shared by the whole grid counts as
    // no motion, however large it is.
    for (int v : {0, 5, -7, 300}) {
        grid g(4, 6);
        for (size_t i = 0; i < g.my.size(); ++i) {
            g.my[i] = int16_t(v);
            g.mx[i] = int16_t(-v);
        }
        g.run();
        for (size_t i = 0; i < g.my.size(); ++i) {
            ASSERT_EQ(0, g.range[i]);
            ASSERT_EQ(kLevels.r0, g.sy[i]);
            ASSERT_EQ(1, g.sc[i]);
        }
    }
}

TEST(SigmaBlk, OneMovedTileReachesItsNeighboursOnly) {
    struct spot {
        int r, c;
    } spots[] = {{2, 3}, {0, 0}, {4, 6}, {0, 4}};  // interior, corners, edge
    for (const spot &sp : spots) {
        grid g(5, 7);
        g.mx[size_t(sp.r * 7 + sp.c)] = 6;
        g.run();
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 7; ++c) {
                // The moved tile affects 9 tiles from the interior, 6 from an edge and 4 from a
                // corner; reach must not wrap into the next row.
                const bool near = std::abs(r - sp.r) <= 1 && std::abs(c - sp.c) <= 1;
                ASSERT_EQ(near ? 6 : 0, g.range[size_t(r * 7 + c)]) << "spot " << sp.r << "," << sp.c << " tile " << r
                                                                     << "," << c;
            }
    }
}

TEST(SigmaBlk, SignsAreIgnoredAndComponentsAdd) {
    grid g(3, 3);
    // This makes a checkerboard of 3 and -3, whose equal magnitudes must give range 0.
    for (size_t i = 0; i < 9; ++i) g.my[i] = int16_t(i % 2 ? -3 : 3);
    g.run();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(0, g.range[size_t(i)]) << i;
    for (size_t i = 0; i < 9; ++i) g.my[i] = 0;
    g.my[4] = -2;
    g.mx[4] = 5;
    g.run();
    // The centre is in the neighbourhood of all nine tiles, so each gets |-2| + |5| = 7, which
    // lies on the plateau from 6 to 10.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(7, g.range[size_t(i)]) << i;
    EXPECT_EQ(50, g.sy[0]);
    EXPECT_EQ(5, g.sc[0]);
}
