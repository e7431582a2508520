// The round-to-nearest post-processing rows: worked cases of the C form, the
// NEON form equal to the C form bit for bit, and the stages that use them.
#include <memory>
#include <random>

#include "api/handle.h"
#include "post/filters.h"
#include "post/post_dsp.h"
#include "post/pyramid_denoise.h"
#include "post/sharpen.h"
#include "tests/common/kernel_check.h"
#include "tests/post/post_row_forms.h"
#include "tests/post/post_test_util.h"

namespace {

using posttest::forms;
using posttest::ghost_table;

// A 3-wide row triple whose centre (column 1 of the middle row) is p and whose
// eight neighbours are n.
struct centred_rows {
    uint8_t up[3], cur[3], dn[3];
    centred_rows(uint8_t p, uint8_t n) : up{n, n, n}, cur{n, p, n}, dn{n, n, n} {}
};

// One pixel at the centre of centred_rows.
struct ghost_case {
    uint8_t p, n;
    float weight;  // table value for the pixel's mask
    uint8_t expected;
};

// The step p + weight (8 n - 8 p) / 16384, rounded to nearest (truncation
// took 100 - 0.02 to 99 and 200 + 0.9 to 200).
const ghost_case k_ghost[] = {
    {100, 99, 40.96f, 100},    // -0.02: stays
    {100, 101, 40.96f, 100},   // +0.02
    {200, 210, 184.32f, 201},  // +0.9 rounds up
    {200, 190, 92.16f, 200},   // -0.45 stays
    {200, 190, 112.64f, 199},  // -0.55 rounds down
    {254, 255, 2048.0f, 255},  // +1: no wrap past 255
    {1, 0, 2048.0f, 0},        // -1
    {3, 0, 8192.0f, 0},        // -12: clamped at 0
    {128, 128, 8192.0f, 128},  // flat
};

TEST(PostNearestKernels, GhostRoundsTheStep) {
    post_dsp d;
    post_dsp_init_c(&d);
    for (const ghost_case &k : k_ghost) {
        const centred_rows r(k.p, k.n);
        const uint8_t mask[3] = {0, 1, 0};
        const float table[2] = {0.0f, k.weight};
        uint8_t out[3];
        d.ghost_row_nearest(r.up, r.cur, r.dn, mask, table, out, 3);
        EXPECT_EQ(out[1], k.expected) << "p " << int(k.p) << " n " << int(k.n) << " weight " << k.weight;
    }
}

struct sharpen_case {
    uint8_t p, n;  // centre and its eight neighbours
    int amount;
    uint8_t expected;
};

// s + a (s - blur) / 32 against the unrounded blur (4 p + 12 n) / 16.
const sharpen_case k_sharpen[] = {
    {100, 101, 32, 99},   // 100 - 0.75 = 99.25
    {100, 99, 32, 101},   // 100.75 (truncation gave 100)
    {100, 98, 16, 101},   // 100 + 0.5 x 1.5 = 100.75
    {100, 99, 8, 100},    // 100.1875
    {255, 0, 128, 255},   // clamped
    {0, 255, 128, 0},
    {77, 77, 128, 77},    // flat
};

TEST(PostNearestKernels, SharpenRoundsAgainstTheUnroundedBlur) {
    post_dsp d;
    post_dsp_init_c(&d);
    for (const sharpen_case &k : k_sharpen) {
        const centred_rows r(k.p, k.n);
        uint8_t out[3];
        d.sharpen_row_nearest(r.up, r.cur, r.dn, out, 3, k.amount);
        EXPECT_EQ(out[1], k.expected) << "p " << int(k.p) << " n " << int(k.n) << " a " << k.amount;
    }
}

TEST(PostNearestKernels, DownscaleRoundsTheMeanOnce) {
    post_dsp d;
    post_dsp_init_c(&d);
    // A 2 x 2 picture (mirrored rows and columns): every smoothed value is a
    // mean of the block, so the output is the block's mean rounded once.
    struct dcase {
        uint8_t a, b, c, e;  // rows 0 and 1, columns 0 and 1
        uint8_t expected;
    };
    const dcase cases[] = {
        {10, 11, 11, 11, 11},  // mean 10.75: the truncating form gives 10
        {10, 10, 10, 11, 10},  // 10.25
        {10, 11, 10, 11, 11},  // 10.5 rounds up
        {255, 255, 255, 255, 255},
        {0, 0, 0, 1, 0},
    };
    for (const dcase &k : cases) {
        const uint8_t r0[2] = {k.a, k.b}, r1[2] = {k.c, k.e};
        uint8_t out[1];
        // Rows 2v - 1 .. 2v + 2 with v = 0, mirrored: r1, r0, r1, r0.
        d.downscale_row_nearest(r1, r0, r1, r0, out, 2);
        EXPECT_EQ(out[0], k.expected) << int(k.a) << " " << int(k.b) << " " << int(k.c) << " " << int(k.e);
    }
}

// The 2x reduction and the exact pyramid rows are checked beside their
// truncating forms in post_kernels_test.cc.
TEST(PostNearestKernels, SharpenAndGhostRowsNeonEqualsC) {
    forms f;
    kcheck::rng rng(31);
    for (int w : posttest::row_widths()) {
        for (int range : {1, 40, 255}) {
            const std::string c = kcheck::case_text("w", w, "range", range);
            std::vector<std::vector<uint8_t>> r;
            for (int i = 0; i < 3; ++i) r.push_back(rng.bytes(size_t(w), 0, range));
            std::vector<uint8_t> sa(static_cast<size_t>(w)), sb(static_cast<size_t>(w));
            for (int amount : {0, 1, 16, 77, 128}) {
                f.c.sharpen_row_nearest(r[0].data(), r[1].data(), r[2].data(), sa.data(), w, amount);
                f.neon.sharpen_row_nearest(r[0].data(), r[1].data(), r[2].data(), sb.data(), w, amount);
                ASSERT_TRUE(kcheck::same_elements("sharpen a " + std::to_string(amount) + " " + c, sa, sb));
            }
            auto mask = rng.bytes(size_t(w));
            for (float ratio : {0.3f, 1.0f, 1.2f, 8.0f}) {
                const std::vector<float> table = ghost_table(ratio);
                f.c.ghost_row_nearest(r[0].data(), r[1].data(), r[2].data(), mask.data(), table.data(), sa.data(), w);
                f.neon.ghost_row_nearest(r[0].data(), r[1].data(), r[2].data(), mask.data(), table.data(), sb.data(), w);
                ASSERT_TRUE(kcheck::same_elements("ghost ratio " + std::to_string(ratio) + " " + c, sa, sb));
            }
        }
    }
}

// A whole expansion at 64 times the level and the rebuild from it give the
// level back exactly, and a level value is rebuilt rounded once.
TEST(PostNearestKernels, ExactLaplacianRebuildsItsLevel) {
    post_dsp d;
    post_dsp_init_c(&d);
    struct rcase {
        int16_t g, e64;
        int16_t lap64, rebuilt;
    };
    const rcase cases[] = {
        {100, 6400, 0, 100},   // e = 100.0
        {100, 6420, -20, 100},
        {0, 16320, -16320, 0},
        {255, 0, 16320, 255},
    };
    for (const rcase &k : cases) {
        int16_t lap = k.e64;
        d.sub_row_x64(&k.g, &lap, 1);
        EXPECT_EQ(lap, k.lap64);
        int16_t e = k.e64;
        d.add_clamp_row_x64(&lap, &e, 1);
        EXPECT_EQ(e, k.rebuilt);
    }
    // Rebuild against a changed expansion: (lap + e) / 64 to nearest, halves
    // to even (100.5 -> 100, 101.5 -> 102).
    const int16_t lap = -20;
    for (const auto &pair : {std::pair<int16_t, int16_t>{6452, 100}, {6453, 101}, {6451, 100}, {6516, 102},
                             {6515, 101}, {-100, 0}, {32000, 255}}) {
        int16_t e = pair.first;
        d.add_clamp_row_x64(&lap, &e, 1);
        EXPECT_EQ(e, pair.second) << pair.first;
    }
}

struct noisy_plane {
    int W, H;
    std::vector<uint8_t> pixels;
    double mean;
};

noisy_plane noisy(int W, int H, float centre, float sigma, uint32_t seed) {
    noisy_plane p{W, H, std::vector<uint8_t>(size_t(W) * size_t(H)), 0.0};
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    for (uint8_t &v : p.pixels) {
        const long q = std::lround(centre + n(gen));
        v = uint8_t(q < 0 ? 0 : (q > 255 ? 255 : q));
        p.mean += v;
    }
    p.mean /= double(p.pixels.size());
    return p;
}

double mean_of(const std::vector<uint8_t> &v) {
    double s = 0.0;
    for (uint8_t x : v) s += x;
    return s / double(v.size());
}

// The stages on noisy flat planes: with rounding each keeps the mean, where
// the truncating forms take a fraction of a level off.
TEST(PostNearestStages, NoisyFlatPlanesKeepTheirMean) {
    posttest::scoped_pool pool(4);
    struct scase {
        int W, H;
        float centre, sigma;
    };
    const scase cases[] = {{256, 194, 200.0f, 3.0f}, {322, 240, 60.0f, 6.0f}};
    for (const scase &c : cases) {
        const noisy_plane in = noisy(c.W, c.H, c.centre, c.sigma, 9);
        const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H);

        std::vector<uint8_t> out(in.pixels.size());
        sharpen_img(pool.pool, in.pixels.data(), out.data(), c.W, c.H, 0.5f, true);
        EXPECT_NEAR(mean_of(out), in.mean, 0.02) << "sharpen " << what;

        std::unique_ptr<mfnr_handle> h{new mfnr_handle()};
        h->pool = pool.pool;
        h->round_nearest = 1;
        std::vector<uint8_t> scratch(size_t(pyramid_scratch_bytes(c.W, c.H, PYR_LEVELS)));
        std::vector<uint8_t> rows(size_t(pyramid_row_scratch_bytes(c.W, c.H, PYR_LEVELS)));
        out = in.pixels;
        // The bundled tuning's pyramid strength below the last level (0.0625 /
        // 10000); the truncating expansions took 0.2 off here.
        multi_scale_denoise(h.get(), out.data(), c.W, c.H, PYR_LEVELS, scratch.data(), rows.data(), 0.00000625f);
        EXPECT_NEAR(mean_of(out), in.mean, 0.02) << "pyramid " << what;

        std::vector<uint8_t> half(size_t((c.W + 1) / 2) * size_t((c.H + 1) / 2));
        downscale(pool.pool, in.pixels.data(), c.W, c.H, half.data(), true);
        EXPECT_NEAR(mean_of(half), in.mean, 0.02) << "downscale " << what;
        std::vector<uint8_t> quarter(size_t(c.W / 2) * size_t(c.H / 2));
        ResizeBilinearFloat(pool.pool, in.pixels.data(), quarter.data(), c.W, c.H, c.W / 2, c.H / 2, true);
        EXPECT_NEAR(mean_of(quarter), in.mean, 0.02) << "resize " << what;
    }
}

