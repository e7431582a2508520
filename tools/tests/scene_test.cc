// Synthetic bursts: deterministic, truly shifted views, noise of the asked strength.
#include <cmath>

#include "scene.h"
#include "tool_test_support.h"

namespace {

TEST(Scene, SameSeedSameBurst) {
    synthetic_burst a = make_burst(96, 64, 3, kNoiseMid, 42);
    synthetic_burst b = make_burst(96, 64, 3, kNoiseMid, 42);
    synthetic_burst c = make_burst(96, 64, 3, kNoiseMid, 43);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(a.noisy[size_t(k)].data, b.noisy[size_t(k)].data);
        EXPECT_NE(a.noisy[size_t(k)].data, c.noisy[size_t(k)].data);
    }
}

TEST(Scene, FramesAreShiftedViewsOfOneScene) {
    const int w = 128, h = 96, n = 5;
    synthetic_burst b = make_burst(w, h, n, kNoiseMid, 9);
    bool some_shift = false;
    for (int k = 0; k < n; k++) {
        const frame_shift &s = b.shifts[size_t(k)];
        EXPECT_LE(std::abs(s.dx), kMaxShift);
        EXPECT_LE(std::abs(s.dy), kMaxShift);
        some_shift |= s.dx != b.shifts[0].dx || s.dy != b.shifts[0].dy;
        // Luma is per pixel: frame k at (x, y) shows what frame 0 shows at (x + dk - d0).
        int ox = s.dx - b.shifts[0].dx, oy = s.dy - b.shifts[0].dy;
        for (int y = 2 * kMaxShift; y < h - 2 * kMaxShift; y++)
            for (int x = 2 * kMaxShift; x < w - 2 * kMaxShift; x++)
                ASSERT_EQ(b.clean[size_t(k)].luma()[y * w + x], b.clean[0].luma()[(y + oy) * w + x + ox])
                    << "frame " << k << " at " << x << "," << y;
    }
    EXPECT_TRUE(some_shift);
    // A detailed scene: luma spans most of the range and varies locally.
    int lo = 255, hi = 0;
    for (size_t i = 0; i < b.clean[0].luma_size(); i++) lo = std::min<int>(lo, b.clean[0].data[i]), hi = std::max<int>(hi, b.clean[0].data[i]);
    EXPECT_LT(lo, 40);
    EXPECT_GT(hi, 200);
}

TEST(Scene, NoiseFollowsTheSignal) {
    struct noise_case {
        uint8_t level;
        double sigma_mid;
    };
    const noise_case cases[] = {{128, kNoiseMid}, {200, kNoiseMid}, {64, kNoiseHigh}, {128, 0.0}};
    for (const noise_case &c : cases) {
        nv21_image flat = make_nv21(256, 256);
        std::fill(flat.data.begin(), flat.data.end(), c.level);
        nv21_image noisy;
        add_signal_noise(flat, c.sigma_mid, 5, &noisy);
        double sum = 0, sq = 0;
        for (size_t i = 0; i < flat.luma_size(); i++) {
            double d = double(noisy.data[i]) - c.level;
            sum += d;
            sq += d * d;
        }
        double n = double(flat.luma_size());
        double sd = std::sqrt(sq / n - (sum / n) * (sum / n));
        double want = c.sigma_mid * std::sqrt(0.25 + 0.75 * c.level / 128.0);
        EXPECT_NEAR(sd, want, 0.05 * want + 0.3) << int(c.level) << " " << c.sigma_mid;  // rounding adds ~0.29
        EXPECT_NEAR(sum / n, 0.0, 0.1) << int(c.level);
    }
}

}  // namespace
