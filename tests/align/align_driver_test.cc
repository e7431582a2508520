#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "align/align.h"
#include "align/block_match.h"
#include "align/pyramid.h"
#include "platform/log.h"
#include "tests/align/align_fixture.h"

using aligntest::session;
using aligntest::shifted_luma;

namespace {

// Tiles two or more tiles away from every edge: their match, and the coarse
// blocks it is predicted from, stay inside the picture for shifts up to 21.
bool interior_tile(const mfnr_handle *h, int r, int c) {
    return r >= 2 && c >= 2 && r <= h->T_row_max - 3 && c <= h->T_col_max - 3;
}

std::vector<uint8_t> with_noise(std::vector<uint8_t> f, uint32_t seed, int amplitude) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    for (uint8_t &p : f) p = uint8_t(std::min(255, std::max(0, int(p) + d(gen))));
    return f;
}

}  // namespace

TEST(AlignDriver, NullHandle) {
    log_capture_start();
    EXPECT_EQ(align_selected_frames(nullptr), 1);
    EXPECT_TRUE(log_captured(log_capture_stop(), "align_selected_frames input null\n"));
}

TEST(AlignDriver, ScratchAllocationFailure) {
    session s(128, 96, 3);
    for (int k = 0; k < 3; ++k) s.set_frame(k, shifted_luma(128, 96, 0, k));
    std::fill(s.h->tile_buf_a[0], s.h->tile_buf_a[0] + s.tiles(), int16_t(77));
    log_capture_start();
    alloc_fail_from(1);
    const int rc = align_selected_frames(s.h);
    alloc_fail_from(0);
    const auto lines = log_capture_stop();
    EXPECT_EQ(rc, -2);
    EXPECT_TRUE(log_captured(lines, "MFNR_MEM: align memroy alloc failed, errro: -2\n"));
    EXPECT_TRUE(log_captured(lines, "align failed, error: -2\n"));
    EXPECT_FALSE(log_captured(lines, "ref:\n"));
    EXPECT_EQ(s.h->tile_buf_a[0][0], 77);  // nothing written
}

TEST(AlignDriver, MemoryAndTimingLines) {
    session s(320, 256, 2);  // W' = 320, H' = 256: no extension
    s.set_frame(0, shifted_luma(320, 256, 0, 0));
    s.set_frame(1, shifted_luma(320, 256, 1, 1));
    log_capture_start();
    ASSERT_EQ(align_selected_frames(s.h), 0);
    const auto lines = log_capture_stop();
    // 2 * 80 * 64 + 2 * 40 * 32 + 320 * 256 + 352 * 288 + 16 * 80
    EXPECT_TRUE(log_captured(lines, "MFNR_MEM: align memory 197376 bytes, pos = ", true));
    EXPECT_TRUE(log_captured(lines, "w = 80, h = 64\n", true));
    EXPECT_TRUE(log_captured(lines, "w = 320, h = 256\n", true));
    EXPECT_TRUE(log_captured(lines, "ref:\n"));
    EXPECT_TRUE(log_captured(lines, "cur:\n"));
    EXPECT_TRUE(log_captured(lines, " ms. align_selected_frames\n", true));
    int ref_lines = 0, cur_lines = 0;
    for (const auto &l : lines) {
        ref_lines += l.message.rfind("ref[", 0) == 0;
        cur_lines += l.message.rfind("cur[", 0) == 0;
    }
    EXPECT_EQ(ref_lines, 2);
    EXPECT_EQ(cur_lines, 3);
}

TEST(AlignDriver, IdenticalFramesGiveZeroTables) {
    session s(200, 166, 3);
    for (int k = 0; k < 3; ++k) s.set_frame(k, shifted_luma(200, 166, 0, 0));
    for (int k = 1; k < 3; ++k) std::fill(s.h->tile_buf_a[k - 1], s.h->tile_buf_a[k - 1] + s.tiles(), int16_t(5));
    ASSERT_EQ(align_selected_frames(s.h), 0);
    for (int k = 1; k < 3; ++k)
        for (int16_t v : s.tables(k)) ASSERT_EQ(v, 0) << "frame " << k;
}

