// The residual luma denoise on planes of known content: what it must keep
// (flat areas, their mean, edges), what it must remove (noise where the
// difference map says the frames disagreed), and that its bytes do not
// depend on the pool or step outside small planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "post/residual_denoise.h"
#include "tests/post/post_test_util.h"

namespace {

constexpr int kBorder = 16;

// A padded half-size difference map of one value, cut into 4 band slices as
// the merge leaves it: slice k starts at half-size padded row k R / 2.
struct diff_planes {
    int R;
    std::vector<uint8_t> map;
    const uint8_t *bands[4];
    explicit diff_planes(int W, int H, uint8_t level) {
        R = 2 * kBorder * (((H + 31) / 32 + 3) / 4);
        const int stride = (W + 2 * kBorder) / 2;
        map.assign(size_t(stride) * size_t(2 * R + kBorder + 4), level);
        for (int k = 0; k < 4; ++k) bands[k] = map.data() + size_t(k) * size_t(R / 2) * size_t(stride);
    }
    // Sets the difference level of picture rows [y0, y1) and columns [x0, x1).
    void set_box(int W, int x0, int y0, int x1, int y1, uint8_t level) {
        const int stride = (W + 2 * kBorder) / 2;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                map[size_t((y + kBorder) / 2) * size_t(stride) + size_t((x + kBorder) / 2)] = level;
    }
    residual_diff_source source() const { return {bands, R, kBorder}; }
};

// Filters in; the reference is in itself unless given.
std::vector<uint8_t> run(const std::vector<uint8_t> &in, int W, int H, const diff_planes &d, residual_params p,
                         int threads = 4, const std::vector<uint8_t> *ref = nullptr) {
    posttest::scoped_pool pool(threads);
    std::vector<uint8_t> out = in;
    std::vector<uint8_t> rows(size_t(residual_scratch_bytes(W)), 0xA5);
    residual_denoise(pool.pool, out.data(), (ref ? *ref : in).data(), W, H, d.source(), p, rows.data());
    return out;
}

std::vector<uint8_t> noisy_flat(int W, int H, int level, float sigma, uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    std::vector<uint8_t> p(size_t(W) * size_t(H));
    for (auto &v : p) v = uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, float(level) + n(gen)))));
    return p;
}

double mean_of(const std::vector<uint8_t> &p) {
    double s = 0;
    for (uint8_t v : p) s += v;
    return s / double(p.size());
}

double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    double e = 0;
    for (size_t i = 0; i < a.size(); ++i) e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    e /= double(a.size());
    return 10.0 * std::log10(255.0 * 255.0 / (e > 1e-12 ? e : 1e-12));
}

const residual_params kStrong{8.0f, 0.3f, 16.0f, 3.0f, 0.0f};

TEST(ResidualFilter, FlatPlanesComeBackExact) {
    struct flat_case {
        int level;
        uint8_t diff;
    };
    const flat_case cases[] = {{0, 0}, {1, 255}, {127, 40}, {128, 0}, {254, 255}, {255, 16}};
    const int W = 96, H = 70;
    for (const flat_case &c : cases) {
        const std::vector<uint8_t> in(size_t(W) * size_t(H), uint8_t(c.level));
        const diff_planes d(W, H, c.diff);
        EXPECT_EQ(run(in, W, H, d, kStrong), in) << "level " << c.level << " diff " << int(c.diff);
    }
}

TEST(ResidualFilter, NoisyFlatKeepsItsMeanAndLosesItsNoise) {
    const int W = 256, H = 192;
    for (int level : {40, 128, 200}) {
        const std::vector<uint8_t> in = noisy_flat(W, H, level, 6.0f, uint32_t(level));
        const diff_planes d(W, H, 255);  // unmerged everywhere: full strength
        const std::vector<uint8_t> out = run(in, W, H, d, {6.0f, 0.3f, 16.0f, 0.0f, 0.0f});
        EXPECT_NEAR(mean_of(out), mean_of(in), 0.05) << "level " << level;
        const std::vector<uint8_t> flat(in.size(), uint8_t(level));
        EXPECT_GT(psnr(out, flat), psnr(in, flat) + 6.0) << "level " << level;
    }
}

