// Unsharp mask and the multi-scale pyramid denoise.
#include <memory>

#include "api/handle.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "post/filters.h"
#include "post/pyramid_denoise.h"
#include "post/sharpen.h"
#include "tests/post/post_test_util.h"

using posttest::random_plane;
using posttest::scoped_pool;

namespace {

std::vector<uint8_t> sharpened(pool_t *pool, const std::vector<uint8_t> &in, int W, int H, float ratio) {
    // The fill of 3 makes a pixel that sharpen_img leaves unwritten likely to show in the
    // comparisons.
    std::vector<uint8_t> out(in.size(), 3);
    sharpen_img(pool, in.data(), out.data(), W, H, ratio);
    return out;
}

// Owns the handle and both work buffers for one picture size, and keeps them across runs. The pool
// is only borrowed, so it has to outlive the runs. The buffers start with non-zero patterns, so a
// denoise that counted on cleared memory would be noticed.
struct denoise_env {
    int W, H;
    std::unique_ptr<mfnr_handle> h{new mfnr_handle()};
    std::vector<uint8_t> scratch, work_b;
    denoise_env(int w, int ht, pool_t *pool) : W(w), H(ht) {
        h->pool = pool;
        scratch.assign(size_t(pyramid_scratch_bytes(W, H, PYR_LEVELS)), 0x5A);
        work_b.assign(size_t(pyramid_row_scratch_bytes(W, H, PYR_LEVELS)), 0xA5);
    }
    // The denoise rewrites the picture in place; taking it by value leaves the caller's plane
    // intact for comparison.
    std::vector<uint8_t> run(std::vector<uint8_t> pic, float sigma) {
        multi_scale_denoise(h.get(), pic.data(), W, H, PYR_LEVELS, scratch.data(), work_b.data(), sigma);
        return pic;
    }
};

}  // namespace

TEST(Sharpen, RatioOneIsTwiceSourceMinusBlur) {
    scoped_pool p(4);
    const int W = 66, H = 70;
    const auto in = random_plane(W, H, 21);
    std::vector<uint8_t> blur(in.size());
    // gauss_filter takes the height before the width, the reverse of sharpen_img; with 66 x 70 a
    // swap would change the picture.
    gauss_filter(p.pool, in.data(), blur.data(), H, W);
    const auto out = sharpened(p.pool, in, W, H, 1.0f);
    for (size_t i = 0; i < in.size(); ++i) {
        // The source plus its full difference from the blur, in int because it can leave the byte
        // range: source 200 and blur 120 give 280, which is clamped to 255.
        const int v = 2 * in[i] - blur[i];
        ASSERT_EQ(out[i], v < 0 ? 0 : (v > 255 ? 255 : v)) << i;
    }
}

TEST(Sharpen, AmountCappedAtFour) {
    scoped_pool p(2);
    const int W = 64, H = 64;
    const auto in = random_plane(W, H, 22);
    EXPECT_EQ(sharpened(p.pool, in, W, H, 10.0f), sharpened(p.pool, in, W, H, 4.0f));
    // The equality above would also hold if the cap sat below 4; a different result at 3.9 rules
    // that out.
    EXPECT_NE(sharpened(p.pool, in, W, H, 3.9f), sharpened(p.pool, in, W, H, 4.0f));
    // A lone 255 on black: g = 64, 32 * 255 + 128 * 191 stays 255 after the
    // shift and clamp; its neighbours go to 0.
    std::vector<uint8_t> dot(size_t(W) * H, 0);
    // In plain numbers the dot becomes 255 + 4 * (255 - 64) = 1019, far above 255. Its neighbours
    // start from 0 and have part of the dot's blur subtracted, so they end below 0.
    dot[size_t(10) * W + 10] = 255;
    const auto out = sharpened(p.pool, dot, W, H, 10.0f);
    EXPECT_EQ(out[size_t(10) * W + 10], 255);
    EXPECT_EQ(out[size_t(10) * W + 11], 0);
    EXPECT_EQ(out[size_t(11) * W + 11], 0);
}