// Content moved by (dy, dx) is found at +dy, +dx on interior tiles, up to the
// reach of the pyramid: 21 pixels, 17 when the level-2 radius is 1.
TEST(AlignDriver, ShiftsWithinReachAreRecovered) {
    struct c {
        int merge_mode, dy, dx;
    } cases[] = {{0, 0, 4}, {0, 6, 0}, {0, -5, 7}, {0, 12, -10}, {0, 21, -21}, {0, -21, -21}, {0, 19, 19},
                 {0, -16, 8}, {0, 3, -13}, {1, -8, 16}, {2, 17, -17}, {2, -17, 17}, {2, -6, 10}, {2, 9, -3}};
    const int W = 384, H = 320;
    for (const c &t : cases) {
        session s(W, H, 2, 4, t.merge_mode);
        s.set_frame(0, shifted_luma(W, H, 0, 0));
        s.set_frame(1, shifted_luma(W, H, t.dy, t.dx));
        ASSERT_EQ(align_selected_frames(s.h), 0);
        for (int r = 0; r < s.h->T_row_max; ++r)
            for (int c2 = 0; c2 < s.h->T_col_max; ++c2) {
                if (!interior_tile(s.h, r, c2)) continue;
                ASSERT_EQ(s.mv_y(1, r, c2), t.dy) << "mode " << t.merge_mode << " shift " << t.dy << "," << t.dx
                                                  << " tile " << r << "," << c2;
                ASSERT_EQ(s.mv_x(1, r, c2), t.dx) << "mode " << t.merge_mode << " shift " << t.dy << "," << t.dx
                                                  << " tile " << r << "," << c2;
            }
    }
}

// Content moved 3 pixels to the right: the reference block at x is found at
// x + 3, a positive horizontal displacement.
TEST(AlignDriver, ContentMovedRightGivesPositiveHorizontalValues) {
    const int W = 384, H = 320;
    session s(W, H, 2);
    s.set_frame(0, shifted_luma(W, H, 0, 0));
    s.set_frame(1, shifted_luma(W, H, 0, 3));
    ASSERT_EQ(align_selected_frames(s.h), 0);
    for (int r = 0; r < s.h->T_row_max; ++r)
        for (int c = 0; c < s.h->T_col_max; ++c) {
            if (!interior_tile(s.h, r, c)) continue;
            ASSERT_EQ(s.mv_x(1, r, c), 3) << "tile " << r << "," << c;
        }
}

TEST(AlignDriver, ShiftsBeyondReachAreNotReported) {
    struct c {
        int merge_mode, shift, reach;
    } cases[] = {{0, 25, 21}, {0, -24, 21}, {2, 19, 17}, {3, -20, 17}};
    const int W = 384, H = 320;
    for (const c &t : cases) {
        session s(W, H, 2, 4, t.merge_mode);
        s.set_frame(0, shifted_luma(W, H, 0, 0));
        s.set_frame(1, shifted_luma(W, H, t.shift, t.shift));
        ASSERT_EQ(align_selected_frames(s.h), 0);
        for (int16_t v : s.tables(1)) {
            ASSERT_NE(v, t.shift) << "mode " << t.merge_mode;
            ASSERT_LE(std::abs(v), t.reach) << "mode " << t.merge_mode;
        }
    }
}

// Every candidate of a flat area has SAD 0, so the top-left one wins at every
// level: tiles away from the top and left edges drift by the sum of radii.
TEST(AlignDriver, FlatAreasDriftUpAndLeft) {
    struct c {
        int merge_mode, drift;
    } cases[] = {{0, -21}, {1, -21}, {2, -17}};
    for (const c &t : cases) {
        session s(320, 288, 2, 2, t.merge_mode);
        s.set_frame(0, std::vector<uint8_t>(320 * 288, 90));
        s.set_frame(1, std::vector<uint8_t>(320 * 288, 90));
        ASSERT_EQ(align_selected_frames(s.h), 0);
        for (int r = 2; r < s.h->T_row_max; ++r)
            for (int c2 = 2; c2 < s.h->T_col_max; ++c2) {
                ASSERT_EQ(s.mv_y(1, r, c2), t.drift) << "mode " << t.merge_mode << " tile " << r << "," << c2;
                ASSERT_EQ(s.mv_x(1, r, c2), t.drift) << "mode " << t.merge_mode << " tile " << r << "," << c2;
            }
    }
}

