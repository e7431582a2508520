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

struct region_rule {
    int shift, side, step;
};
region_rule rule_of(sad_variant v, int o) {
    return v == SAD_HALF ? region_rule{0, o, 2} : v == SAD_EXPANDED ? region_rule{-o / 2, 2 * o, 2} : region_rule{0, o, 1};
}

// The outside matching's rule, stated sample by sample: the candidate whose
// mean absolute difference over the samples both blocks have inside the
// extent is smallest, the first visited (row outer) among equals.
void inside_mean_reference(const std::vector<uint8_t> &ref, const std::vector<uint8_t> &frm, int w, int eh, int ew,
                           int ry, int rx, int wy0, int wx0, int ny, int nx, const region_rule &r, int *by, int *bx) {
    long long best_s = -1, best_n = 1;
    *by = wy0;
    *bx = wx0;
    for (int dy = 0; dy < ny; ++dy)
        for (int dx = 0; dx < nx; ++dx) {
            long long s = 0, n = 0;
            for (int u = 0; u < r.side; u += r.step)
                for (int v = 0; v < r.side; v += r.step) {
                    const int y = ry + r.shift + u, x = rx + r.shift + v;
                    const int fy = wy0 + dy + r.shift + u, fx = wx0 + dx + r.shift + v;
                    if (y < 0 || x < 0 || fy < 0 || fx < 0 || y >= eh || fy >= eh || x >= ew || fx >= ew) continue;
                    s += std::abs(int(ref[size_t(y) * w + x]) - int(frm[size_t(fy) * w + fx]));
                    ++n;
                }
            if (n == 0) continue;
            if (best_s < 0 || s * best_n < best_s * n) {
                best_s = s;
                best_n = n;
                *by = wy0 + dy;
                *bx = wx0 + dx;
            }
        }
}

}  // namespace

// With a picture extent, a search whose reads leave the extent compares only
// the samples both blocks have inside it, by their mean; one whose reads stay
// inside is the plain search. Windows reach outside by up to a margin, in
// every variant, with stored images as large as the extent or larger (the
// aligned level 0); exact-size buffers let the sanitizer catch stray reads.
TEST(OutsideMatch, SamplesOutsideThePictureAreLeftOut) {
    const align_dsp *dsp = align_dsp_get();
    kcheck::rng rng(33);
    struct c {
        int w, h, eh, ew;  // stored size and the picture's extent
        int o, radius, margin;
        sad_variant v;
    } cases[] = {{24, 24, 24, 24, 8, 1, 1, SAD_FULL},     {32, 32, 32, 32, 8, 1, 1, SAD_EXPANDED},
                 {48, 40, 40, 48, 16, 2, 4, SAD_EXPANDED}, {40, 40, 40, 40, 16, 2, 10, SAD_FULL},
                 {96, 64, 64, 96, 32, 1, 21, SAD_HALF},    {96, 96, 90, 84, 32, 1, 21, SAD_HALF},
                 {64, 64, 64, 64, 32, 1, 21, SAD_FULL}};
    for (const c &t : cases) {
        auto ref = rng.bytes(size_t(t.w) * t.h), frm = rng.bytes(size_t(t.w) * t.h);
        const level_image ri{ref.data(), t.w, t.h, t.w}, fi{frm.data(), t.w, t.h, t.w};
        const picture_extent extent{t.eh, t.ew};
        const region_rule r = rule_of(t.v, t.o);
        int outside = 0;
        for (int ry = 0; ry + t.o <= t.h; ry += 2)
            for (int rx = 0; rx + t.o <= t.w; rx += 3)
                for (int shift : {-t.margin, 0, t.margin}) {
                    // A window around a prediction moved by shift, limited to the margin.
                    const int cy = ry + shift, cx = rx - shift;
                    const int wy0 = std::max(-t.margin, cy - t.radius), wx0 = std::max(-t.margin, cx - t.radius);
                    const int ny = std::min(t.h - t.o + t.margin, cy + t.radius) - wy0 + 1;
                    const int nx = std::min(t.w - t.o + t.margin, cx + t.radius) - wx0 + 1;
                    if (ny <= 0 || nx <= 0) continue;
                    const bool in = ry + r.shift >= 0 && rx + r.shift >= 0 && wy0 + r.shift >= 0 &&
                                    wx0 + r.shift >= 0 && ry + r.shift + r.side <= t.eh &&
                                    rx + r.shift + r.side <= t.ew && wy0 + r.shift + r.side + ny - 1 <= t.eh &&
                                    wx0 + r.shift + r.side + nx - 1 <= t.ew;
                    int by, bx, ey, ex;
                    sad_search(dsp, ri, ry, rx, fi, wy0, wx0, ny, nx, t.o, t.v, &by, &bx, &extent);
                    if (in) {
                        sad_search(dsp, ri, ry, rx, fi, wy0, wx0, ny, nx, t.o, t.v, &ey, &ex);
                    } else {
                        inside_mean_reference(ref, frm, t.w, t.eh, t.ew, ry, rx, wy0, wx0, ny, nx, r, &ey, &ex);
                        ++outside;
                    }
                    const std::string what = kcheck::case_text("w", t.w, "h", t.h, "ry", ry, "rx", rx) +
                                             " shift " + std::to_string(shift);
                    ASSERT_EQ(by, ey) << what;
                    ASSERT_EQ(bx, ex) << what;
                }
        EXPECT_GT(outside, 0) << "case " << t.w << "x" << t.h;
    }
}
