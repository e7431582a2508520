// The patch step after the residual denoise: its rows against a per-sample
// statement of the rule (every size, odd widths, the mirrored borders), what
// it must keep (the mean of a flat area, an edge, every pixel at the level of
// agreeing frames) and that its bytes do not depend on the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/pixel.h"
#include "post/residual_denoise.h"
#include "post/residual_patch.h"
#include "tests/post/post_test_util.h"

namespace {

int held_mirror(int i, int n) {
    const int m = mirror_index(i, n);
    return m < 0 ? 0 : (m >= n ? n - 1 : m);
}

// The rule pixel by pixel, straight from the header's statement.
std::vector<uint8_t> per_sample(const std::vector<uint8_t> &in, const std::vector<uint8_t> &ref, int W, int H,
                                const std::vector<uint8_t> &levels, const residual_patch_tables &t) {
    auto at = [&](int y, int x) { return int32_t(ref[size_t(held_mirror(y, H)) * W + size_t(held_mirror(x, W))]); };
    std::vector<uint8_t> out = in;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int32_t a = t.blend[levels[size_t(y) * W + x]];
            if (a == 0) continue;
            int64_t ws = 0, vs = 0;
            for (int dy = -RESIDUAL_SEARCH_RADIUS; dy <= RESIDUAL_SEARCH_RADIUS; ++dy)
                for (int dx = -RESIDUAL_SEARCH_RADIUS; dx <= RESIDUAL_SEARCH_RADIUS; ++dx) {
                    int64_t d2 = 0;
                    for (int py = -RESIDUAL_PATCH_RADIUS; py <= RESIDUAL_PATCH_RADIUS; ++py)
                        for (int px = -RESIDUAL_PATCH_RADIUS; px <= RESIDUAL_PATCH_RADIUS; ++px) {
                            const int64_t d = at(y + py, x + px) - at(y + dy + py, x + dx + px);
                            d2 += d * d;
                        }
                    const float u = float(d2) * t.scale[in[size_t(y) * W + x] >> 4];
                    if (!(u < float(RESIDUAL_PATCH_WEIGHTS))) continue;
                    const int k = int(u);
                    ws += t.weight[k];
                    vs += int64_t(t.weight[k]) * at(y + dy, x + dx);
                }
            const int64_t mean = (vs + ws / 2) / ws;
            out[size_t(y) * W + x] = uint8_t((int64_t(in[size_t(y) * W + x]) * (256 - a) + mean * a + 128) >> 8);
        }
    return out;
}

std::vector<uint8_t> run(const std::vector<uint8_t> &in, const std::vector<uint8_t> &ref, int W, int H,
                         const std::vector<uint8_t> &levels, const residual_patch_params &p, uint8_t static_level,
                         int threads = 4) {
    posttest::scoped_pool pool(threads);
    std::vector<uint8_t> out = in;
    std::vector<uint8_t> rows(size_t(residual_patch_scratch_bytes(W)), 0xA5);
    residual_patch_denoise(pool.pool, out.data(), ref.data(), W, H, levels.data(), p, static_level, rows.data());
    return out;
}

// Levels that mix the static level, levels just above it, full single-frame
// noise and runs of each, so rows hold runs of every length.
std::vector<uint8_t> mixed_levels(int W, int H, uint8_t static_level, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> l(size_t(W) * H);
    uint8_t run_level = static_level;
    for (auto &v : l) {
        const uint32_t r = gen() % 16;
        if (r < 3) run_level = uint8_t(r == 0 ? static_level : (r == 1 ? 255 : static_level + 1 + gen() % (255 - static_level)));
        v = (gen() % 4 == 0) ? uint8_t(gen() % 256) : run_level;
    }
    return l;
}

std::vector<uint8_t> noisy_plane(const std::vector<uint8_t> &clean, float sigma, uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    std::vector<uint8_t> p(clean.size());
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, float(clean[i]) + n(gen)))));
    return p;
}