// Level 1 of every frame lands in its reduced image: 2 x 2 box means of the
// picture extended to whole tiles by mirroring (66 x 70: 96 x 96, whose level
// 1 rows run into the next row's left border).
TEST(AlignDriver, LevelOneInReducedImages) {
    for (auto size : {std::pair<int, int>{66, 70}, {128, 96}, {150, 100}}) {
        const int W = size.first, H = size.second;
        session s(W, H, 3);
        for (int k = 0; k < 3; ++k) s.set_frame(k, with_noise(shifted_luma(W, H, k, -k), 40u + k, 3));
        ASSERT_EQ(align_selected_frames(s.h), 0);
        const int w1 = s.h->T_col_max * 16, h1 = s.h->T_row_max * 16;
        auto mirror = [](int i, int n) { return i >= n ? 2 * n - 2 - i : i; };
        for (int k = 0; k < 3; ++k) {
            const auto got = s.level1(k);
            const auto &f = s.lumas[size_t(k)];
            for (int y = 0; y < h1; ++y)
                for (int x = 0; x < w1; ++x) {
                    int sum = 0;
                    for (int u = 0; u < 2; ++u)
                        for (int v = 0; v < 2; ++v)
                            sum += f[size_t(mirror(2 * y + u, H)) * W + mirror(2 * x + v, W)];
                    ASSERT_EQ(got[size_t(y) * w1 + x], sum >> 2) << W << "x" << H << " frame " << k << " at " << y
                                                                  << "," << x;
                }
        }
    }
}

// The same burst with 1 to 4 pool threads (one frame after another with 1;
// with more, the first two pyramids share the pool's batches), and with every
// pool task refused (each runs on the calling thread), gives the same tables
// and reduced images, for 2, 3 and 6 frames. At 290 x 226 every pass is small
// enough for the caller alone; at 960 x 640 the first pyramid step and the
// matching of levels 1 and 0 run on the pool (SmallPassesRunOnTheCaller).
TEST(AlignDriver, SameResultForAnyThreadCount) {
    const struct {
        int W, H;
    } sizes[] = {{290, 226}, {960, 640}};
    for (const auto &size : sizes) {
        for (int N : {2, 3, 6}) {
            const int W = size.W, H = size.H;
            std::vector<std::vector<uint8_t>> frames;
            for (int k = 0; k < N; ++k)
                frames.push_back(with_noise(shifted_luma(W, H, 2 * k - 3, 5 - 3 * k), 7u + k, 12));
            std::vector<int16_t> want;
            std::vector<uint8_t> want_small;
            for (int run = 0; run < 5; ++run) {
                const int threads = run < 4 ? run + 1 : 4;
                session s(W, H, N, threads);
                for (int k = 0; k < N; ++k) s.set_frame(k, frames[size_t(k)]);
                if (run == 4) alloc_fail_from(2);  // the scratch block, then no task node
                const int rc = align_selected_frames(s.h);
                alloc_fail_from(0);
                ASSERT_EQ(rc, 0) << W << "x" << H << ", " << N << " frames, run " << run;
                std::vector<int16_t> got;
                std::vector<uint8_t> small;
                for (int k = 1; k < N; ++k) {
                    const auto t = s.tables(k);
                    got.insert(got.end(), t.begin(), t.end());
                }
                for (int k = 0; k < N; ++k) {
                    const auto l = s.level1(k);
                    small.insert(small.end(), l.begin(), l.end());
                }
                if (run == 0) {
                    want = got;
                    want_small = small;
                    bool any_nonzero = false;
                    for (int16_t v : got) any_nonzero |= v != 0;
                    EXPECT_TRUE(any_nonzero) << W << "x" << H << ", " << N << " frames";
                } else {
                    ASSERT_EQ(got, want) << W << "x" << H << ", " << N << " frames, run " << run;
                    ASSERT_EQ(small, want_small) << W << "x" << H << ", " << N << " frames, run " << run;
                }
            }
        }
    }
}

