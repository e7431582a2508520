/*
 * Holds the plane filters of the post chain to results worked out by hand or by a plain per-pixel
 * rule. Small planes with known content pin down rounding and borders; random planes then compare
 * one thread with four, and the resize with resize_reference. The filters take raw pointers, so
 * the caller has to size each output itself. Argument order differs between them: gauss_filter and
 * imdilate take height before width, while cal_gradient_map, downscale and ResizeBilinearFloat
 * take width first.
 */
#include "post/filters.h"

#include <cstring>

#include "tests/post/post_test_util.h"

using posttest::random_plane;
using posttest::scoped_pool;

namespace {

struct size_case {
    int w, h;
};
const size_case kSizes[] = {{64, 64}, {66, 70}, {96, 130}, {2, 2}, {34, 6}};

}  // namespace

TEST(PostFilters, ConstantPlanesPassAndGradientIsZero) {
    scoped_pool p(3);
    for (const size_case &s : kSizes)
        for (int c : {0, 97, 255}) {
            const std::vector<uint8_t> in(size_t(s.w) * s.h, uint8_t(c));
            // The fill of 1 matches none of the constants 0, 97 and 255, so a sample the blur
            // leaves unwritten fails the first comparison.
            std::vector<uint8_t> out(in.size(), 1);
            gauss_filter(p.pool, in.data(), out.data(), s.h, s.w);
            EXPECT_EQ(out, in) << "blur " << s.w << "x" << s.h;
            imdilate(p.pool, in.data(), out.data(), s.h, s.w);
            EXPECT_EQ(out, in) << "dilation " << s.w << "x" << s.h;
            cal_gradient_map(p.pool, in.data(), out.data(), s.w, s.h);
            EXPECT_EQ(out, std::vector<uint8_t>(in.size(), 0)) << "gradient " << s.w << "x" << s.h;
            const int hw = (s.w + 1) / 2, hh = (s.h + 1) / 2;
            std::vector<uint8_t> half(size_t(hw) * hh, 1);
            downscale(p.pool, in.data(), s.w, s.h, half.data());
            EXPECT_EQ(half, std::vector<uint8_t>(half.size(), uint8_t(c))) << "downscale " << s.w << "x" << s.h;
            // Only the 2 x 2 plane is left out here; its halves would be 1 x 1.
            if (s.w >= 4 && s.h >= 4) {
                std::vector<uint8_t> q(size_t(s.w / 2) * (s.h / 2), 1);
                ResizeBilinearFloat(p.pool, in.data(), q.data(), s.w, s.h, s.w / 2, s.h / 2);
                EXPECT_EQ(q, std::vector<uint8_t>(q.size(), uint8_t(c))) << "resize " << s.w << "x" << s.h;
            }
        }
}

TEST(PostFilters, BlurOfCornerPixel) {
    scoped_pool p(2);
    const int w = 20, h = 12;
    std::vector<uint8_t> in(size_t(w) * h, 0), out(in.size());
    in[0] = 255;
    gauss_filter(p.pool, in.data(), out.data(), h, w);
    // A 1 2 1 kernel in both directions, over 16, gives the corner 4/16 of 255 = 63.75, rounded to
    // 64, then 2/16 = 32 beside and below it and 1/16 = 16 on the diagonal. A border that repeated
    // the edge pixel would give 9/16, or 143, at the corner.
    EXPECT_EQ(out[0], 64);
    EXPECT_EQ(out[1], 32);
    EXPECT_EQ(out[size_t(w)], 32);
    EXPECT_EQ(out[size_t(w) + 1], 16);
    size_t nonzero = 0;
    for (uint8_t v : out) nonzero += v != 0;
    EXPECT_EQ(nonzero, 4u);
}

