// Border noise filter and ghost pass.
#include <algorithm>
#include <cmath>
#include <string>
#include <memory>
#include <random>

#include "api/handle.h"
#include "post/border_noise.h"
#include "post/ghost.h"
#include "post/post_pixels.h"
#include "tests/post/post_test_util.h"
#include "tests/common/test_support.h"

using posttest::random_plane;
using posttest::scoped_pool;

namespace {

using testsupport::mirror_reference;

// The scratch and the destination start with different non-zero fills, so a result that depends on
// stale scratch, or a pixel the filter never writes, shows up in the comparison. An untouched
// pixel stays 0x77 = 119, which is none of the values 0, 30, 60 and 90 that the stripes test
// expects. The margin goes through unclamped, to the size query as well as to the filter.
std::vector<uint8_t> border_filtered(pool_t *pool, const std::vector<uint8_t> &src, int W, int H, float sigma,
                                     int margin = 16) {
    std::unique_ptr<mfnr_handle> h(new mfnr_handle());
    h->pool = pool;
    std::vector<uint8_t> scratch(size_t(single_noise_scratch_bytes(W, H, margin)), 0x33);
    std::vector<uint8_t> dst(src.size(), 0x77);
    single_noise(h.get(), src.data(), dst.data(), W, H, margin, scratch.data(), sigma);
    return dst;
}

// Columns alternating 0 and 90: with weights of about 1 the margins take the
// 3 x 3 mean, 60 on the 0 columns and 30 on the 90 columns.
std::vector<uint8_t> stripes(int W, int H) {
    std::vector<uint8_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) p[size_t(y) * W + x] = (x & 1) ? 90 : 0;
    return p;
}

}  // namespace

// Checks that the two regions meet without a gap or an overlap: margin pixels must hold the mean
// and interior pixels the source value, on one thread and on four.
TEST(BorderNoise, MarginsFilteredInteriorCopiedEveryPixelOnce) {
    // Short pictures (H = 64, 66, 70) cut the copy slices across the margins.
    const int sizes[][2] = {{64, 64}, {66, 66}, {64, 70}, {96, 130}, {130, 96}};
    for (int threads : {1, 4}) {
        scoped_pool p(threads);
        for (const auto &s : sizes) {
            const int W = s[0], H = s[1], m = 16;
            const auto src = stripes(W, H);
            // With sigma 1e6 the largest exponent is 255 * 255 / (1e6 * 65025), about 1e-6, so
            // each range weight is practically 1 and the filter becomes a plain mean.
            const auto out = border_filtered(p.pool, src, W, H, 1.0e6f);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const bool margin = y < m || y >= H - m || x < m || x >= W - m;
                    // An even column has three 0s and six 90s in its window, 540 / 9 = 60; an odd
                    // one has three 90s, 270 / 9 = 30. For x = 0 to give 60 as well, column -1
                    // must mirror to column 1; repeating the edge column would give 30.
                    const int want = margin ? ((x & 1) ? 30 : 60) : src[size_t(y) * W + x];
                    ASSERT_EQ(out[size_t(y) * W + x], want)
                        << W << "x" << H << " threads " << threads << " at " << x << "," << y;
                }
        }
    }
}

