// Tile windows, quarter sums and the per-band window-sum planes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "merge/hanwin_tables.h"
#include "tests/merge/merge_fixture.h"

TEST(Hanwin, ProfilesMatchTheirRows) {
    const int luma_rows[33] = {16, 18, 19, 21, 23, 24, 26, 28, 30, 32, 34, 36, 38, 39, 41, 43, 45,
                               47, 49, 51, 53, 54, 56, 57, 58, 60, 61, 61, 62, 63, 63, 63, 64};
    const int chroma_rows[17] = {16, 19, 23, 26, 30, 34, 38, 41, 45, 49, 53, 56, 58, 61, 62, 63, 64};
    int32_t w64[64], w32[32];
    window_profile(64, w64);
    window_profile(32, w32);
    for (int k = 0; k <= 32; ++k) EXPECT_EQ(luma_rows[k], w64[k]) << "w64(" << k << ")";
    for (int j = 1; j < 32; ++j) EXPECT_EQ(w64[32 - j], w64[32 + j]) << j;
    for (int k = 0; k <= 16; ++k) EXPECT_EQ(chroma_rows[k], w32[k]) << "w32(" << k << ")";
    for (int j = 1; j < 16; ++j) EXPECT_EQ(w32[16 - j], w32[16 + j]) << j;
}

TEST(Hanwin, WindowsAndQuartersInTheSession) {
    mergetest::session s(96, 64, 2);
    const hanwin_desc &hw = s.h->hanwin;
    EXPECT_EQ(4096, hw.luma_window[32 * 64 + 32]);
    EXPECT_EQ(4096, hw.chroma_window[16 * 32 + 16]);
    EXPECT_EQ(16 * 16, hw.luma_window[0]);
    EXPECT_EQ(16 * 64, hw.luma_window[32]);
    struct sides {
        const uint16_t *win;
        uint16_t *const *q;
        int s;
    } cases[] = {{hw.luma_window, hw.luma_quarter, 64}, {hw.chroma_window, hw.chroma_quarter, 32}};
    for (const sides &c : cases) {
        const int h = c.s / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < h; ++x) {
                const int tl = c.win[y * c.s + x], tr = c.win[y * c.s + x + h];
                const int bl = c.win[(y + h) * c.s + x], br = c.win[(y + h) * c.s + x + h];
                const int i = y * h + x;
                ASSERT_EQ(tl + tr, c.q[0][i]);
                ASSERT_EQ(bl + br, c.q[1][i]);
                ASSERT_EQ(tl + bl, c.q[2][i]);
                ASSERT_EQ(tr + br, c.q[3][i]);
                ASSERT_EQ(tl + tr + bl + br, c.q[4][i]);
                ASSERT_EQ(c.q[0][i], c.q[5][i]);
                ASSERT_EQ(c.q[1][i], c.q[5][(y + h) * h + x]);
                ASSERT_EQ(c.q[2][i], c.q[6][y * c.s + x]);
                ASSERT_EQ(c.q[3][i], c.q[6][y * c.s + x + h]);
            }
        }
    }
}

namespace {

// Window sum at padded pixel (y, x) over the tiles of tile rows [r0, r1):
// every tile whose square holds the pixel adds its window value there.
int expected_sum(const hanwin_desc &hw, bool chroma, int r0, int r1, int y, int x) {
    const int t = 32, k = chroma ? 32 : 64;
    const uint16_t *win = chroma ? hw.chroma_window : hw.luma_window;
    int sum = 0;
    for (int r = r0; r < r1; ++r) {
        const int oy = r < hw.tile_rows - 1 ? r * t : hw.height - t;
        for (int c = 0; c < hw.tile_cols; ++c) {
            const int ox = c < hw.tile_cols - 1 ? c * t : hw.width - t;
            const int py = chroma ? oy / 2 : oy, px = chroma ? ox / 2 : ox;
            if (y >= py && y < py + k && x >= px && x < px + k) sum += win[(y - py) * k + (x - px)];
        }
    }
    return sum & 0xffff;
}

}  // namespace

TEST(Hanwin, BandSumsCoverExactlyTheBandTiles) {
    // 66 and 98 shift the last tile row over rows that an earlier band
    // converts; 96 x 130 and 130 x 96 shift a column or not at all.
    const int sizes[][2] = {{64, 64}, {96, 66}, {160, 98}, {96, 130}, {130, 96}, {200, 262}};
    for (const auto &sz : sizes) {
        mergetest::session s(sz[0], sz[1], 2, 3);
        const hanwin_desc &hw = s.h->hanwin;
        const int pw = hw.padded_width, ph = hw.padded_height;
        for (int band = 0; band < 4; ++band) {
            int first, end;
            hanwin_band_tile_rows(hw.tile_rows, band, &first, &end);
            const int y_b = 32 * first;
            const int covered_end = end == hw.tile_rows ? ph : (end - 1) * 32 + 64;
            for (int y = y_b; y < covered_end && first < end; ++y)
                for (int x = 0; x < pw; ++x)
                    ASSERT_EQ(expected_sum(hw, false, first, end, y, x), hw.den_y[band][size_t(y - y_b) * pw + x])
                        << "W=" << sz[0] << " H=" << sz[1] << " band " << band << " luma (" << y << ", " << x << ")";
            for (int y = y_b / 2; y < covered_end / 2 && first < end; ++y)
                for (int x = 0; x < pw / 2; ++x)
                    ASSERT_EQ(expected_sum(hw, true, first, end, y, x),
                              hw.den_c[band][size_t(y - y_b / 2) * (pw / 2) + x])
                        << "W=" << sz[0] << " H=" << sz[1] << " band " << band << " chroma (" << y << ", " << x << ")";
        }
    }
}

TEST(Hanwin, InteriorAndShiftedValues) {
    mergetest::session s(256, 66, 2);
    const hanwin_desc &hw = s.h->hanwin;
    const int pw = hw.padded_width;
    int32_t w[64];
    window_profile(64, w);
    // Interior tile centre: four half-overlapping windows.
    EXPECT_EQ(8100, hw.den_y[0][size_t(16 + 32) * pw + 48 + 32]);
    // H = 66: the last tile row starts at padded row 34 and is not part of
    // band 0 (tile rows 0 and 1), whose picture rows reach padded row 47.
    const int col = 16 + 64;  // column offsets 16 and 48 of two tiles
    EXPECT_EQ((w[40] + w[8]) * (w[16] + w[48]), hw.den_y[0][size_t(40) * pw + col]);
    // Band 1 blends tile rows 0 .. 2, the shifted one included.
    EXPECT_EQ((w[40] + w[8] + w[6]) * (w[16] + w[48]), hw.den_y[1][size_t(40) * pw + col]);
}

TEST(Hanwin, SameSumsWhenTasksRunOnTheCaller) {
    mergetest::session s(160, 98, 2, 4);
    hanwin_desc &hw = s.h->hanwin;
    const size_t bytes = size_t(hw.s0 + hw.s1 + hw.s2 + hw.s3);
    const std::vector<uint8_t> pooled(hw.base, hw.base + bytes);
    std::memset(hw.base, 0xEE, bytes);
    alloc_fail_from(1);  // no task can be queued
    calcHanwinBufContent(s.h.get(), &hw);
    alloc_fail_from(0);
    EXPECT_EQ(0, std::memcmp(pooled.data(), hw.base, bytes));
}
