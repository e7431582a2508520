// Bursts under the bundled tuning (every opt-in key on) through every kernel
// set, thread count and content of the blocks the library does not clear,
// on sizes that leave partial tiles and vector tails: the same bytes as the
// C forms on one thread. The scene is moved by fractions of a pixel (the
// sub-pixel refinement and resampling) or held still, carries a small square
// that moves from frame to frame (on a still scene, the residual patch step's
// short runs and lone pixels around it; on a moving one, its whole tiles)
// and saturated areas (the largest sums).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/kernel_set.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

namespace {

std::vector<std::vector<uint8_t>> moving_square_burst(int W, int H, int n, double noise, double moves,
                                                      uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> frac(-moves, moves);
    std::normal_distribution<double> g(0.0, noise);
    auto put = [&](double v) {
        v += g(rng);
        return uint8_t(std::lround(v < 0 ? 0 : (v > 255 ? 255 : v)));
    };
    const int side = std::max(4, std::min(W, H) / 6);
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < n; ++k) {
        const double dy = k ? frac(rng) : 0.0, dx = k ? frac(rng) : 0.0;
        const int sy = (H / 3 + 3 * k) % (H - side), sx = (W / 4 + 5 * k) % (W - side);
        std::vector<uint8_t> f(size_t(W) * H * 3 / 2);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double py = y + dy, px = x + dx;
                double v = 128 + 70 * std::sin(0.45 * px + 0.2 * py) + 60 * std::cos(0.37 * py - 0.1 * px);
                if (y >= sy && y < sy + side && x >= sx && x < sx + side) v = ((x + y) & 4) ? 255 : 0;
                if (y < H / 8 && x >= W - W / 5) v = 255;
                f[size_t(y) * W + x] = put(v);
            }
        for (int y = 0; y < H / 2; ++y)
            for (int x = 0; x < W / 2; ++x) {
                const double py = 2 * y + 0.5 + dy, px = 2 * x + 0.5 + dx;
                uint8_t *vu = f.data() + size_t(W) * H + size_t(y) * W + 2 * x;
                vu[0] = put(128 + 90 * std::sin(0.3 * px - 0.15 * py));
                vu[1] = put(128 + 90 * std::cos(0.25 * py + 0.12 * px));
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

struct bundled_case {
    int W, H, n, gain;
    double moves;  // largest move of the scene, in pixels (0: still)
};

// The fused frame of c through kernel set set on threads threads, every
// block mfnr_malloc hands out filled with fill first (-1: as it comes).
std::vector<uint8_t> fused(const bundled_case &c, kernel_set set, int threads, int fill) {
    EXPECT_TRUE(kernel_set_force(set));
    auto frames = moving_square_burst(c.W, c.H, c.n, 2.0 + c.gain / 256.0, c.moves, uint32_t(c.W * 31 + c.gain));
    alloc_fill_with(fill);
    const int rc = testsupport::run_session(testsupport::make_init_param(c.W, c.H, c.n, c.gain, threads), frames);
    alloc_fill_with(-1);
    kernel_set_force_clear();
    EXPECT_EQ(rc, 0) << c.W << "x" << c.H;
    return frames[0];
}

TEST(BundledKernelSets, EverySetThreadCountAndBlockFillGivesTheBytesOfTheCForms) {
    // Every level of the bundled tuning; 64 px frames, 2 x 2 tiles, widths
    // and heights that are no multiple of the tile step, 2 to 8 frames.
    const bundled_case cases[] = {
        {64, 64, 2, 128, 2.5},    {66, 66, 3, 2048, 2.5}, {98, 66, 8, 256, 2.5},    {130, 98, 5, 512, 2.5},
        {194, 130, 6, 1024, 2.5}, {96, 160, 8, 128, 2.5}, {258, 162, 7, 2048, 2.5}, {66, 258, 4, 256, 2.5},
        {66, 66, 3, 128, 0.0},    {130, 98, 5, 512, 0.0}, {322, 130, 8, 2048, 0.0},
    };
    const int fills[] = {0x00, 0xA5, 0xFF};
    for (const bundled_case &c : cases) {
        const std::vector<uint8_t> want = fused(c, KERNEL_SET_C, 1, -1);
        for (int s = KERNEL_SET_C; s < KERNEL_SET_COUNT; ++s) {
            if (!kernel_set_supported(kernel_set(s))) continue;
            for (int threads : {1, 2, 3, 4, 8})
                for (int fill : fills) {
                    ASSERT_TRUE(fused(c, kernel_set(s), threads, fill) == want)
                        << kernel_set_name(kernel_set(s)) << " threads " << threads << " fill " << fill << " at "
                        << c.W << "x" << c.H << " frames " << c.n << " gain " << c.gain / 128;
                }
        }
    }
}

}  // namespace