TEST(PostFilters, StepEdgeGradientAndCorners) {
    scoped_pool p(4);
    const int w = 40, h = 22;
    std::vector<uint8_t> in(size_t(w) * h), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) in[size_t(y) * w + x] = x < w / 2 ? 0 : 255;
    // The step lies between columns 19 and 20. Both columns see a weighted difference of 4 * 255 =
    // 1020, which saturates to 255, and this has to hold on the first and last rows too.
    cal_gradient_map(p.pool, in.data(), out.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(out[size_t(y) * w + x], (x == w / 2 - 1 || x == w / 2) ? 255 : 0) << x << "," << y;

    // On any picture the corners are 0 and the first row sees twice the
    // horizontal difference summed over rows 0 and 1.
    const auto r = random_plane(w, h, 5, 0, 40);
    cal_gradient_map(p.pool, r.data(), out.data(), w, h);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[size_t(w) - 1], 0);
    EXPECT_EQ(out[size_t(h - 1) * w], 0);
    EXPECT_EQ(out[size_t(h) * w - 1], 0);
    for (int x = 1; x + 1 < w; ++x) {
        // This is a 3 x 3 Sobel with row -1 mirrored from row 1: the vertical part cancels and
        // rows 0 and 1 both count twice. Differences of 10 and 5 give 2 * 15 = 30. Mirroring the
        // columns as well is what makes the corners 0.
        const int d = (r[size_t(x) + 1] - r[size_t(x) - 1]) + (r[size_t(w + x) + 1] - r[size_t(w + x) - 1]);
        const int want = 2 * (d < 0 ? -d : d);
        ASSERT_EQ(out[size_t(x)], want > 255 ? 255 : want) << x;
    }
}

// Halving puts each sample at 0.5 between two source pixels, so the four weights are equal. The
// blocks with sums 7 and 3 tell truncation from rounding: 1.75 gives 1, not 2, and 0.75 gives 0,
// not 1.
TEST(PostFilters, ResizeFourToTwoTakesTruncatedBlockMeans) {
    const uint8_t in[16] = {1, 2, 10, 10,  //
                            2, 2, 10, 11,  //
                            0, 0, 255, 254,  //
                            0, 3, 254, 254};
    uint8_t out[4];
    ResizeBilinearFloat(nullptr, in, out, 4, 4, 2, 2);
    EXPECT_EQ(out[0], 1);    // 7 / 4
    EXPECT_EQ(out[1], 10);   // 41 / 4
    EXPECT_EQ(out[2], 0);    // 3 / 4
    EXPECT_EQ(out[3], 254);  // 1017 / 4
}

TEST(PostFilters, DilationTakesOnlyPixelsInside) {
    scoped_pool p(2);
    const int w = 18, h = 9;
    std::vector<uint8_t> in(size_t(w) * h, 10), out(in.size());
    in[0] = 200;                         // corner
    in[size_t(4) * w + 9] = 150;         // interior
    in[size_t(h - 1) * w + w - 1] = 90;  // opposite corner
    imdilate(p.pool, in.data(), out.data(), h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The three bright areas do not overlap, so the order of the tests below does not
            // matter. A corner spreads over 2 x 2 pixels, an interior pixel over 3 x 3.
            int want = 10;
            if (y <= 1 && x <= 1) want = 200;
            if (y >= 3 && y <= 5 && x >= 8 && x <= 10) want = 150;
            if (y >= h - 2 && x >= w - 2) want = 90;
            ASSERT_EQ(out[size_t(y) * w + x], want) << x << "," << y;
        }
}

TEST(PostFilters, DownscaleSmoothsThenAveragesPairs) {
    scoped_pool p(1);
    // A vertical line of 255 at column 0 on black: the smoothing leaves
    // (4*255*3 + 16) >> 5 = 96 on column 0 and (4*255 + 3*255*2 + 16) >> 5 = 80
    // on column 1 (mirrored column -1 is column 1), so output column 0 is
    // (96 + 80 + 96 + 80) >> 2 = 88; column 2 smooths to 0, column 1 of the
    // output is (f(2) + f(3)) averaged = 0.
    const int w = 8, h = 6;
    std::vector<uint8_t> in(size_t(w) * h, 0), out(size_t(w / 2) * (h / 2));
    for (int y = 0; y < h; ++y) in[size_t(y) * w] = 255;
    downscale(p.pool, in.data(), w, h, out.data());
    // The first and last output rows must also give 88, which they would not if rows outside the
    // picture counted as black.
    for (int v = 0; v < h / 2; ++v) {
        EXPECT_EQ(out[size_t(v) * (w / 2)], 88) << v;
        for (int u = 1; u < w / 2; ++u) EXPECT_EQ(out[size_t(v) * (w / 2) + u], 0) << u << "," << v;
    }
}