TEST(ResidualFilter, StrengthFollowsTheDifferenceMap) {
    // The same noisy plane: where the map says the frames agreed, only the
    // static share of the noise is assumed and little is removed.
    const int W = 128, H = 128;
    const std::vector<uint8_t> in = noisy_flat(W, H, 100, 6.0f, 7);
    const std::vector<uint8_t> flat(in.size(), 100);
    const double agreed = psnr(run(in, W, H, diff_planes(W, H, 0), {6.0f, 0.2f, 16.0f, 0.0f, 0.0f}), flat);
    const double moving = psnr(run(in, W, H, diff_planes(W, H, 32), {6.0f, 0.2f, 16.0f, 0.0f, 0.0f}), flat);
    const double everywhere = psnr(run(in, W, H, diff_planes(W, H, 0), {6.0f, 0.2f, 0.0f, 0.0f, 0.0f}), flat);
    EXPECT_GT(moving, agreed + 3.0);
    EXPECT_DOUBLE_EQ(moving, everywhere);  // motion 0 means full strength whatever the map
}

TEST(ResidualFilter, AStepEdgeSurvives) {
    const int W = 128, H = 96;
    std::vector<uint8_t> in = noisy_flat(W, H, 128, 4.0f, 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int clean = x < W / 2 ? 60 : 180;
            in[size_t(y) * W + x] = uint8_t(clean + int(in[size_t(y) * W + x]) - 128);
        }
    const std::vector<uint8_t> out = run(in, W, H, diff_planes(W, H, 255), {4.0f, 0.3f, 16.0f, 0.0f, 0.0f});
    // The mean of each column next to the edge stays on its side of it.
    for (int x : {W / 2 - 2, W / 2 - 1, W / 2, W / 2 + 1}) {
        double s = 0;
        for (int y = 0; y < H; ++y) s += out[size_t(y) * W + x];
        EXPECT_NEAR(s / H, x < W / 2 ? 60.0 : 180.0, 6.0) << "column " << x;
    }
}

TEST(ResidualFilter, StrayingMergeFallsBackToTheReference) {
    // The reference is a noisy flat 100; the merge left a ghost of 130 in a
    // box and a clean 100 elsewhere. Beyond 2 reject sigmas the reference
    // is taken, and then denoised.
    const int W = 160, H = 128;
    const std::vector<uint8_t> ref = noisy_flat(W, H, 100, 2.0f, 5);
    std::vector<uint8_t> fused(ref.size(), 100);
    for (int y = 40; y < 80; ++y)
        for (int x = 50; x < 110; ++x) fused[size_t(y) * W + x] = 130;
    const diff_planes d(W, H, 0);
    auto box_mean = [&](const std::vector<uint8_t> &p, bool inside) {
        double s = 0;
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in_box = y >= 44 && y < 76 && x >= 54 && x < 106;
                const bool out_box = y < 36 || y >= 84 || x < 46 || x >= 114;
                if (inside ? in_box : out_box) s += p[size_t(y) * W + x], ++n;
            }
        return s / n;
    };
    const std::vector<uint8_t> kept = run(fused, W, H, d, {2.0f, 0.3f, 16.0f, 0.0f, 0.0f}, 4, &ref);
    const std::vector<uint8_t> rejected = run(fused, W, H, d, {2.0f, 0.3f, 16.0f, 3.0f, 0.0f}, 4, &ref);
    EXPECT_NEAR(box_mean(kept, true), 130.0, 0.5);
    EXPECT_NEAR(box_mean(rejected, true), 100.0, 0.5);
    EXPECT_NEAR(box_mean(rejected, false), 100.0, 0.05);
    // The reference's noise is filtered at full strength there.
    double e = 0;
    for (int y = 44; y < 76; ++y)
        for (int x = 54; x < 106; ++x) {
            const double v = double(rejected[size_t(y) * W + x]) - 100.0, r = double(ref[size_t(y) * W + x]) - 100.0;
            e += v * v - r * r;
        }
    EXPECT_LT(e, 0.0);
}

TEST(ResidualFilter, ALevelThatUnderratesTheNoiseKeepsTheMerge) {
    // The reference has noise of sigma 8, the merge removed all of it, and the
    // level claims sigma 2: the spread the burst shows raises the threshold,
    // so the merge is kept rather than traded for the noisy reference.
    const int W = 192, H = 128;
    const std::vector<uint8_t> ref = noisy_flat(W, H, 120, 8.0f, 9);
    const std::vector<uint8_t> fused(ref.size(), 120);
    const std::vector<uint8_t> out = run(fused, W, H, diff_planes(W, H, 0), {2.0f, 0.5f, 16.0f, 2.0f, 0.0f}, 4, &ref);
    EXPECT_GT(psnr(out, fused), psnr(ref, fused) + 15.0);
}

