// The shared synthetic-burst pieces: resampling, sensor noise, ghost areas
// and the picture scores.
#include <cmath>
#include <gtest/gtest.h>

#include "synth/burst.h"
#include "synth/picture_metrics.h"
#include "synth/scenes.h"

namespace {

// Canvas whose red channel is the ramp 2 x + y, green 3 y, blue constant.
rgb_image ramp_canvas(int w, int h) {
    rgb_image c = make_rgb_image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = c.at(x, y);
            p[0] = uint8_t(2 * x + y);
            p[1] = uint8_t(3 * y);
            p[2] = 77;
        }
    return c;
}

TEST(SynthResample, FollowsTheCameraOnARamp) {
    // Bicubic resampling reproduces a linear ramp, so each frame pixel holds
    // the ramp at the canvas position its camera sees (to rounding).
    struct motion_case {
        const char *name;
        frame_motion m;
        int tolerance;
    };
    const motion_case cases[] = {
        {"whole pixels", {3.0, -2.0, 0.0}, 0},
        {"half pixel", {0.5, 0.0, 0.0}, 1},
        {"fractions both ways", {-1.25, 2.75, 0.0}, 1},
        {"small rotation", {0.3, -0.4, 0.004}, 1},
    };
    const int w = 40, h = 30, margin = 8;
    const rgb_image canvas = ramp_canvas(w + 2 * margin, h + 2 * margin);
    for (const motion_case &c : cases) {
        SCOPED_TRACE(c.name);
        const rgb_image v = resample_view(canvas, c.m, w, h, margin);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double cx, cy;
                frame_to_canvas(c.m, w, h, margin, x, y, &cx, &cy);
                ASSERT_LE(std::fabs(v.at(x, y)[0] - (2 * cx + cy)), c.tolerance + 0.5) << x << "," << y;
                ASSERT_LE(std::fabs(v.at(x, y)[1] - 3 * cy), c.tolerance + 0.5) << x << "," << y;
                ASSERT_EQ(v.at(x, y)[2], 77);
                double bx, by;
                canvas_to_frame(c.m, w, h, margin, cx, cy, &bx, &by);
                ASSERT_NEAR(bx, x, 1e-9);
                ASSERT_NEAR(by, y, 1e-9);
            }
    }
}

TEST(SynthResample, LensBlurKeepsRampsAndSoftensFineDetail) {
    const rgb_image ramp = ramp_canvas(40, 30);
    EXPECT_EQ(lens_blur(ramp, 0.0).px, ramp.px);
    const rgb_image soft = lens_blur(ramp, 0.5);
    // A symmetric kernel leaves a linear ramp alone away from the edges.
    for (int y = 3; y < 27; ++y)
        for (int x = 3; x < 37; ++x)
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(soft.at(x, y)[ch], ramp.at(x, y)[ch]) << x << "," << y;
    // A one-pixel checkerboard loses most of its contrast; its mean stays.
    rgb_image checker = make_rgb_image(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) std::fill_n(checker.at(x, y), 3, uint8_t((x + y) & 1 ? 200 : 40));
    const rgb_image c = lens_blur(checker, 0.5);
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) {
            ASSERT_LT(std::abs(int(c.at(x, y)[0]) - 120), 40) << x << "," << y;
            ASSERT_EQ(int(c.at(x, y)[0]) + int(c.at(x + 1, y)[0]), 240) << x << "," << y;
        }
}

// Mean and deviation of one channel's difference from the flat level, and the
// correlation of horizontally adjacent differences.
struct noise_stats {
    double mean = 0, sd = 0, neighbour_corr = 0;
};

noise_stats stats_of(const rgb_image &noisy, int level, int ch) {
    double s = 0, sq = 0, cross = 0;
    const double n = double(noisy.w) * noisy.h;
    for (int y = 0; y < noisy.h; ++y)
        for (int x = 0; x < noisy.w; ++x) {
            const double d = double(noisy.at(x, y)[ch]) - level;
            s += d;
            sq += d * d;
            if (x + 1 < noisy.w) cross += d * (double(noisy.at(x + 1, y)[ch]) - level);
        }
    noise_stats r;
    r.mean = s / n;
    const double var = sq / n - r.mean * r.mean;
    r.sd = std::sqrt(var);
    r.neighbour_corr = (cross / (double(noisy.w - 1) * noisy.h) - r.mean * r.mean) / var;
    return r;
}

