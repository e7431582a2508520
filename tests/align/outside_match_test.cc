// The outside matching: border tiles whose content lies partly outside the
// other frame get their true vector, where the inside-only search clamps it.
// Frames are crops of one larger scene, so the true motion is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "align/align.h"
#include "align/block_match.h"
#include "tests/align/align_fixture.h"
#include "tests/common/kernel_check.h"
#include "tests/common/test_support.h"

using aligntest::session;
using aligntest::shifted_luma;

namespace {

struct shift_case {
    int W, H;
    int dy, dx;  // content of frame 1 moved by (dy, dx): its vector at every tile
};

// Shifts of every sign that a hand-held burst has; sizes of 2 x 2 tiles and
// up, where the border tiles are most or all of the picture.
const shift_case kShifts[] = {
    {64, 64, -3, 1},  {64, 64, 2, -5},   {64, 64, -6, -6},  {64, 96, -5, 3},   {96, 96, 5, 4},
    {96, 96, -7, 3},  {128, 128, -9, -2}, {128, 96, 3, -9}, {160, 96, 6, 8},
};

// Larger shifts, up to most of the reach: a border block then lies mostly
// outside the frame, where the mirrored border decides some matches.
const shift_case kLargeShifts[] = {
    {128, 128, 11, 8}, {160, 96, -4, 13}, {256, 128, -15, 6}, {256, 256, 18, -17}, {96, 96, -12, -12},
};

std::string name_of(const shift_case &c) {
    return std::to_string(c.W) + "x" + std::to_string(c.H) + " shift (" + std::to_string(c.dy) + ", " +
           std::to_string(c.dx) + ")";
}

// Tiles whose vector would put the matched block partly outside the picture.
int reaching_tiles(const session &s, const shift_case &c) {
    int n = 0;
    for (int r = 0; r < s.h->T_row_max; ++r)
        for (int col = 0; col < s.h->T_col_max; ++col) {
            const int y = 32 * r + c.dy, x = 32 * col + c.dx;
            n += (y < 0 || x < 0 || y > c.H - 32 || x > c.W - 32);
        }
    return n;
}

}  // namespace

TEST(OutsideMatch, BorderTilesGetTheTrueVector) {
    for (const shift_case &c : kShifts) {
        session s(c.W, c.H, 2, 4, 0, true);
        ASSERT_EQ(s.h->outside_reach, 21);
        s.set_frame(0, shifted_luma(c.W, c.H, 0, 0));
        s.set_frame(1, shifted_luma(c.W, c.H, c.dy, c.dx));
        ASSERT_GT(reaching_tiles(s, c), 0) << name_of(c);
        ASSERT_EQ(align_selected_frames(s.h), 0);
        for (int r = 0; r < s.h->T_row_max; ++r)
            for (int col = 0; col < s.h->T_col_max; ++col) {
                EXPECT_EQ(s.mv_y(1, r, col), c.dy) << name_of(c) << " tile " << r << "," << col;
                EXPECT_EQ(s.mv_x(1, r, col), c.dx) << name_of(c) << " tile " << r << "," << col;
            }
    }
}

// Large shifts: far more tiles get the true vector than with the inside-only
// search, and nearly all of them do.
TEST(OutsideMatch, LargeShiftsFindTheTrueVectorAtMostTiles) {
    for (const shift_case &c : kLargeShifts) {
        int right[2] = {0, 0}, tiles = 0;
        for (int on = 0; on < 2; ++on) {
            session s(c.W, c.H, 2, 4, 0, on == 1);
            s.set_frame(0, shifted_luma(c.W, c.H, 0, 0));
            s.set_frame(1, shifted_luma(c.W, c.H, c.dy, c.dx));
            ASSERT_EQ(align_selected_frames(s.h), 0);
            tiles = s.tiles();
            for (int r = 0; r < s.h->T_row_max; ++r)
                for (int col = 0; col < s.h->T_col_max; ++col)
                    right[on] += s.mv_y(1, r, col) == c.dy && s.mv_x(1, r, col) == c.dx;
        }
        EXPECT_GE(right[1] * 10, tiles * 7) << name_of(c) << ": " << right[1] << " of " << tiles;
        EXPECT_GE(right[1] - right[0], tiles / 5) << name_of(c) << ": " << right[0] << " -> " << right[1];
    }
}

