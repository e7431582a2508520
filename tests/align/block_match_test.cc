#include <gtest/gtest.h>

#include <vector>

#include "align/block_match.h"
#include "api/handle.h"
#include "tests/align/align_fixture.h"
#include "tests/common/kernel_check.h"

namespace {

// Copy of a w x h plane with p pixels of repeated edge on every side.
std::vector<uint8_t> clamp_padded(const std::vector<uint8_t> &src, int w, int h, int p) {
    const int pw = w + 2 * p, ph = h + 2 * p;
    std::vector<uint8_t> out(size_t(pw) * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const int sy = std::min(std::max(y - p, 0), h - 1), sx = std::min(std::max(x - p, 0), w - 1);
            out[size_t(y) * pw + x] = src[size_t(sy) * w + sx];
        }
    return out;
}

}  // namespace

// Blocks whose sampled region leaves the image read the nearest pixel inside:
// the same search on an edge-repeated copy, where every read is inside, gives
// the same position. Exact-size buffers let the sanitizer catch stray reads.
TEST(BlockMatch, ReadsOutsideTheImageTakeTheNearestPixel) {
    const align_dsp *dsp = align_dsp_get();
    kcheck::rng rng(21);
    struct c {
        int w, h, o, radius;
        sad_variant v;
    } cases[] = {{21, 21, 8, 1, SAD_EXPANDED}, {29, 13, 8, 1, SAD_EXPANDED}, {40, 36, 16, 2, SAD_EXPANDED},
                 {24, 24, 8, 1, SAD_FULL},     {64, 40, 32, 1, SAD_HALF}};
    const int P = 40;
    for (const c &t : cases) {
        auto ref = rng.bytes(size_t(t.w) * t.h), frm = rng.bytes(size_t(t.w) * t.h);
        auto pref = clamp_padded(ref, t.w, t.h, P), pfrm = clamp_padded(frm, t.w, t.h, P);
        const level_image ri{ref.data(), t.w, t.h, t.w}, fi{frm.data(), t.w, t.h, t.w};
        const int pw = t.w + 2 * P, ph = t.h + 2 * P;
        const level_image pri{pref.data(), pw, ph, pw}, pfi{pfrm.data(), pw, ph, pw};
        for (int ry = 0; ry + t.o <= t.h; ++ry)
            for (int rx = 0; rx + t.o <= t.w; rx += 3) {
                const int wy0 = std::max(0, ry - t.radius), wx0 = std::max(0, rx - t.radius);
                const int ny = std::min(t.h - t.o, ry + t.radius) - wy0 + 1;
                const int nx = std::min(t.w - t.o, rx + t.radius) - wx0 + 1;
                int by, bx, py, px;
                sad_search(dsp, ri, ry, rx, fi, wy0, wx0, ny, nx, t.o, t.v, &by, &bx);
                sad_search(dsp, pri, ry + P, rx + P, pfi, wy0 + P, wx0 + P, ny, nx, t.o, t.v, &py, &px);
                ASSERT_EQ(by, py - P) << kcheck::case_text("w", t.w, "h", t.h, "ry", ry, "rx", rx);
                ASSERT_EQ(bx, px - P) << kcheck::case_text("w", t.w, "h", t.h, "ry", ry, "rx", rx);
            }
    }
}

// Level images whose last blocks reach past the edge in the expanded variant
// (21 x 21: last block at 12, region up to 25; sides that are multiples of 4,
// as in the alignment, never do); every position stays in its window.
TEST(BlockMatch, CoarseSearchOnEdgeReachingSizes) {
    kcheck::rng rng(22);
    for (int side : {21, 29, 37, 45}) {
        auto ref = rng.bytes(size_t(side) * side), frm = rng.bytes(size_t(side) * side);
        const level_image ri{ref.data(), side, side, side}, fi{frm.data(), side, side, side};
        std::vector<int16_t> py(64), px(64);
        int offset[2], rows[2], cols[2];
        coarse_search(align_dsp_get(), ri, fi, 1, 8, offset, py.data(), px.data(), rows, cols, 4, nullptr);
        ASSERT_LE(rows[0] * cols[0], 64);
        for (int i = 0; i < rows[0]; ++i)
            for (int j = 0; j < cols[0]; ++j) {
                const int y = offset[0] + 8 * i, x = offset[1] + 8 * j;
                EXPECT_LE(std::abs(py[size_t(i * cols[0] + j)] - y), 1) << side;
                EXPECT_LE(std::abs(px[size_t(i * cols[0] + j)] - x), 1) << side;
                EXPECT_LE(py[size_t(i * cols[0] + j)], side - 8);
                EXPECT_LE(px[size_t(i * cols[0] + j)], side - 8);
            }
    }
}

// The last three tile rows and columns get an upper bound so that the matched
// block ends inside the picture; the fourth from the end and negative values
// are left alone. 200 x 136: 7 tile columns, 5 tile rows, last origins 168, 104.
TEST(BlockMatch, EdgeClampOnLastThreeTileRowsAndColumns) {
    aligntest::session s(200, 136, 2);
    mfnr_handle *h = s.h;
    ASSERT_EQ(h->T_col_max, 7);
    ASSERT_EQ(h->T_row_max, 5);
    struct c {
        int index;  // tile row (for mv_y) or tile column (for mv_x)
        int16_t in, out;
    } rows[] = {{4, 5, 0}, {4, -6, -6}, {3, 20, 8}, {3, 8, 8}, {2, 50, 40}, {2, 40, 40}, {1, 90, 90}, {0, 100, 100}},
      cols[] = {{6, 3, 0}, {6, -2, -2}, {5, 20, 8}, {4, 50, 40}, {4, 41, 40}, {3, 90, 90}, {0, 21, 21}};
    for (const c &t : rows) {
        for (int col = 0; col < 7; ++col) h->tile_buf_a[0][t.index * 7 + col] = t.in;
        std::fill(h->tile_buf_b[0], h->tile_buf_b[0] + s.tiles(), int16_t(0));
        clamp_edge_vectors(h, 1);
        for (int col = 0; col < 7; ++col) EXPECT_EQ(h->tile_buf_a[0][t.index * 7 + col], t.out) << "row " << t.index;
    }
    for (const c &t : cols) {
        for (int row = 0; row < 5; ++row) h->tile_buf_b[0][row * 7 + t.index] = t.in;
        std::fill(h->tile_buf_a[0], h->tile_buf_a[0] + s.tiles(), int16_t(0));
        clamp_edge_vectors(h, 1);
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(h->tile_buf_b[0][row * 7 + t.index], t.out) << "column " << t.index;
    }
}

// Two tile rows only: both are clamped, nothing is touched outside the table.
TEST(BlockMatch, EdgeClampOnTwoTileRows) {
    aligntest::session s(64, 64, 2);
    mfnr_handle *h = s.h;
    for (int i = 0; i < 4; ++i) h->tile_buf_a[0][i] = h->tile_buf_b[0][i] = 9;
    clamp_edge_vectors(h, 1);
    EXPECT_EQ(std::vector<int16_t>(h->tile_buf_a[0], h->tile_buf_a[0] + 4), (std::vector<int16_t>{9, 9, 0, 0}));
    EXPECT_EQ(std::vector<int16_t>(h->tile_buf_b[0], h->tile_buf_b[0] + 4), (std::vector<int16_t>{9, 0, 9, 0}));
}