TEST(SynthNoise, StrengthFollowsTheSignalAndBayerNoiseIsCorrelated) {
    struct noise_case {
        uint8_t level;
        double sigma_mid;
    };
    const noise_case cases[] = {{128, 6.0}, {200, 6.0}, {64, 10.0}, {128, 3.0}};
    for (const noise_case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.level) << " " << c.sigma_mid);
        const noise_model m = noise_for_sigma(c.sigma_mid);
        const double want = c.sigma_mid * std::sqrt(0.25 + 0.75 * c.level / 128.0);
        EXPECT_NEAR(std::sqrt(m.a * c.level + m.b), want, 1e-9);
        rgb_image flat = make_rgb_image(256, 256, c.level);
        rgb_image noisy = flat;
        add_sample_noise(&noisy, m, 5);
        for (int ch = 0; ch < 3; ++ch) {
            const noise_stats s = stats_of(noisy, c.level, ch);
            EXPECT_NEAR(s.sd, want, 0.03 * want + 0.05);  // rounding to 8 bits adds ~1/12 to the variance
            EXPECT_NEAR(s.mean, 0.0, 0.1);
            EXPECT_NEAR(s.neighbour_corr, 0.0, 0.03);
        }
        // On the mosaic: the clean demosaiced picture of a flat scene is flat,
        // the noisy one shares noise between neighbours and is weaker on the
        // interpolated samples.
        rgb_image clean, bayer;
        bayer_frame(flat, m, 5, &clean, &bayer);
        EXPECT_EQ(clean.px, flat.px);
        for (int ch = 0; ch < 3; ++ch) {
            const noise_stats s = stats_of(bayer, c.level, ch);
            EXPECT_GT(s.neighbour_corr, 0.2) << "channel " << ch;
            EXPECT_LT(s.sd, want);
            EXPECT_GT(s.sd, 0.4 * want);
            EXPECT_NEAR(s.mean, 0.0, 0.1);
        }
    }
}

TEST(SynthBurst, GhostAreaCoversThePatchAndFollowsTheCamera) {
    const rgb_image scene = render_test_chart(300, 200, 4);
    for (motion_kind motion : {motion_kind::whole_pixel, motion_kind::handheld}) {
        burst_recipe r;
        r.scene = &scene;
        r.width = 256;
        r.height = 192;
        r.frames = 4;
        r.noise = noise_for_gain(2);
        r.seed = 11;
        r.motion = motion;
        const burst b = make_burst(r);
        const int ref = 2;
        const std::vector<uint8_t> m = ghost_mask(b, ref);
        size_t covered = 0;
        for (uint8_t v : m) covered += v;
        // The patch's own place in the reference frame is inside, corners too.
        const rect &p = b.object[ref];
        ASSERT_GT(p.w, 0);
        for (int y = p.y; y < p.y + p.h; ++y)
            for (int x = p.x; x < p.x + p.w; ++x) ASSERT_TRUE(m[size_t(y) * b.w + x]) << x << "," << y;
        // Other frames' places add area, but far from the whole picture.
        EXPECT_GT(covered, size_t(p.w) * p.h * 3 / 2);
        EXPECT_LT(covered, m.size() / 2);
        // Where the mask is empty, the clean reference shows the background:
        // the patch of another frame does not leak outside it.
        const burst without = [&] {
            burst_recipe q = r;
            q.moving_object = false;
            return make_burst(q);
        }();
        for (size_t i = 0; i < m.size(); ++i) {
            if (!m[i]) {
                ASSERT_EQ(b.clean[ref][i], without.clean[ref][i]) << i;
            }
        }
    }
}

TEST(SynthScenes, EachSceneIsDetailedAndReproducible) {
    struct scene_case {
        const char *name;
        int max_mean;  // the dark scene is dark
    };
    const scene_case cases[] = {{"chart", 255}, {"text", 255}, {"texture", 255}, {"dark", 60}};
    for (const scene_case &c : cases) {
        SCOPED_TRACE(c.name);
        rgb_image a, b, other;
        ASSERT_TRUE(render_named_scene(c.name, 192, 128, 1, &a));
        ASSERT_TRUE(render_named_scene(c.name, 192, 128, 1, &b));
        ASSERT_TRUE(render_named_scene(c.name, 192, 128, 2, &other));
        EXPECT_EQ(a.px, b.px);
        EXPECT_NE(a.px, other.px);
        // Detail: many samples differ from their right neighbour.
        size_t edges = 0, sum = 0;
        for (size_t i = 0; i + 3 < a.px.size(); ++i) {
            edges += std::abs(int(a.px[i]) - int(a.px[i + 3])) > 8;
            sum += a.px[i];
        }
        EXPECT_GT(edges, a.px.size() / 50);
        EXPECT_LE(int(sum / a.px.size()), c.max_mean);
    }
    rgb_image none;
    EXPECT_FALSE(render_named_scene("sky", 16, 16, 1, &none));
}

TEST(SynthMetrics, KnownAnswers) { EXPECT_EQ(metrics_self_test(), 0); }

}  // namespace