TEST(Sharpen, PreProcessCopiesAtThresholdAndSkipsDenoiseUnlessEnabled) {
    scoped_pool p(3);
    const int W = 96, H = 64;
    std::unique_ptr<mfnr_handle> h(new mfnr_handle());
    h->pool = p.pool;
    const auto in = random_plane(W, H, 23);
    std::vector<uint8_t> work_a(in.size()), scratch(size_t(pyramid_scratch_bytes(W, H, PYR_LEVELS))),
        work_b(size_t(pyramid_row_scratch_bytes(W, H, PYR_LEVELS)));
    struct pre_case {
        float ratio;
        uint8_t enable;
        bool sharpened, denoised;
    };
    // A ratio of 0.005 has to copy the source and 0.5 has to sharpen it. The enable value 2 checks
    // that a non-zero value alone does not switch the denoise on.
    const pre_case cases[] = {{0.005f, 0, false, false}, {0.5f, 0, true, false}, {0.5f, 2, true, false},
                              {0.005f, 1, false, true}};
    for (const pre_case &c : cases) {
        log_capture_start();
        img_pre_process(h.get(), in.data(), work_a.data(), W, H, c.enable, scratch.data(), work_b.data(), c.ratio,
                        0.5f);
        const auto lines = log_capture_stop();
        EXPECT_TRUE(log_captured(lines, "MFNR_5_TIMER: --pp-- ", true));
        // This timer line is expected even when the source is merely copied, so it cannot tell
        // whether sharpening took place. The picture comparisons below decide that.
        EXPECT_TRUE(log_captured(lines, " ms. img_pre_process sharpen_img\n", true));
        EXPECT_EQ(log_captured(lines, " ms. img_pre_process multi_scale_denoise\n", true), c.denoised);
        if (!c.denoised) {
            EXPECT_EQ(work_a == in, !c.sharpened) << c.ratio;
        }
        if (!c.denoised && c.sharpened) {
            EXPECT_EQ(work_a, sharpened(p.pool, in, W, H, c.ratio));
        }
        // The denoised case uses the copying ratio, so a picture that differs from the input was
        // changed by the denoise and not by sharpening.
        if (c.denoised) {
            EXPECT_NE(work_a, in);
        }
    }
}

// On a flat picture a rounding bias in the reductions or expansions would show as a shift of the
// level; 0 and 255 also test both ends of the byte range.
TEST(PyramidDenoise, ConstantPicturesPassUnchanged) {
    scoped_pool p(4);
    const int sizes[][2] = {{64, 64}, {66, 70}, {96, 130}, {130, 66}};
    for (const auto &s : sizes)
        for (int c : {0, 128, 255}) {
            denoise_env env(s[0], s[1], p.pool);
            const std::vector<uint8_t> in(size_t(s[0]) * s[1], uint8_t(c));
            EXPECT_EQ(env.run(in, 0.5f), in) << s[0] << "x" << s[1] << " value " << c;
        }
}

// Each level's detail is what its expanded coarser level misses, so adding the same expansion back
// restores it exactly as long as the coarse levels are unchanged. Random input makes any rounding
// mismatch between the two directions visible.
TEST(PyramidDenoise, WithoutSmoothingThePyramidRebuildsExactly) {
    scoped_pool p(4);
    const int W = 96, H = 130;
    const auto in = random_plane(W, H, 24);
    denoise_env env(W, H, p.pool);
    // A non-positive sigma takes the filter's limit: only equal values weigh.
    for (float sigma : {0.0f, -1.0f}) EXPECT_EQ(env.run(in, sigma), in) << sigma;
    EXPECT_NE(env.run(in, 0.5f), in);
    EXPECT_EQ(env.h->pyr.pyr_levels, 4);
    // Each reduction halves the size and rounds up: 96, 48, 24, 12 across and 130, 65, 33, 17
    // down.
    EXPECT_EQ(env.h->pyr.pyr_width[3], 12);
    EXPECT_EQ(env.h->pyr.pyr_height[3], 17);
}

TEST(PyramidDenoise, RangeFilterMemoryFailureSkipsThatLevel) {
    const int W = 64, H = 66;
    const auto in = random_plane(W, H, 25);
    denoise_env env(W, H, nullptr);  // no pool: only the range filter allocates
    // The undisturbed result is taken before any failure is armed, as the yardstick for a partly
    // smoothed picture.
    const auto full = env.run(in, 0.5f);
    // 1: table of level 3; 2: its padded copy; 3: table of level 2.
    struct fail_case {
        long from;
        bool any_smoothing;
    };
    // Every allocation from the given one onwards fails. From 2, level 3 loses its padded copy and
    // level 2 then its table, so nothing is smoothed. From 3 or 4, level 3 is finished and only
    // level 2 is skipped, which gives a picture unlike both the input and the full result.
    for (const fail_case &c : {fail_case{1, false}, fail_case{2, false}, fail_case{3, true}, fail_case{4, true}}) {
        alloc_fail_from(c.from);
        const auto out = env.run(in, 0.5f);
        // Zero disarms the failures, so they stay confined to the single run above.
        alloc_fail_from(0);
        EXPECT_EQ(out != in, c.any_smoothing) << c.from;
        EXPECT_NE(out, full) << c.from;
    }
}

TEST(PyramidDenoise, SameResultForOneAndFourThreads) {
    const int W = 130, H = 66;
    const auto in = posttest::scene_plane(W, H, 26);
    scoped_pool one(1), four(4);
    // Each environment has its own handle and buffers, so the two runs share just the input and
    // differ in the thread count alone.
    denoise_env a(W, H, one.pool), b(W, H, four.pool);
    EXPECT_EQ(a.run(in, 0.3f), b.run(in, 0.3f));
}
