// Sub-pixel refinement of a matched vector: the parabola's quarter-pixel
// rounding, and the offsets it finds on pictures moved by known fractions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "align/subpixel.h"

namespace {

TEST(SubpixelQuarter, RoundsTheParabolaMinimumToAQuarterPixel) {
    struct qcase {
        uint64_t minus, centre, plus;
        int q;
    };
    // Costs (x - d)^2 * 64 at x = -1, 0, 1 put the minimum at d exactly.
    auto costs = [](double d) {
        auto c = [d](double x) { return uint64_t(std::lround((x - d) * (x - d) * 64.0)); };
        return qcase{c(-1), c(0), c(1), 0};
    };
    struct dcase {
        double d;
        int q;
    };
    const dcase fractions[] = {{0.0, 0},    {0.1, 0},    {0.125, 1},   {0.2, 1},    {0.25, 1},  {0.37, 1},
                               {0.375, 2},  {0.45, 2},   {-0.1, 0},    {-0.125, -1}, {-0.3, -1}, {-0.4, -2},
                               {-0.5, -2},  {0.5, 2}};
    for (const dcase &f : fractions) {
        const qcase c = costs(f.d);
        EXPECT_EQ(subpixel_quarter(c.minus, c.centre, c.plus), f.q) << "d = " << f.d;
    }
    const qcase edges[] = {
        {100, 100, 100, 0},    // flat: no curvature
        {50, 100, 50, 0},      // a maximum, not a minimum
        {0, 100, 400, -2},     // the minimum beyond -1/2: clamped
        {1000, 0, 0, 2},       // the minimum between 0 and +1: clamped at +1/2
        {0, 0, 1000, -2},      // and between -1 and 0
        {UINT32_MAX * 8ull, 0, UINT32_MAX * 8ull, 0},  // large sums stay exact
        {3, 1, 2, 1},          // 2 (3 - 2) / 3 = 0.67 rounds to 1
        {7, 4, 5, 1},          // 2 (7 - 5) / 4 = 1: exactly one
        {9, 4, 7, 1},          // 2 (9 - 7) / 8 = 0.5 rounds away from zero
        {7, 4, 9, -1},         // and the mirror
    };
    for (const qcase &c : edges)
        EXPECT_EQ(subpixel_quarter(c.minus, c.centre, c.plus), c.q) << c.minus << " " << c.centre << " " << c.plus;
}

// Costs sampled from bowls (y - y0, x - x0) M (y - y0, x - x0)^T, with and
// without a cross term: the quarter-pixel minimum is (y0, x0) rounded; a
// surface that is no bowl gives no offset; without a cross term each axis is
// its own parabola.
TEST(SubpixelQuadratic, FindsTheBowlsMinimum) {
    struct bowl {
        double yy, xx, xy, y0, x0;
        int qy, qx;
    };
    const bowl bowls[] = {
        {64, 64, 0, 0.0, 0.0, 0, 0},      {64, 64, 0, 0.25, -0.25, 1, -1}, {100, 40, 30, 0.3, 0.1, 1, 0},
        {40, 100, -50, -0.2, 0.45, -1, 2}, {80, 80, 70, 0.4, -0.4, 2, -2}, {60, 90, 40, 0.0, -0.125, 0, -1},
        {64, 64, 0, 0.9, -0.9, 2, -2},
    };
    for (const bowl &b : bowls) {
        uint64_t c[3][3];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const double y = dy - b.y0, x = dx - b.x0;
                c[dy + 1][dx + 1] = uint64_t(std::llround(1000 + 16 * (b.yy * y * y + b.xx * x * x + b.xy * x * y)));
            }
        int qy = 9, qx = 9;
        subpixel_quadratic(c, &qy, &qx);
        EXPECT_EQ(qy, b.qy) << b.y0 << " " << b.x0 << " cross " << b.xy;
        EXPECT_EQ(qx, b.qx) << b.y0 << " " << b.x0 << " cross " << b.xy;
    }
    // A saddle, a ridge and a flat surface.
    const uint64_t saddle[3][3] = {{100, 50, 100}, {150, 100, 150}, {100, 50, 100}};
    const uint64_t ridge[3][3] = {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}};
    const uint64_t flat[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    for (const auto *c : {saddle, ridge, flat}) {
        int qy = 9, qx = 9;
        subpixel_quadratic(c, &qy, &qx);
        EXPECT_EQ(qy, 0);
        EXPECT_EQ(qx, 0);
    }
    // No cross term: per-axis parabolas, at the largest costs of a tile.
    std::mt19937_64 rng(5);
    for (int i = 0; i < 2000; ++i) {
        uint64_t c[3][3];
        const uint64_t top = (uint64_t(1) << 28) - 1;
        for (auto &row : c)
            for (auto &v : row) v = rng() % (i < 1000 ? 4096 : top);
        const int64_t ymid = int64_t(c[0][1]) + int64_t(c[2][1]) - 2 * int64_t(c[1][1]);
        const int64_t xmid = int64_t(c[1][0]) + int64_t(c[1][2]) - 2 * int64_t(c[1][1]);
        // Corners that cancel: E = 0 (draws where the fourth would be negative skipped).
        const int64_t corner = int64_t(c[0][2]) + int64_t(c[2][0]) - int64_t(c[0][0]);
        if (corner < 0) continue;
        c[2][2] = uint64_t(corner);
        int qy = 9, qx = 9;
        subpixel_quadratic(c, &qy, &qx);
        if (ymid <= 0 || xmid <= 0) {
            EXPECT_EQ(qy, 0);
            EXPECT_EQ(qx, 0);
            continue;
        }
        EXPECT_EQ(qy, subpixel_quarter(c[0][1], c[1][1], c[2][1])) << i;
        EXPECT_EQ(qx, subpixel_quarter(c[1][0], c[1][1], c[1][2])) << i;
    }
}