// Without smoothing the exact pyramid gives every picture back, as the
// truncating one does.
TEST(PostNearestStages, ExactPyramidWithoutSmoothingRebuildsExactly) {
    posttest::scoped_pool pool(3);
    for (const auto &s : {std::pair<int, int>{96, 130}, {130, 66}, {64, 64}}) {
        const auto in = posttest::random_plane(s.first, s.second, 33);
        std::unique_ptr<mfnr_handle> h{new mfnr_handle()};
        h->pool = pool.pool;
        h->round_nearest = 1;
        std::vector<uint8_t> scratch(size_t(pyramid_scratch_bytes(s.first, s.second, PYR_LEVELS)));
        std::vector<uint8_t> rows(size_t(pyramid_row_scratch_bytes(s.first, s.second, PYR_LEVELS)));
        auto out = in;
        multi_scale_denoise(h.get(), out.data(), s.first, s.second, PYR_LEVELS, scratch.data(), rows.data(), 0.0f);
        EXPECT_EQ(out, in) << s.first << "x" << s.second;
        multi_scale_denoise(h.get(), out.data(), s.first, s.second, PYR_LEVELS, scratch.data(), rows.data(), 0.5f);
        EXPECT_NE(out, in) << s.first << "x" << s.second;
    }
}

}  // namespace