// The same bursts with the key off: the tiles whose match reaches outside
// keep the inside-only clamp (which is why the key exists), the others are
// found as with it on.
TEST(OutsideMatch, InsideOnlySearchClampsTheSameBorderTiles) {
    for (const shift_case &c : kShifts) {
        session s(c.W, c.H, 2);
        ASSERT_EQ(s.h->outside_reach, 0);
        s.set_frame(0, shifted_luma(c.W, c.H, 0, 0));
        s.set_frame(1, shifted_luma(c.W, c.H, c.dy, c.dx));
        ASSERT_EQ(align_selected_frames(s.h), 0);
        int wrong = 0;
        for (int r = 0; r < s.h->T_row_max; ++r)
            for (int col = 0; col < s.h->T_col_max; ++col) {
                const int y = 32 * r + s.mv_y(1, r, col), x = 32 * col + s.mv_x(1, r, col);
                EXPECT_TRUE(y >= 0 && x >= 0 && y <= c.H - 32 && x <= c.W - 32) << name_of(c);
                wrong += s.mv_y(1, r, col) != c.dy || s.mv_x(1, r, col) != c.dx;
            }
        EXPECT_GE(wrong, reaching_tiles(s, c)) << name_of(c);
    }
}

// In merge mode 2 the level-2 radius is 1: the reach is 17.
TEST(OutsideMatch, MarginsAreTheSearchReachFromEachLevel) {
    const struct {
        int merge_mode;
        int margin[4];
    } cases[] = {{0, {21, 10, 4, 1}}, {1, {21, 10, 4, 1}}, {2, {17, 8, 3, 1}}};
    for (const auto &c : cases) {
        session s(64, 64, 2, 4, c.merge_mode, true);
        int margin[4];
        outside_margins(s.h->align_level_param, margin);
        for (int l = 0; l < 4; ++l) EXPECT_EQ(margin[l], c.margin[l]) << "mode " << c.merge_mode << " level " << l;
        EXPECT_EQ(s.h->outside_reach, c.margin[0]);
    }
}

// Frames moved beyond the reach: every tile's block stays within the reach
// outside the picture (the merge reads no further), at the first and last
// tile rows and columns, the last ones ending at the picture edge.
TEST(OutsideMatch, VectorsStayWithinTheReach) {
    const shift_case cases[] = {{64, 64, -30, 30}, {64, 96, 30, -30}, {130, 66, -25, 26}, {96, 130, 24, -27}};
    for (const shift_case &c : cases) {
        session s(c.W, c.H, 2, 4, 0, true);
        s.set_frame(0, shifted_luma(c.W, c.H, 0, 0));
        s.set_frame(1, shifted_luma(c.W, c.H, c.dy, c.dx));
        ASSERT_EQ(align_selected_frames(s.h), 0);
        const int m = s.h->outside_reach, R = s.h->T_row_max, C = s.h->T_col_max;
        for (int r = 0; r < R; ++r)
            for (int col = 0; col < C; ++col) {
                const int oy = r < R - 1 ? 32 * r : c.H - 32, ox = col < C - 1 ? 32 * col : c.W - 32;
                const int y = oy + s.mv_y(1, r, col), x = ox + s.mv_x(1, r, col);
                EXPECT_TRUE(y >= -m && y <= c.H - 32 + m) << name_of(c) << " tile " << r << "," << col << " y " << y;
                EXPECT_TRUE(x >= -m && x <= c.W - 32 + m) << name_of(c) << " tile " << r << "," << col << " x " << x;
            }
    }
}

namespace {

// Copy of a w x h plane with p pixels of mirrored border on every side,
// mirrored about the extent eh x ew (the plane beyond the extent, when it is
// larger, must already hold that mirror).
std::vector<uint8_t> mirror_padded(const std::vector<uint8_t> &src, int w, int h, int eh, int ew, int p) {
    const int pw = w + 2 * p, ph = h + 2 * p;
    std::vector<uint8_t> out(size_t(pw) * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const int sy = y - p, sx = x - p;
            const int my = sy >= 0 && sy < h ? sy : testsupport::mirror_reference(sy, eh);
            const int mx = sx >= 0 && sx < w ? sx : testsupport::mirror_reference(sx, ew);
            out[size_t(y) * pw + x] = src[size_t(my) * w + mx];
        }
    return out;
}

}  // namespace