// A smooth scene of a few slanted waves and a blob, at any real position.
double scene(double y, double x) {
    return 128.0 + 40.0 * std::sin(0.21 * x + 0.07 * y) + 30.0 * std::cos(0.17 * y - 0.05 * x + 1.0) +
           25.0 * std::exp(-((x - 40) * (x - 40) + (y - 30) * (y - 30)) / 200.0);
}

std::vector<uint8_t> render(int n, double dy, double dx, double noise, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, noise);
    std::vector<uint8_t> out(size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double v = scene(y + dy, x + dx) + (noise > 0 ? g(rng) : 0.0);
            out[size_t(y) * n + x] = uint8_t(std::lround(v < 0 ? 0 : (v > 255 ? 255 : v)));
        }
    return out;
}

// A frame moved by a known fraction (plus whole pixels the match found): the
// quarter-pixel estimate lies within a quarter pixel of the true fraction,
// along both axes, with and without noise.
TEST(SubpixelRefine, FindsAKnownFractionalShiftWithinAQuarterPixel) {
    const int n = 96, side = 64, at = 16;
    const double fractions[] = {-0.5, -0.375, -0.25, -0.125, 0.0, 0.125, 0.25, 0.375, 0.5};
    for (double noise : {0.0, 2.0}) {
        const std::vector<uint8_t> ref = render(n, 0, 0, noise, 1);
        for (double fy : fractions)
            for (double fx : fractions) {
                // Frame sample (y, x) shows the scene at (y + 3 + fy, x - 2 + fx): the
                // whole-pixel match is (-3, +2) away, and the rest is the fraction.
                const std::vector<uint8_t> frm = render(n, 3 + fy, -2 + fx, noise, 7);
                int qy = 9, qx = 9;
                const uint8_t *r = ref.data() + at * n + at;
                const uint8_t *f = frm.data() + (at - 3) * n + (at + 2);
                subpixel_refine(r, n, f, n, side, side, &qy, &qx);
                // The frame's content at the reference's (y, x) lies at (y - fy, x - fx).
                EXPECT_LE(std::fabs(qy / 4.0 + fy), 0.25) << "fy " << fy << " fx " << fx << " noise " << noise;
                EXPECT_LE(std::fabs(qx / 4.0 + fx), 0.25) << "fy " << fy << " fx " << fx << " noise " << noise;
            }
    }
}