TEST(BorderNoise, ConstantAndEdgePreservingCases) {
    scoped_pool p(4);
    const int W = 96, H = 64;
    const std::vector<uint8_t> flat(size_t(W) * H, 77);
    EXPECT_EQ(border_filtered(p.pool, flat, W, H, 0.3f), flat);
    // sigma 0.01: a 200 among 100s keeps its value (neighbour weights ~2e-7).
    std::vector<uint8_t> spot(size_t(W) * H, 100);
    // Row 5 lies inside the 16-row top margin, so this pixel is really filtered and not just
    // copied as interior.
    spot[size_t(5) * W + 40] = 200;
    auto out = border_filtered(p.pool, spot, W, H, 0.01f);
    EXPECT_EQ(out[size_t(5) * W + 40], 200);
    EXPECT_EQ(out, spot);
    // A non-positive sigma takes the limit sigma -> 0+ (no NaN): only equal
    // table indices weigh, so bright pixels (scale 1) keep their value.
    const auto noisy = random_plane(W, H, 31);
    // Values start at 76 because that is the last index of the brightness table, where the weight
    // is exp(0) = 1. Darker pixels have a smaller scale and may change even in the limit, so the
    // full-range plane is compared with a tiny positive sigma instead of with itself.
    const auto bright = random_plane(W, H, 32, 76, 255);
    // At 1e-30 the denominator is still positive, about 6.5e-26: index 0 gives exp(0) = 1 and
    // index 1 already underflows to 0. With sigma 0 the same formula would divide 0 by 0 at index
    // 0.
    const auto limit = border_filtered(p.pool, noisy, W, H, 1.0e-30f);
    for (float sigma : {0.0f, -0.5f}) {
        EXPECT_EQ(border_filtered(p.pool, bright, W, H, sigma), bright) << sigma;
        EXPECT_EQ(border_filtered(p.pool, noisy, W, H, sigma), limit) << sigma;
    }
    // In place: the result equals the separate-destination one.
    auto in_place = noisy;
    std::unique_ptr<mfnr_handle> h(new mfnr_handle());
    h->pool = p.pool;
    std::vector<uint8_t> scratch(size_t(single_noise_scratch_bytes(W, H, 16)));
    // Source and destination are the same buffer here. A margin pixel needs its neighbours' source
    // values, so reading back pixels that were already filtered would change the result.
    single_noise(h.get(), in_place.data(), in_place.data(), W, H, 16, scratch.data(), 0.2f);
    EXPECT_EQ(in_place, border_filtered(p.pool, noisy, W, H, 0.2f));
}

// Against the filter as a whole-plane rule: every margin pixel is
// postpx::border_mean over a padded copy of the whole picture with mirrored
// borders, every interior pixel the source's; margins up to the clamp to half
// a side, in place and not, on 1 and 4 threads.
TEST(BorderNoise, MatchesTheWholePaddedCopy) {
    struct ref_case {
        int W, H, margin;
    };
    // Margin 0 must give a pure copy, 31 in 64 rows leaves only two interior rows, and 200 in 64 x
    // 130 clamps to min(32, 65) = 32, so every pixel is filtered.
    const ref_case cases[] = {{96, 64, 16}, {64, 70, 16}, {130, 96, 5}, {66, 66, 0}, {100, 64, 31}, {64, 130, 200},
                              {130, 98, 1}};
    for (int threads : {1, 4}) {
        scoped_pool p(threads);
        for (const ref_case &c : cases) {
            const int W = c.W, H = c.H;
            int m = c.margin < 0 ? 0 : c.margin;
            m = std::min(m, std::min(W / 2, H / 2));
            const auto src = random_plane(W, H, uint32_t(W * 7 + H + c.margin));
            // One extra pixel on each side: picture position (x, y) is stored at row y + 1, column
            // x + 1, which lets the loops run from -1 to W and H inclusive.
            std::vector<uint8_t> pad(size_t(W + 2) * size_t(H + 2));
            for (int y = -1; y <= H; ++y)
                for (int x = -1; x <= W; ++x)
                    pad[size_t(y + 1) * size_t(W + 2) + size_t(x + 1)] =
                        src[size_t(mirror_reference(y, H)) * size_t(W) + size_t(mirror_reference(x, W))];
            const float sigma = 0.2f;
            // The filter's own tables, as the rule defines them.
            float Tr[256], Tb[77];
            // With sigma 0.2 the denominator is 13005, so a difference of 51 weighs exp(-0.2),
            // about 0.82. The outputs are compared exactly, so the order of the float products
            // matters.
            for (int i = 0; i < 256; ++i) Tr[i] = expf(-float(i * i) / ((sigma * 255.0f) * 255.0f));
            // The weight rises from exp(-5776 / 6502.5), about 0.41, at index 0 to exactly 1 at
            // index 76.
            for (int k = 0; k < 77; ++k) Tb[k] = expf(-float((76 - k) * (76 - k)) / 6502.5f);
            // Starting from the source means that the loop only has to overwrite margin pixels;
            // the ones it skips already hold their expected value.
            std::vector<uint8_t> want(src);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    if (!(y < m || y >= H - m || x < m || x >= W - m)) continue;
                    // Points at picture column 0, not at the padding, so x indexes the row
                    // directly and x - 1 = -1 still lands inside the padded copy.
                    const uint8_t *mid = pad.data() + size_t(y + 1) * size_t(W + 2) + 1;
                    want[size_t(y) * size_t(W) + size_t(x)] =
                        postpx::border_mean(mid - (W + 2), mid, mid + (W + 2), x, Tr, Tb);
                }
            const std::string what = std::to_string(W) + "x" + std::to_string(H) + " margin " +
                                     std::to_string(c.margin) + " threads " + std::to_string(threads);
            EXPECT_EQ(border_filtered(p.pool, src, W, H, sigma, c.margin), want) << what;
            std::unique_ptr<mfnr_handle> h(new mfnr_handle());
            h->pool = p.pool;
            // The fill differs from the one in border_filtered, yet both runs must match the same
            // reference, so the scratch contents on entry must not matter.
            std::vector<uint8_t> scratch(size_t(single_noise_scratch_bytes(W, H, c.margin)), 0x5C);
            auto in_place = src;
            single_noise(h.get(), in_place.data(), in_place.data(), W, H, c.margin, scratch.data(), sigma);
            EXPECT_EQ(in_place, want) << what << " in place";
            // Caps the working memory at about one padded picture plus a constant: for 96 x 64
            // that is 100 * 68 + 3135 = 9935 bytes.
            EXPECT_LE(single_noise_scratch_bytes(W, H, c.margin), (long long)(W + 4) * (H + 4) + 3135) << what;
        }
    }
}