// Which passes run on the caller alone: the coarse ones at 1920 x 1080, none
// at 4000 x 3000, and at 960 x 640 some of each (the test above).
TEST(AlignDriver, SmallPassesRunOnTheCaller) {
    const struct {
        int w, h;
        bool caller;
    } steps[] = {
        {960, 540, false},   {480, 270, true},   {240, 135, true},   // 1920 x 1080, levels 1 to 3
        {2000, 1500, false}, {1000, 750, false}, {500, 375, false},  // 4000 x 3000
        {480, 320, false},   {240, 160, true},   {120, 80, true},    // 960 x 640
    };
    for (const auto &c : steps) EXPECT_EQ(pyramid_step_on_caller(c.w, c.h), c.caller) << c.w << "x" << c.h;
    // Block rows x columns, search radius and block side, coarse level first.
    const struct {
        int rows, cols, radius, side;
        bool caller;
    } levels[] = {
        {15, 28, 1, 8, true},  {17, 30, 2, 16, false}, {34, 60, 2, 16, false}, {34, 60, 1, 32, false},  // 1920 x 1080
        {46, 62, 1, 8, false}, {47, 62, 2, 16, false}, {94, 125, 2, 16, false}, {94, 125, 1, 32, false},  // 4000 x 3000
        {9, 14, 1, 8, true},   {10, 15, 2, 16, true},  {20, 30, 2, 16, false}, {20, 30, 1, 32, false},  // 960 x 640
    };
    for (const auto &c : levels)
        EXPECT_EQ(match_on_caller((long long)c.rows * c.cols, c.radius, c.side), c.caller)
            << c.rows << "x" << c.cols << " radius " << c.radius << " side " << c.side;
}

// Small and odd-shaped pictures (sides around multiples of 32, and W mod 32
// between 1 and 15, where level-1 rows run into the next row's border), with
// shifted and noisy frames: every run completes, stays inside its buffers
// (checked by the sanitizer build) and reports displacements within reach.
TEST(AlignDriver, SmallAndOddSizes) {
    const int widths[] = {64, 66, 78, 94, 96, 98, 126, 130, 162, 200, 290};
    const int heights[] = {64, 70, 96, 110, 130, 146, 258};
    for (int W : widths)
        for (int H : heights) {
            session s(W, H, 3, 3);
            s.set_frame(0, with_noise(shifted_luma(W, H, 0, 0), 1, 4));
            s.set_frame(1, with_noise(shifted_luma(W, H, 4, -7), 2, 4));
            s.set_frame(2, with_noise(shifted_luma(W, H, -15, 18), 3, 4));
            ASSERT_EQ(align_selected_frames(s.h), 0) << W << "x" << H;
            for (int k = 1; k < 3; ++k)
                for (int16_t v : s.tables(k)) ASSERT_LE(std::abs(v), 21) << W << "x" << H;
        }
}

// Only the fused positions get tables; the slots after them keep their contents.
TEST(AlignDriver, TablesBeyondTheFusedFramesAreKept) {
    session s(160, 128, 4);
    s.h->fuse_count = 2;
    s.set_frame(0, shifted_luma(160, 128, 0, 0));
    s.set_frame(1, shifted_luma(160, 128, 0, 0));
    for (int slot = 0; slot < 3; ++slot)
        std::fill(s.h->tile_buf_a[slot], s.h->tile_buf_a[slot] + s.tiles(), int16_t(77));
    ASSERT_EQ(align_selected_frames(s.h), 0);
    for (int16_t v : s.tables(1)) ASSERT_EQ(v, 0);
    for (int slot = 1; slot < 3; ++slot)
        for (int i = 0; i < s.tiles(); ++i) ASSERT_EQ(s.h->tile_buf_a[slot][i], 77) << "slot " << slot;
}