// With a mirror extent, reads outside the image mirror: the same search on a
// mirror-padded copy, where every read is inside, gives the same position,
// for windows that reach outside by up to a margin, in every variant. Exact-
// size buffers let the sanitizer catch stray reads.
TEST(OutsideMatch, ReadsOutsideTheImageMirror) {
    const align_dsp *dsp = align_dsp_get();
    kcheck::rng rng(33);
    struct c {
        int w, h, eh, ew;  // stored size and the extent mirrored about
        int o, radius, margin;
        sad_variant v;
    } cases[] = {{24, 24, 24, 24, 8, 1, 1, SAD_FULL},       {32, 32, 32, 32, 8, 1, 1, SAD_EXPANDED},
                 {48, 40, 40, 48, 16, 2, 4, SAD_EXPANDED},   {40, 40, 40, 40, 16, 2, 10, SAD_FULL},
                 {96, 64, 64, 96, 32, 1, 21, SAD_HALF},      {96, 96, 90, 84, 32, 1, 21, SAD_HALF},
                 {64, 64, 64, 64, 32, 1, 21, SAD_FULL},
                 // A region wider than the local copies: the per-pixel form.
                 {128, 96, 96, 128, 32, 2, 6, SAD_EXPANDED}};
    for (const c &t : cases) {
        // Border enough for every read (margin, radius and the expanded
        // region's half block), within one reflection of the extent.
        const int P = t.margin + t.radius + t.o;
        ASSERT_LT(P, std::min(t.eh, t.ew));
        // The frame beyond the extent holds the mirror, as the aligned level 0 does.
        auto ref = rng.bytes(size_t(t.w) * t.h), frm = rng.bytes(size_t(t.w) * t.h);
        for (auto *img : {&ref, &frm})
            for (int y = 0; y < t.h; ++y)
                for (int x = 0; x < t.w; ++x)
                    if (y >= t.eh || x >= t.ew)
                        (*img)[size_t(y) * t.w + x] = (*img)[size_t(testsupport::mirror_reference(y, t.eh)) * t.w +
                                                             testsupport::mirror_reference(x, t.ew)];
        auto pref = mirror_padded(ref, t.w, t.h, t.eh, t.ew, P), pfrm = mirror_padded(frm, t.w, t.h, t.eh, t.ew, P);
        const level_image ri{ref.data(), t.w, t.h, t.w}, fi{frm.data(), t.w, t.h, t.w};
        const int pw = t.w + 2 * P, ph = t.h + 2 * P;
        const level_image pri{pref.data(), pw, ph, pw}, pfi{pfrm.data(), pw, ph, pw};
        const mirror_extent extent{t.eh, t.ew};
        for (int ry = 0; ry + t.o <= t.h; ry += 2)
            for (int rx = 0; rx + t.o <= t.w; rx += 3)
                for (int shift : {-t.margin, 0, t.margin}) {
                    // A window around a prediction moved by shift, limited to the margin.
                    const int cy = ry + shift, cx = rx - shift;
                    const int wy0 = std::max(-t.margin, cy - t.radius), wx0 = std::max(-t.margin, cx - t.radius);
                    const int ny = std::min(t.h - t.o + t.margin, cy + t.radius) - wy0 + 1;
                    const int nx = std::min(t.w - t.o + t.margin, cx + t.radius) - wx0 + 1;
                    if (ny <= 0 || nx <= 0) continue;
                    int by, bx, py, px;
                    sad_search(dsp, ri, ry, rx, fi, wy0, wx0, ny, nx, t.o, t.v, &by, &bx, &extent);
                    sad_search(dsp, pri, ry + P, rx + P, pfi, wy0 + P, wx0 + P, ny, nx, t.o, t.v, &py, &px);
                    const std::string what = kcheck::case_text("w", t.w, "h", t.h, "ry", ry, "rx", rx) +
                                             " shift " + std::to_string(shift);
                    ASSERT_EQ(by, py - P) << what;
                    ASSERT_EQ(bx, px - P) << what;
                }
    }
}