namespace {

// Owns the buffers of a ghost_denoise call. The geometry has to be computed first, because the
// sizes of the sources and of the regions come from it.
struct ghost_env {
    int W, H, T_row_max;
    ghost_geom g;
    std::vector<std::vector<uint8_t>> diff;  // one exact-size source per band
    std::vector<uint8_t> regions, out;
    // The row count is the height divided by 32, rounded up: 130 gives 161 >> 5 = 5.
    ghost_env(int w, int h, int diff_value) : W(w), H(h), T_row_max((h + 31) >> 5) {
        g = ghost_geometry(W, H, T_row_max, 16);
        // Each source is half the (R + 32) x pw mask in both directions, hence R / 2 + 16 rows of
        // pw / 2 samples.
        for (int k = 0; k < 4; ++k)
            diff.emplace_back(size_t(g.R / 2 + 16) * size_t(g.pw / 2), uint8_t(diff_value));
        regions.assign(size_t(g.total), 0xC3);
        out.assign(size_t(W) * H, 0xEE);
    }
    // Returns a reference to the member out, so the next run overwrites the result; compare or
    // copy it before running again.
    const std::vector<uint8_t> &run(pool_t *pool, const std::vector<uint8_t> &luma, float ratio) {
        const uint8_t *src[4] = {diff[0].data(), diff[1].data(), diff[2].data(), diff[3].data()};
        ghost_denoise(pool, luma.data(), out.data(), W, H, src, T_row_max, 16, regions.data(), ratio);
        return out;
    }
};


}  // namespace

TEST(GhostDenoise, ZeroDifferenceLowersBrightPixelsByOne) {
    scoped_pool p(4);
    const int W = 96, H = 130;
    const auto luma = random_plane(W, H, 41);
    ghost_env env(W, H, 0);
    const auto &out = env.run(p.pool, luma, 1.0f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dy || dx) sum += luma[size_t(mirror_reference(y + dy, H)) * W + mirror_reference(x + dx, W)];
            const int p0 = luma[size_t(y) * W + x];
            // With no difference, a pixel drops by one exactly when its eight neighbours sum to
            // less than 8 * p0: a 100 with seven neighbours of 100 and one of 99 gives -1 and
            // becomes 99. A pixel of 0 cannot have a negative sum, so the result never falls below
            // 0.
            ASSERT_EQ(out[size_t(y) * W + x], sum - 8 * p0 <= -1 ? p0 - 1 : p0) << x << "," << y;
        }
}

