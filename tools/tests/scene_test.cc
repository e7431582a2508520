// Synthetic bursts: deterministic, truly shifted views, noise of the asked strength.
#include <cmath>

#include "scene.h"
#include "tool_test_support.h"

namespace {

// Both motion kinds go through the same comparison, each with its own bursts. The seed 43 burst
// has to differ in every frame, so the seed must reach the samples of the whole burst and not just
// one picture.
TEST(Scene, SameSeedSameBurst) {
    for (motion_kind motion : {motion_kind::whole_pixel, motion_kind::handheld}) {
        synthetic_burst a = make_burst(96, 64, 3, kNoiseMid, 42, motion);
        synthetic_burst b = make_burst(96, 64, 3, kNoiseMid, 42, motion);
        synthetic_burst c = make_burst(96, 64, 3, kNoiseMid, 43, motion);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(a.noisy[size_t(k)].data, b.noisy[size_t(k)].data);
            EXPECT_NE(a.noisy[size_t(k)].data, c.noisy[size_t(k)].data);
        }
    }
}

TEST(Scene, FramesAreShiftedViewsOfOneScene) {
    const int w = 128, h = 96, n = 5;
    synthetic_burst b = make_burst(w, h, n, kNoiseMid, 9, motion_kind::whole_pixel, noise_kind::per_sample);
    bool some_shift = false;
    for (int k = 0; k < n; k++) {
        const frame_motion &s = b.shifts[size_t(k)];
        EXPECT_LE(std::abs(s.dx), kMaxShift);
        EXPECT_LE(std::abs(s.dy), kMaxShift);
        EXPECT_EQ(s.dx, std::floor(s.dx));
        EXPECT_EQ(s.angle, 0.0);
        // Motion is judged against frame 0 rather than against zero, because frame 0 may be
        // shifted itself.
        some_shift |= s.dx != b.shifts[0].dx || s.dy != b.shifts[0].dy;
        // Luma is per pixel: frame k at (x, y) shows what frame 0 shows at (x + dk - d0).
        int ox = int(s.dx - b.shifts[0].dx), oy = int(s.dy - b.shifts[0].dy);
        // Two shifts of at most kMaxShift each can lie 2 * kMaxShift apart, so this margin keeps x
        // + ox and y + oy inside frame 0.
        for (int y = 2 * kMaxShift; y < h - 2 * kMaxShift; y++)
            for (int x = 2 * kMaxShift; x < w - 2 * kMaxShift; x++)
                ASSERT_EQ(b.clean[size_t(k)].luma()[y * w + x], b.clean[0].luma()[(y + oy) * w + x + ox])
                    << "frame " << k << " at " << x << "," << y;
    }
    // A burst that stood still would pass the loop above at offset 0, so at least one frame must
    // really have moved.
    EXPECT_TRUE(some_shift);
    // A detailed scene: luma spans most of the range and varies locally.
    int lo = 255, hi = 0;
    for (size_t i = 0; i < b.clean[0].luma_size(); i++) lo = std::min<int>(lo, b.clean[0].data[i]), hi = std::max<int>(hi, b.clean[0].data[i]);
    EXPECT_LT(lo, 40);
    EXPECT_GT(hi, 200);
}

TEST(Scene, HandHeldFramesMoveByFractionsAndTurn) {
    // No motion kind is passed, so this also holds make_burst to hand-held motion as its default.
    synthetic_burst b = make_burst(128, 96, 6, kNoiseMid, 3);
    int fractional = 0, turned = 0;
    for (const frame_motion &m : b.shifts) {
        EXPECT_LE(std::fabs(m.dx), kMaxShift);
        EXPECT_LE(std::fabs(m.dy), kMaxShift);
        fractional += m.dx != std::floor(m.dx);
        turned += m.angle != 0.0;
    }
    // One of the six frames may sit on whole pixels, and one may be unturned, without failing the
    // test.
    EXPECT_GE(fractional, 5);
    EXPECT_GE(turned, 5);
}

}  // namespace