TEST(ResidualPatch, RowsEqualThePerSampleRuleAtEverySize) {
    struct size_case {
        int W, H;
    };
    const size_case sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 3}, {3, 2}, {5, 4}, {7, 9}, {8, 8},
                               {9, 9}, {17, 13}, {33, 5}, {64, 48}, {129, 67}};
    const residual_patch_params params[] = {{0.5f, 3.0f, 0.0f}, {1.5f, 6.0f, 0.8f}, {8.0f, 12.0f, 1.0f},
                                            {2.0f, 0.01f, 0.5f}};
    const uint8_t statics[] = {0, 128, 191, 254};
    uint32_t seed = 1;
    for (const size_case &s : sizes)
        for (size_t pi = 0; pi < sizeof params / sizeof params[0]; ++pi) {
            const residual_patch_params &p = params[pi];
            const uint8_t st = statics[pi];
            // Smooth content with noise, so that many candidates weigh; a
            // random plane, so that the table's far end is reached.
            seed += 4;
            const std::vector<uint8_t> ref = pi % 2 ? posttest::random_plane(s.W, s.H, seed)
                                                    : noisy_plane(posttest::scene_plane(s.W, s.H, seed), p.sigma, seed + 1);
            const std::vector<uint8_t> in = posttest::random_plane(s.W, s.H, seed + 2);
            const std::vector<uint8_t> levels = mixed_levels(s.W, s.H, st, seed + 3);
            residual_patch_tables t;
            residual_patch_tables_build(p, st, &t);
            EXPECT_EQ(run(in, ref, s.W, s.H, levels, p, st), per_sample(in, ref, s.W, s.H, levels, t))
                << s.W << " x " << s.H << ", params " << pi;
        }
}

TEST(ResidualPatch, TablesHoldTheirBounds) {
    struct table_case {
        residual_patch_params p;
        uint8_t static_level;
    };
    const table_case cases[] = {{{0.25f, 2.0f, 0.0f}, 0},   {{1.0f, 5.0f, 0.9f}, 191},  {{8.0f, 64.0f, 1.0f}, 254},
                                {{1.0f, 0.0f, 0.0f}, 128},  {{1.0f, 5.0f, 0.0f}, 255},  {{1e-30f, 5.0f, 0.5f}, 128},
                                {{1e20f, 5.0f, 0.5f}, 128}, {{3e38f, 1e-30f, 0.5f}, 0}, {{50.0f, 1e30f, 0.0f}, 64}};
    for (const table_case &c : cases) {
        residual_patch_tables t;
        residual_patch_tables_build(c.p, c.static_level, &t);
        // Over the documented range an identical patch has the full weight;
        // at any strength the centre weighs, for every mean divides by its
        // weight sum; weights never rise with the distance.
        if (c.p.strength <= 8.0f) {
            EXPECT_EQ(t.weight[0], RESIDUAL_PATCH_WEIGHT_ONE) << c.p.strength;
        }
        EXPECT_GT(t.weight[0], 0) << c.p.strength;
        for (int i = 1; i <= RESIDUAL_PATCH_WEIGHTS; ++i) EXPECT_LE(t.weight[i], t.weight[i - 1]) << i;
        for (int b = 0; b < RESIDUAL_PATCH_BINS; ++b) {
            EXPECT_GE(t.scale[b], 0.0f) << b;
            EXPECT_LE(t.scale[b], 1073741824.0f) << b;
            // A brighter bin has more shot noise: never a larger index for the same distance.
            if (b > 0) {
                EXPECT_LE(t.scale[b], t.scale[b - 1]) << b;
            }
        }
        for (int l = 0; l <= c.static_level; ++l) EXPECT_EQ(t.blend[l], 0) << l;
        if (c.static_level < 255) {
            EXPECT_EQ(t.blend[255], 256);
        }
        for (int l = 1; l < 256; ++l) EXPECT_GE(t.blend[l], t.blend[l - 1]) << l;
        // Exactly the levels from first_active on change.
        EXPECT_EQ(t.first_active, int(c.static_level) + 1);
        for (int l = 0; l < 256; ++l) EXPECT_EQ(t.blend[l] != 0, l >= t.first_active) << l;
        // The weights are 0 from zero_from on and not just before it; the
        // least distance that weighs nothing at every bin is zero_distance.
        ASSERT_GE(t.zero_from, 1);
        ASSERT_LE(t.zero_from, RESIDUAL_PATCH_WEIGHTS);
        for (int i = t.zero_from; i <= RESIDUAL_PATCH_WEIGHTS; ++i) EXPECT_EQ(t.weight[i], 0) << i;
        EXPECT_NE(t.weight[t.zero_from - 1], 0);
        auto index = [&](int32_t d2, int b) {
            const float u = float(d2) * t.scale[b];
            return u < float(RESIDUAL_PATCH_WEIGHTS) ? int32_t(u) : RESIDUAL_PATCH_WEIGHTS;
        };
        bool some_bin_weighs_below = t.zero_distance == 0;
        for (int b = 0; b < RESIDUAL_PATCH_BINS; ++b) {
            if (t.zero_distance <= 9 * 255 * 255) {
                EXPECT_GE(index(t.zero_distance, b), t.zero_from) << b;
            }
            if (t.zero_distance > 0 && index(t.zero_distance - 1, b) < t.zero_from) some_bin_weighs_below = true;
        }
        EXPECT_TRUE(some_bin_weighs_below) << t.zero_distance;
    }
}