TEST(GhostDenoise, ConstantPicturesKeepTheirValueAtEverySize) {
    scoped_pool p(3);
    // Short or empty last bands, narrow pictures, sides 2 mod 4 and not multiples of 32.
    const int sizes[][2] = {{352, 288}, {176, 144}, {640, 408}, {640, 514}, {64, 64},
                            {66, 70},   {96, 130},  {130, 96},  {64, 192}, {148, 258}};
    for (const auto &s : sizes) {
        // The difference is large on purpose. On a flat picture the neighbour sum minus 8 * p0 is
        // 1120 - 1120 = 0, so no strength may move a pixel.
        ghost_env env(s[0], s[1], 200);
        const std::vector<uint8_t> flat(size_t(s[0]) * s[1], 140);
        EXPECT_EQ(env.run(p.pool, flat, 1.0f), flat) << s[0] << "x" << s[1];
    }
}

TEST(GhostDenoise, StrongRatiosClampInsteadOfWrapping) {
    scoped_pool p(2);
    const int W = 96, H = 96;
    struct ratio_case {
        float ratio;
        int dark_out, bright_out;  // a lone 0 among 255s, a lone 255 among 0s
    };
    // 72/64: weight 2040 per unit of L, the step just stays inside 0..255.
    const ratio_case cases[] = {{72.0f / 64.0f, 254, 0}, {73.0f / 64.0f, 255, 0}, {4.0f, 255, 0}};
    for (const ratio_case &c : cases) {
        std::vector<uint8_t> dark(size_t(W) * H, 255), bright(size_t(W) * H, 0);
        dark[size_t(40) * W + 40] = 0;
        bright[size_t(40) * W + 40] = 255;
        ghost_env env(W, H, 255);
        EXPECT_EQ(env.run(p.pool, dark, c.ratio)[size_t(40) * W + 40], c.dark_out) << c.ratio;
        EXPECT_EQ(env.run(p.pool, bright, c.ratio)[size_t(40) * W + 40], c.bright_out) << c.ratio;
    }
}

TEST(GhostDenoise, SameResultForOneAndFourThreads) {
    const int W = 130, H = 200;
    const auto luma = posttest::scene_plane(W, H, 42);
    std::vector<uint8_t> results[2];
    for (int i = 0; i < 2; ++i) {
        scoped_pool p(i ? 4 : 1);
        ghost_env env(W, H, 0);
        // Replaces each source with one of the same dimensions, using a separate seed per band so
        // that mixed-up bands would change the output.
        for (int k = 0; k < 4; ++k) env.diff[size_t(k)] = random_plane(env.g.pw / 2, env.g.R / 2 + 16, 50u + k, 0, 60);
        results[i] = env.run(p.pool, luma, 1.0f);
    }
    EXPECT_EQ(results[0], results[1]);
    // Guards against a trivial pass: two runs that merely copied the luma would also be equal.
    EXPECT_NE(results[0], luma);
}