TEST(ResidualFilter, ShotNoiseTightensTheFallbackInTheDark) {
    // A dark reference (level 24) and a merge that strays by 10 in a box. At
    // a mid-grey sigma of 4 and reject 2, a flat noise model keeps 3/4 of the
    // merge (|d| between the threshold 8 and twice it); with all of the noise
    // growing with brightness the sigma at the merge's level 34 is about
    // 4 sqrt(40 / 128) and the merge is dropped for the reference.
    const int W = 128, H = 96;
    const std::vector<uint8_t> ref(size_t(W) * H, 24);
    std::vector<uint8_t> fused = ref;
    for (int y = 30; y < 70; ++y)
        for (int x = 30; x < 90; ++x) fused[size_t(y) * W + x] = 34;
    const diff_planes d(W, H, 0);
    struct shot_case {
        float shot;
        int expect;
    };
    for (const shot_case c : {shot_case{0.0f, 24 + 8}, shot_case{1.0f, 24}}) {
        const std::vector<uint8_t> out = run(fused, W, H, d, {4.0f, 0.0f, 16.0f, 2.0f, c.shot}, 4, &ref);
        EXPECT_EQ(out[size_t(50) * W + 60], c.expect) << "shot " << c.shot;
    }
}

TEST(ResidualFilter, SameBytesForEveryPoolSize) {
    const int W = 200, H = 150;
    const std::vector<uint8_t> in = posttest::scene_plane(W, H, 11);
    std::vector<uint8_t> ref = in;
    for (size_t i = 0; i < ref.size(); i += 7) ref[i] = uint8_t(ref[i] ^ 0x1F);  // some pixels stray from the merge
    diff_planes d(W, H, 2);
    d.set_box(W, 40, 30, 120, 100, 60);
    const std::vector<uint8_t> four = run(in, W, H, d, kStrong, 4, &ref);
    for (int threads : {1, 2, 3}) EXPECT_EQ(run(in, W, H, d, kStrong, threads, &ref), four) << threads << " threads";
    EXPECT_NE(four, in);  // the filter did work
}

TEST(ResidualFilter, SmallAndOddPlanesStayInBounds) {
    // Exactly sized heap planes: a read or write outside them trips the sanitizer build.
    struct size_case {
        int W, H;
    };
    const size_case cases[] = {{4, 4}, {5, 7}, {7, 5}, {33, 9}, {66, 64}, {64, 130}};
    for (const size_case &c : cases) {
        const std::vector<uint8_t> in = posttest::random_plane(c.W, c.H, uint32_t(c.W * 31 + c.H));
        const diff_planes d(c.W, c.H, 200);
        const std::vector<uint8_t> out = run(in, c.W, c.H, d, kStrong);
        ASSERT_EQ(out.size(), in.size());
        // Every output lies within the range of the input: the filter is a weighted mean.
        uint8_t lo = 255, hi = 0;
        for (uint8_t v : in) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
        for (uint8_t v : out) {
            EXPECT_GE(v, lo) << c.W << "x" << c.H;
            EXPECT_LE(v, hi) << c.W << "x" << c.H;
        }
    }
}

TEST(ResidualFilter, ExtremeParametersStayDefined) {
    // Finite tuning values at the ends of the float range: every conversion
    // must stay defined (the sanitizer build checks) and the output a weighted
    // mean of the input.
    const float big = 3.0e38f;
    const residual_params cases[] = {
        {big, 0.3f, 16.0f, 3.0f, 0.0f},  {big, 0.3f, 16.0f, 3.0f, 1.0f},  {8.0f, big, 16.0f, 3.0f, 0.5f},
        {8.0f, -big, 16.0f, 3.0f, 0.5f}, {8.0f, 0.3f, big, 3.0f, 0.5f},   {8.0f, 0.3f, 1e-30f, 3.0f, 0.5f},
        {8.0f, 0.3f, 16.0f, big, 0.5f},  {8.0f, 0.3f, 16.0f, 3.0f, big},  {8.0f, 0.3f, 16.0f, 3.0f, -big},
        {big, big, big, big, big},       {1e-30f, 0.3f, 16.0f, 1e-30f, 0.5f},
    };
    const int W = 67, H = 41;
    const std::vector<uint8_t> in = posttest::random_plane(W, H, 5);
    std::vector<uint8_t> ref = in;
    for (size_t i = 0; i < ref.size(); i += 3) ref[i] = uint8_t(255 - ref[i]);
    diff_planes d(W, H, 0);
    d.set_box(W, 10, 10, 40, 30, 255);
    uint8_t lo = 255, hi = 0;
    for (uint8_t v : in) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
    for (uint8_t v : ref) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
    for (const residual_params &p : cases) {
        const std::vector<uint8_t> out = run(in, W, H, d, p, 4, &ref);
        EXPECT_EQ(run(in, W, H, d, p, 1, &ref), out) << p.sigma << " " << p.static_share << " " << p.shot;
        for (uint8_t v : out) {
            EXPECT_GE(v, lo);
            EXPECT_LE(v, hi);
        }
    }
}

}  // namespace