TEST(ResidualPatch, OnlyPixelsAboveTheStaticLevelChange) {
    const int W = 75, H = 41;
    const uint8_t st = 160;
    const std::vector<uint8_t> ref = posttest::random_plane(W, H, 7);
    const std::vector<uint8_t> in = posttest::random_plane(W, H, 8);
    const std::vector<uint8_t> levels = mixed_levels(W, H, st, 9);
    const std::vector<uint8_t> out = run(in, ref, W, H, levels, {2.0f, 8.0f, 0.5f}, st);
    int changed = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (levels[i] <= st) {
            EXPECT_EQ(out[i], in[i]) << i;
        }
        changed += out[i] != in[i];
    }
    EXPECT_GT(changed, int(in.size()) / 4);
    // All at the static level: nothing at all.
    EXPECT_EQ(run(in, ref, W, H, std::vector<uint8_t>(in.size(), st), {2.0f, 8.0f, 0.5f}, st), in);
}

TEST(ResidualPatch, NoisyFlatKeepsItsMeanAndLosesItsNoise) {
    const int W = 160, H = 120;
    for (int level : {40, 128, 200}) {
        const std::vector<uint8_t> flat(size_t(W) * H, uint8_t(level));
        const std::vector<uint8_t> ref = noisy_plane(flat, 6.0f, uint32_t(level));
        const std::vector<uint8_t> out = run(ref, ref, W, H, std::vector<uint8_t>(flat.size(), 255), {1.5f, 6.0f, 0.0f}, 128);
        double mean = 0, in_err = 0, out_err = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            mean += out[i];
            in_err += (double(ref[i]) - level) * (double(ref[i]) - level);
            out_err += (double(out[i]) - level) * (double(out[i]) - level);
        }
        mean /= double(out.size());
        EXPECT_NEAR(mean, level, 0.25) << level;
        // The noise variance falls to well under a third.
        EXPECT_LT(out_err, in_err / 3.0) << level;
    }
}

// With shot noise the weights widen with the brightness; taken from the
// noisy centre they would pull bright samples further than dark ones.
TEST(ResidualPatch, ShotNoiseDoesNotMoveTheMean) {
    const int W = 320, H = 240;
    for (int level : {60, 200}) {
        const std::vector<uint8_t> flat(size_t(W) * H, uint8_t(level));
        const std::vector<uint8_t> ref = noisy_plane(flat, 10.0f, uint32_t(level) + 1);
        // The filter's output on a flat area: about the 5 x 5 mean.
        std::vector<uint8_t> filtered(flat.size());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int sum = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) sum += ref[size_t(held_mirror(y + dy, H)) * W + size_t(held_mirror(x + dx, W))];
                filtered[size_t(y) * W + x] = uint8_t((sum + 12) / 25);
            }
        const std::vector<uint8_t> out =
            run(filtered, ref, W, H, std::vector<uint8_t>(flat.size(), 255), {1.5f, 6.0f, 1.0f}, 128);
        double in_mean = 0, mean = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            in_mean += ref[i];
            mean += out[i];
        }
        EXPECT_NEAR(mean / double(out.size()), in_mean / double(out.size()), 0.05) << level;
    }
}