namespace {

// The ghost mask of one band written out as its four steps state it: the 2 x 2
// mean, the 3 x 3 minimum, the 5 x 5 maximum, the 4x bilinear enlargement.
// Returns the mask (R + 32) x pw with -1 where the steps leave it unwritten.
std::vector<int> mask_reference(const std::vector<uint8_t> &src, const ghost_geom &g) {
    const int wq = g.wq, hq = g.hq, sw = g.pw / 2;
    auto mean = [&](int i, int q) {
        // Adding 2 before the shift rounds to nearest: samples 1, 1, 2, 2 give 8 >> 2 = 2.
        const int v = (src[size_t(2 * i) * sw + 2 * q] + src[size_t(2 * i) * sw + 2 * q + 1] +
                       src[size_t(2 * i + 1) * sw + 2 * q] + src[size_t(2 * i + 1) * sw + 2 * q + 1] + 2) >> 2;
        return v > 255 ? 255 : v;
    };
    // Call it only for cells off the outer ring, since it reads one cell further in each
    // direction.
    auto eroded = [&](int i, int q) {
        int v = 255;
        for (int di = -1; di <= 1; ++di)
            for (int dq = -1; dq <= 1; ++dq) v = std::min(v, mean(i + di, q + dq));
        return v;
    };
    std::vector<int> dil(size_t(hq) * wq, -1);
    // The loop bounds keep the 5 x 5 window inside the grid; cells nearer the edge stay -1.
    for (int i = 2; i + 2 < hq; ++i)
        for (int q = 2; q + 2 < wq; ++q) {
            int v = 0;
            for (int di = -2; di <= 2; ++di)
                for (int dq = -2; dq <= 2; ++dq) {
                    const int ii = i + di, qq = q + dq;
                    // The ring the erosion leaves unwritten reads as 0.
                    const bool ring = ii == 0 || qq == 0 || ii == hq - 1 || qq == wq - 1;
                    v = std::max(v, ring ? 0 : eroded(ii, qq));
                }
            dil[size_t(i) * wq + q] = v;
        }
    std::vector<int> mask(size_t(g.R + 32) * g.pw, -1);
    const int wts[4] = {7, 5, 3, 1};
    // The last i is hq - 4, so i + 1 = hq - 3 is still a written row of dil, and likewise for
    // columns. No -1 can enter the interpolation.
    for (int i = 3; i + 3 < hq; ++i)
        for (int q = 3; q + 3 < wq; ++q) {
            const int a = dil[size_t(i) * wq + q], b = dil[size_t(i) * wq + q + 1];
            const int c = dil[size_t(i + 1) * wq + q], d = dil[size_t(i + 1) * wq + q + 1];
            for (int ry = 0; ry < 4; ++ry)
                for (int rx = 0; rx < 4; ++rx) {
                    const int wy = wts[ry], wx = wts[rx];
                    // Output pixels lie 1, 3, 5 and 7 eighths of the way from one cell centre to
                    // the next, hence the offset of 2. The weights sum to 64: with a = 80 and the
                    // other corners 0, the first pixel is 49 * 80 >> 6 = 61 and the last 80 >> 6 =
                    // 1.
                    mask[size_t(4 * i + 2 + ry) * g.pw + 4 * q + 2 + rx] =
                        (wy * (wx * a + (8 - wx) * b) + (8 - wy) * (wx * c + (8 - wx) * d)) >> 6;
                }
        }
    return mask;
}

}  // namespace

TEST(GhostDenoise, MaskFollowsMeanErosionDilationAndEnlargement) {
    scoped_pool p(4);
    const int sizes[][2] = {{352, 288}, {130, 200}, {640, 514}};
    for (const auto &s : sizes) {
        ghost_env env(s[0], s[1], 0);
        std::mt19937 gen(uint32_t(s[0] + s[1]));
        for (int k = 0; k < 4; ++k) {
            // Sparse blobs on a low floor: some survive the erosion, some do not.
            auto &d = env.diff[size_t(k)];
            for (auto &v : d) v = uint8_t(gen() % 8);
            for (int blob = 0; blob < 12; ++blob) {
                // Sides run from 1 to 20 samples. A cell sees only blob samples through the mean
                // and the erosion when the blob covers its 3 x 3 cells, which is 6 x 6 samples, so
                // both outcomes can occur.
                const int bw = 1 + int(gen() % 20), bh = 1 + int(gen() % 20);
                const int x0 = int(gen() % uint32_t(env.g.pw / 2)), y0 = int(gen() % uint32_t(env.g.R / 2 + 16));
                for (int y = y0; y < std::min(y0 + bh, env.g.R / 2 + 16); ++y)
                    for (int x = x0; x < std::min(x0 + bw, env.g.pw / 2); ++x)
                        d[size_t(y) * (env.g.pw / 2) + x] = uint8_t(120 + gen() % 136);
            }
        }
        env.run(p.pool, posttest::scene_plane(s[0], s[1], 7), 1.0f);
        for (int k = 0; k < 4; ++k) {
            if (k * env.g.R >= s[1]) continue;  // a band below the picture builds no mask
            const std::vector<int> want = mask_reference(env.diff[size_t(k)], env.g);
            // The masks are read from the regions buffer after the run, with band k starting k *
            // mask_band bytes in.
            const uint8_t *got = env.regions.data() + size_t(k) * size_t(env.g.mask_band);
            for (size_t i = 0; i < want.size(); ++i) {
                // Positions the reference leaves at -1 have no defined value, so they are not
                // compared.
                if (want[i] < 0) continue;
                ASSERT_EQ(int(got[i]), want[i]) << s[0] << "x" << s[1] << " band " << k << " row "
                                                << i / size_t(env.g.pw) << " column " << i % size_t(env.g.pw);
            }
        }
    }
}