TEST(PostFilters, SameResultForOneAndFourThreads) {
    const int w = 98, h = 70;
    const auto in = random_plane(w, h, 9);
    std::vector<std::vector<uint8_t>> results[2];
    for (int i = 0; i < 2; ++i) {
        // The pool is the only thing that changes between the rounds, so a difference can come
        // only from how the rows are split among threads.
        scoped_pool p(i == 0 ? 1 : 4);
        std::vector<uint8_t> g(in.size()), b(in.size()), d(in.size()), half(size_t(w / 2) * (h / 2));
        cal_gradient_map(p.pool, in.data(), g.data(), w, h);
        gauss_filter(p.pool, in.data(), b.data(), h, w);
        imdilate(p.pool, in.data(), d.data(), h, w);
        downscale(p.pool, in.data(), w, h, half.data());
        results[i] = {g, b, d, half};
    }
    EXPECT_EQ(results[0], results[1]);
}

namespace {

// The resize rule written out pixel by pixel, to hold the banded, column-chunked form to it.
uint8_t resize_reference(const std::vector<uint8_t> &src, int sw, int sh, int dw, int dh, int i, int jx) {
    const float rx = float(dw) / float(sw), ry = float(dh) / float(sh);
    // The position is worked out in double and then narrowed to float. The test asks for exact
    // equality, so these precisions are part of the rule.
    const float sy = float((double(i) + 0.5) / double(ry) - 0.5);
    int y0 = int(sy);
    // The cap comes before the floor so that a source of one row, where sh - 2 is -1, still ends
    // at row 0.
    y0 = y0 > sh - 2 ? sh - 2 : y0;
    y0 = y0 < 0 ? 0 : y0;
    const int y1 = y0 + 1 < sh ? y0 + 1 : sh - 1;
    const float sx = float((double(jx) + 0.5) / double(rx) - 0.5);
    int x0 = int(sx);
    x0 = x0 > sw - 2 ? sw - 2 : x0;
    x0 = x0 < 0 ? 0 : x0;
    const int x1 = x0 + 1 < sw ? x0 + 1 : sw - 1;
    // The weights can leave 0..1 at the edges when upscaling. From 33 to 70 columns, jx = 0 gives
    // sx of about -0.26, so a is -0.26 and b is 1.26: the line is extended past the outer pixels.
    const float a = sx - float(x0), b = float(x1) - sx, c = sy - float(y0), d = float(y1) - sy;
    auto at = [&](int y, int x) { return float(src[size_t(y) * size_t(sw) + size_t(x)]); };
    // The order of these products and sums is fixed: float addition is not associative, and the
    // truncation below can turn a last-bit change into a whole level.
    float v = d * (b * at(y0, x0));
    v = v + d * (a * at(y0, x1));
    v = v + c * (b * at(y1, x0));
    v = v + c * (a * at(y1, x1));
    int den = (x1 - x0) * (y1 - y0);
    if (den == 0) den = 1;
    const int r = int(v / float(den));
    // The extended weights at the edges can carry the value below 0 or above 255, hence the clamp.
    return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

}  // namespace

TEST(PostFilters, ResizeEqualsThePixelRuleAtAnySize) {
    scoped_pool p(4);
    struct resize_case {
        int sw, sh, dw, dh;
    };
    // Halving as the chain uses it, widths past one column chunk, odd ratios, upscaling.
    const resize_case cases[] = {{1000, 750, 500, 375}, {1203, 37, 601, 18}, {640, 9, 300, 5}, {33, 40, 70, 90}};
    for (const resize_case &t : cases) {
        const auto in = posttest::random_plane(t.sw, t.sh, uint32_t(t.sw * 7 + t.sh));
        std::vector<uint8_t> out(size_t(t.dw) * size_t(t.dh));
        ResizeBilinearFloat(p.pool, in.data(), out.data(), t.sw, t.sh, t.dw, t.dh);
        for (int i = 0; i < t.dh; ++i)
            for (int jx = 0; jx < t.dw; ++jx)
                ASSERT_EQ(out[size_t(i) * size_t(t.dw) + size_t(jx)], resize_reference(in, t.sw, t.sh, t.dw, t.dh, i, jx))
                    << t.sw << "x" << t.sh << " -> " << t.dw << "x" << t.dh << " at " << jx << "," << i;
    }
}