TEST(SubpixelRefine, SquaredDifferencesOfABlock) {
    const int stride = 70;
    std::mt19937 rng(3);
    std::vector<uint8_t> a(size_t(stride) * 64), b(size_t(stride) * 64);
    for (auto &v : a) v = uint8_t(rng());
    for (auto &v : b) v = uint8_t(rng());
    for (int side : {1, 7, 64}) {
        uint64_t want = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int d = int(a[size_t(y) * stride + x]) - int(b[size_t(y) * stride + x]);
                want += uint64_t(d * d);
            }
        EXPECT_EQ(subpixel_ssd(a.data(), stride, b.data(), stride, side, side), want) << side;
        // The second block read at another stride: its rows packed.
        std::vector<uint8_t> packed(size_t(side) * side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) packed[size_t(y) * side + x] = b[size_t(y) * stride + x];
        EXPECT_EQ(subpixel_ssd(a.data(), stride, packed.data(), side, side, side), want) << side;
        // A block of other height and width: its first rows and columns.
        if (side > 1) {
            uint64_t part = 0;
            for (int y = 0; y < side - 1; ++y)
                for (int x = 0; x < side / 2; ++x) {
                    const int d = int(a[size_t(y) * stride + x]) - int(b[size_t(y) * stride + x]);
                    part += uint64_t(d * d);
                }
            EXPECT_EQ(subpixel_ssd(a.data(), stride, b.data(), stride, side - 1, side / 2), part) << side;
        }
    }
    std::vector<uint8_t> black(size_t(stride) * 64, 0), white(size_t(stride) * 64, 255);
    EXPECT_EQ(subpixel_ssd(black.data(), stride, white.data(), stride, 64, 64), 64ull * 64 * 255 * 255);
}

// The refinement with kept halves, along a row of tiles (steps of 32
// columns) whose vectors repeat, change and come back, whose heights change
// and whose last block is narrower: at every tile the offsets of the
// refinement of the whole block, on a picture moved by fractions so that
// the offsets vary.
TEST(SubpixelRefine, KeptHalvesGiveTheOffsetsOfTheWholeBlock) {
    const int W = 480, H = 160;
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<uint8_t> ref(size_t(W) * H), frame(size_t(W) * H);
    auto scene = [](double y, double x) {
        return 128 + 55 * std::sin(0.31 * x + 0.17 * y) + 35 * std::cos(0.23 * y - 0.29 * x + 0.002 * x * y);
    };
    auto put = [](double v) { return uint8_t(std::lround(v < 0 ? 0 : (v > 255 ? 255 : v))); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ref[size_t(y) * W + x] = put(scene(y, x));
            // Moved by a fraction that grows along the row.
            frame[size_t(y) * W + x] = put(scene(y + 0.35, x - 0.2 - 0.0015 * x) + noise(rng));
        }
    struct step {
        int dy, dx, rows, cols;
    };
    const step row[] = {{0, 0, 64, 64}, {0, 0, 64, 64},  {1, 0, 64, 64},  {1, 0, 64, 64},  {0, -1, 64, 64},
                        {0, 0, 64, 64}, {0, 0, 50, 64},  {0, 0, 50, 64},  {0, 0, 64, 64},  {-1, 1, 64, 64},
                        {-1, 1, 64, 64}, {0, 0, 64, 40}, {0, 0, 64, 64}};
    subpixel_half_sums keep;
    int moved = 0;
    for (int y0 : {8, 72}) {
        for (size_t i = 0; i < sizeof(row) / sizeof(row[0]); ++i) {
            const step &s = row[i];
            const int x0 = 8 + 32 * int(i);
            const uint8_t *a = ref.data() + size_t(y0) * W + x0;
            const uint8_t *b = frame.data() + size_t(y0 + s.dy) * W + (x0 + s.dx);
            int qy = 9, qx = 9, ky = 9, kx = 9;
            subpixel_refine(a, W, b, W, s.rows, s.cols, &qy, &qx);
            subpixel_refine_kept(a, W, b, W, s.rows, s.cols, &keep, &ky, &kx);
            EXPECT_EQ(ky, qy) << "row " << y0 << " tile " << i;
            EXPECT_EQ(kx, qx) << "row " << y0 << " tile " << i;
            moved += (qy != 0 || qx != 0);
        }
    }
    EXPECT_GT(moved, 10);
}

}  // namespace