TEST(ResidualPatch, AStepEdgeIsNotBlurredAcross) {
    const int W = 96, H = 64, edge = 48;
    struct edge_case {
        int dark, bright;
        float sigma;
    };
    const edge_case cases[] = {{60, 180, 4.0f}, {100, 130, 3.0f}, {0, 255, 8.0f}};
    for (const edge_case &c : cases) {
        std::vector<uint8_t> clean(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) clean[size_t(y) * W + x] = uint8_t(x < edge ? c.dark : c.bright);
        const std::vector<uint8_t> ref = noisy_plane(clean, c.sigma, 3);
        const std::vector<uint8_t> out =
            run(ref, ref, W, H, std::vector<uint8_t>(clean.size(), 255), {1.5f, c.sigma, 0.0f}, 128);
        // The columns on either side of the edge keep their side's level.
        for (int x : {edge - 1, edge}) {
            double mean = 0;
            for (int y = 0; y < H; ++y) mean += out[size_t(y) * W + x];
            mean /= H;
            EXPECT_NEAR(mean, x < edge ? c.dark : c.bright, 0.1 * (c.bright - c.dark) + 1.0) << "column " << x;
        }
    }
}

TEST(ResidualPatch, SameBytesForEveryPoolSize) {
    const int W = 203, H = 117;
    const std::vector<uint8_t> ref = noisy_plane(posttest::scene_plane(W, H, 4), 5.0f, 5);
    const std::vector<uint8_t> in = posttest::random_plane(W, H, 6);
    const std::vector<uint8_t> levels = mixed_levels(W, H, 128, 7);
    const std::vector<uint8_t> one = run(in, ref, W, H, levels, {1.0f, 5.0f, 0.7f}, 128, 1);
    for (int threads : {2, 3, 4}) EXPECT_EQ(run(in, ref, W, H, levels, {1.0f, 5.0f, 0.7f}, 128, threads), one) << threads;
}

// The residual denoise's noise levels: the same picture bytes with or
// without them, the static share where the frames agreed and nothing strays,
// a single frame's where the difference map says they disagreed.
TEST(ResidualPatch, ResidualDenoiseLeavesTheNoiseLevels) {
    constexpr int kBorder = 16;
    const int W = 96, H = 80;
    const int R = 2 * kBorder * (((H + 31) / 32 + 3) / 4);
    const int stride = (W + 2 * kBorder) / 2;
    std::vector<uint8_t> map(size_t(stride) * size_t(2 * R + kBorder + 4), 0);
    // Picture columns 48 and up disagree.
    for (size_t r = 0; r < map.size() / size_t(stride); ++r)
        for (int x = (48 + kBorder) / 2; x < stride; ++x) map[r * size_t(stride) + size_t(x)] = 255;
    const uint8_t *bands[4];
    for (int k = 0; k < 4; ++k) bands[k] = map.data() + size_t(k) * size_t(R / 2) * size_t(stride);
    const residual_diff_source diff{bands, R, kBorder};
    const std::vector<uint8_t> ref = noisy_plane(std::vector<uint8_t>(size_t(W) * H, 120), 3.0f, 11);
    const residual_params p{3.0f, 0.5f, 8.0f, 3.0f, 0.0f};
    std::vector<uint8_t> plain = ref, with_levels = ref;
    std::vector<uint8_t> rows(size_t(residual_scratch_bytes(W)));
    posttest::scoped_pool pool(4);
    residual_denoise(pool.pool, plain.data(), ref.data(), W, H, diff, p, rows.data());
    std::vector<uint8_t> levels(size_t(W) * H, 7);
    residual_levels out{levels.data(), 0};
    residual_denoise(pool.pool, with_levels.data(), ref.data(), W, H, diff, p, rows.data(), &out);
    EXPECT_EQ(with_levels, plain);
    EXPECT_EQ(out.static_level, 128);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_EQ(levels[size_t(y) * W + x], x < 48 ? 128 : 255) << x << ", " << y;
}

}  // namespace
