// The guided chroma denoise: its tables, the plane filter against a plain
// statement of the rule, what it does to flat, noisy and edged pictures, its
// bands, and the tuning key that switches it on in the capture driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/log.h"
#include "post/chroma_denoise.h"
#include "post/chroma_dsp.h"
#include "tests/common/kernel_check.h"
#include "tests/common/burst_frames.h"
#include "tests/common/burst_session.h"
#include "tests/common/open_log.h"
#include "tests/common/test_support.h"
#include "tests/post/post_test_util.h"

namespace {

using posttest::random_plane;
using posttest::scoped_pool;

constexpr int R = CHROMA_DENOISE_RADIUS;

chroma_denoise_tables tables_of(float chroma_sigma, float luma_sigma, float spatial_sigma = 1.5f) {
    chroma_denoise_tables t;
    chroma_denoise_tables_init({chroma_sigma, luma_sigma, spatial_sigma}, &t);
    return t;
}

// Mirrored, then held at the edge: the border for planes narrower than the window.
int held_mirror(int i, int n) {
    int m = testsupport::mirror_reference(i, n);
    if (m < 0) m = 0;
    if (m >= n) m = n - 1;
    return m;
}

// The filter written out per sample on the unpadded planes.
std::vector<uint8_t> reference_filter(const std::vector<uint8_t> &guide, const std::vector<uint8_t> &chroma, int cw,
                                      int ch, const chroma_denoise_tables &t) {
    std::vector<uint8_t> out(chroma.size());
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const size_t c = size_t(y) * size_t(cw) + size_t(x);
            uint64_t sw = 0, sv = 0, su = 0;
            for (int dy = -R; dy <= R; ++dy)
                for (int dx = -R; dx <= R; ++dx) {
                    const size_t n = size_t(held_mirror(y + dy, ch)) * size_t(cw) + size_t(held_mirror(x + dx, cw));
                    const int dg = std::abs(int(guide[n]) - int(guide[c]));
                    const int dc = std::min(255, std::abs(int(chroma[2 * n]) - int(chroma[2 * c])) +
                                                     std::abs(int(chroma[2 * n + 1]) - int(chroma[2 * c + 1])));
                    const int gi = std::min(dg >> t.luma_shift, CHROMA_WEIGHT_ENTRIES - 1);
                    const int ci = std::min(dc >> t.chroma_shift, CHROMA_WEIGHT_ENTRIES - 1);
                    const uint64_t w = uint64_t(t.spatial[dy + R][dx + R]) *
                                       ((uint64_t(t.luma_weight[gi]) * t.chroma_weight[ci] + 128) >> 8);
                    sw += w;
                    sv += w * chroma[2 * n];
                    su += w * chroma[2 * n + 1];
                }
            out[2 * c] = uint8_t((sv + sw / 2) / sw);
            out[2 * c + 1] = uint8_t((su + sw / 2) / sw);
        }
    return out;
}

std::vector<uint8_t> run_plane(pool_t *pool, const std::vector<uint8_t> &guide, const std::vector<uint8_t> &chroma,
                               int cw, int ch, const chroma_denoise_tables &t) {
    std::vector<uint8_t> block(chroma_denoise_block_size(cw, ch));
    std::vector<uint8_t> out(chroma.size(), 0);
    chroma_denoise_plane(pool, guide.data(), chroma.data(), out.data(), cw, ch, &t, block.data());
    return out;
}

// Mean and variance of every second sample from first.
void moments(const uint8_t *p, size_t pairs, int first, double *mean, double *var) {
    double s = 0, s2 = 0;
    for (size_t i = 0; i < pairs; ++i) {
        const double v = p[2 * i + size_t(first)];
        s += v;
        s2 += v * v;
    }
    *mean = s / double(pairs);
    *var = s2 / double(pairs) - *mean * *mean;
}

}  // namespace

TEST(ChromaDenoiseTables, CentreWeighsMostAndWeightsFallWithTheDifference) {
    struct tcase {
        float chroma_sigma, luma_sigma;
    };
    const tcase cases[] = {{4.0f, 8.0f}, {12.5f, 3.0f}, {60.0f, 200.0f}, {0.0f, 5.0f}, {-1.0f, 0.0f}, {16.0f, 32.5f}};
    for (const tcase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.chroma_sigma << " / " << c.luma_sigma);
        const chroma_denoise_tables t = tables_of(c.chroma_sigma, c.luma_sigma);
        EXPECT_EQ(t.luma_weight[0], 255);
        EXPECT_EQ(t.chroma_weight[0], 255);
        EXPECT_EQ(t.spatial[R][R], CHROMA_SPATIAL_CENTRE);
        for (int d = 1; d < CHROMA_WEIGHT_ENTRIES; ++d) EXPECT_LE(t.luma_weight[d], t.luma_weight[d - 1]) << d;
        for (int d = 1; d < CHROMA_WEIGHT_ENTRIES; ++d) EXPECT_LE(t.chroma_weight[d], t.chroma_weight[d - 1]) << d;
        // The 64 entries reach four sigmas with the smallest shift that does.
        auto shift_for = [](float sigma) { return sigma > 32.0f ? 2 : (sigma > 16.0f ? 1 : 0); };
        EXPECT_EQ(t.luma_shift, shift_for(c.luma_sigma));
        EXPECT_EQ(t.chroma_shift, shift_for(c.chroma_sigma));
        // One sigma out the weight is 255 exp(-1/2) = 154.7.
        if (c.luma_sigma == 8.0f) {
            EXPECT_EQ(t.luma_weight[8], 155);
        }
        if (c.chroma_sigma == 4.0f) {
            EXPECT_EQ(t.chroma_weight[4], 155);
        }
        // With a shift, entry k stands for the difference k << shift.
        if (c.luma_sigma == 32.5f) {
            EXPECT_EQ(t.luma_weight[8], 157);  // 32 levels, 0.985 sigma: 255 exp(-0.485) = 157.0
        }
        // A sigma at or below 0 keeps only equal values.
        if (c.chroma_sigma <= 0.0f) {
            EXPECT_EQ(t.chroma_weight[1], 0);
        }
        if (c.luma_sigma <= 0.0f) {
            EXPECT_EQ(t.luma_weight[1], 0);
        }
    }
    const chroma_denoise_tables t = tables_of(10.0f, 10.0f);
    for (int dy = 0; dy < CHROMA_DENOISE_TAPS; ++dy)
        for (int dx = 0; dx < CHROMA_DENOISE_TAPS; ++dx) {
            EXPECT_EQ(t.spatial[dy][dx], t.spatial[dx][dy]);
            EXPECT_EQ(t.spatial[dy][dx], t.spatial[CHROMA_DENOISE_TAPS - 1 - dy][dx]);
            EXPECT_GT(t.spatial[dy][dx], 0);
        }
    EXPECT_LT(t.spatial[0][0], t.spatial[R][0]);
    // A spatial sigma of 0 keeps the centre alone.
    const chroma_denoise_tables centre = tables_of(10.0f, 10.0f, 0.0f);
    for (int dy = 0; dy < CHROMA_DENOISE_TAPS; ++dy)
        for (int dx = 0; dx < CHROMA_DENOISE_TAPS; ++dx) EXPECT_EQ(centre.spatial[dy][dx], dy == R && dx == R ? CHROMA_SPATIAL_CENTRE : 0);
}

// Every size, down to one sample and odd widths and heights, against the
// per-sample statement (the padded copies and their borders must agree with it).
TEST(ChromaDenoisePlane, EqualsThePerSampleRuleAtEverySize) {
    struct tcase {
        int cw, ch;
    };
    const tcase sizes[] = {{1, 1}, {1, 6}, {5, 1}, {2, 2}, {3, 3}, {4, 7}, {5, 5}, {7, 2}, {33, 3}, {3, 33}, {61, 47}};
    const chroma_denoise_tables tabs[] = {tables_of(18.0f, 12.0f), tables_of(200.0f, 255.0f, 4.0f),
                                          tables_of(3.0f, 0.0f, 0.6f)};
    scoped_pool pool(3);
    uint32_t seed = 11;
    for (const tcase &s : sizes)
        for (const chroma_denoise_tables &t : tabs) {
            SCOPED_TRACE(testing::Message() << s.cw << " x " << s.ch);
            const std::vector<uint8_t> guide = random_plane(s.cw, s.ch, seed++);
            const std::vector<uint8_t> chroma = random_plane(2 * s.cw, s.ch, seed++, 90, 170);
            EXPECT_EQ(run_plane(pool.pool, guide, chroma, s.cw, s.ch, t), reference_filter(guide, chroma, s.cw, s.ch, t));
        }
}

TEST(ChromaDenoisePlane, SameBytesForEveryThreadCountAndInPlace) {
    const int cw = 97, ch = 75;
    const std::vector<uint8_t> guide = random_plane(cw, ch, 5);
    const std::vector<uint8_t> chroma = random_plane(2 * cw, ch, 6, 60, 200);
    const chroma_denoise_tables t = tables_of(25.0f, 20.0f);
    const std::vector<uint8_t> one = run_plane(nullptr, guide, chroma, cw, ch, t);
    EXPECT_NE(one, chroma);
    for (int threads : {1, 2, 4}) {
        scoped_pool pool(threads);
        EXPECT_EQ(run_plane(pool.pool, guide, chroma, cw, ch, t), one) << threads;
        std::vector<uint8_t> in_place = chroma;
        std::vector<uint8_t> block(chroma_denoise_block_size(cw, ch));
        chroma_denoise_plane(pool.pool, guide.data(), in_place.data(), in_place.data(), cw, ch, &t, block.data());
        EXPECT_EQ(in_place, one) << threads;
    }
}

TEST(ChromaDenoisePicture, FlatChromaStaysExact) {
    struct tcase {
        int v, u;
        float chroma_sigma, luma_sigma;
    };
    const tcase cases[] = {{128, 128, 10.0f, 8.0f}, {0, 255, 40.0f, 40.0f}, {255, 0, 3.0f, 1.0f},
                           {17, 201, 255.0f, 255.0f}, {128, 127, 0.5f, 0.0f}};
    scoped_pool pool(4);
    const int W = 70, H = 46;
    for (const tcase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << ", " << c.u);
        std::vector<uint8_t> pic = random_plane(W, H, 77);  // any luma
        for (int i = 0; i < W * H / 4; ++i) {
            pic.push_back(uint8_t(c.v));
            pic.push_back(uint8_t(c.u));
        }
        const std::vector<uint8_t> before = pic;
        ASSERT_EQ(chroma_denoise_picture(pool.pool, pic.data(), W, H, {c.chroma_sigma, c.luma_sigma, 1.5f}), 0);
        EXPECT_EQ(pic, before);
    }
}

// Noise on flat chroma is smoothed without moving its mean.
TEST(ChromaDenoisePicture, NoisyFlatChromaKeepsItsMean) {
    struct tcase {
        int v, u;
        double sigma;
        float chroma_sigma, luma_sigma;
    };
    const tcase cases[] = {{128, 128, 3.0, 8.0f, 6.0f}, {100, 160, 6.0, 16.0f, 10.0f}, {140, 90, 10.0, 30.0f, 20.0f}};
    scoped_pool pool(4);
    const int W = 512, H = 384;
    for (const tcase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << ", " << c.u << " sigma " << c.sigma);
        std::mt19937 gen(uint32_t(c.v * 7 + c.u));
        std::normal_distribution<double> noise(0.0, c.sigma);
        auto sample = [&](double m) {
            const long v = std::lround(m + noise(gen));
            return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        };
        std::vector<uint8_t> pic;
        for (int i = 0; i < W * H; ++i) pic.push_back(sample(120.0));
        for (int i = 0; i < W * H / 4; ++i) {
            pic.push_back(sample(c.v));
            pic.push_back(sample(c.u));
        }
        const size_t pairs = size_t(W) * size_t(H) / 4;
        const uint8_t *chroma = pic.data() + size_t(W) * size_t(H);
        double mv0, vv0, mu0, vu0;
        moments(chroma, pairs, 0, &mv0, &vv0);
        moments(chroma, pairs, 1, &mu0, &vu0);
        ASSERT_EQ(chroma_denoise_picture(pool.pool, pic.data(), W, H, {c.chroma_sigma, c.luma_sigma, 1.5f}), 0);
        double mv, vv, mu, vu;
        moments(chroma, pairs, 0, &mv, &vv);
        moments(chroma, pairs, 1, &mu, &vu);
        EXPECT_NEAR(mv, mv0, 0.05);
        EXPECT_NEAR(mu, mu0, 0.05);
        EXPECT_LT(vv, 0.5 * vv0);
        EXPECT_LT(vu, 0.5 * vu0);
    }
}

// A chroma step that lies on a sharp luma edge stays sharp; the same step
// under flat luma is smoothed (so it is the guide that keeps it).
TEST(ChromaDenoisePicture, ChromaDoesNotBleedAcrossALumaEdge) {
    const int W = 128, H = 64, edge = 64;  // luma column of the edge, chroma column edge / 2
    struct tcase {
        const char *name;
        int luma_left, luma_right;
        bool kept;
    };
    const tcase cases[] = {{"luma edge", 40, 200, true}, {"dark luma edge", 10, 90, true}, {"flat luma", 120, 120, false}};
    scoped_pool pool(2);
    for (const tcase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pic(size_t(W) * size_t(H) * 3 / 2);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) pic[size_t(y) * W + size_t(x)] = uint8_t(x < edge ? c.luma_left : c.luma_right);
        uint8_t *chroma = pic.data() + size_t(W) * size_t(H);
        for (int y = 0; y < H / 2; ++y)
            for (int x = 0; x < W / 2; ++x) {
                chroma[size_t(y) * W + 2 * size_t(x)] = uint8_t(x < edge / 2 ? 112 : 144);
                chroma[size_t(y) * W + 2 * size_t(x) + 1] = uint8_t(x < edge / 2 ? 150 : 118);
            }
        const std::vector<uint8_t> before = pic;
        // The chroma sigma alone would merge the two sides (a 64-level step).
        ASSERT_EQ(chroma_denoise_picture(pool.pool, pic.data(), W, H, {120.0f, 12.0f, 1.5f}), 0);
        const size_t left = size_t(W) * size_t(H) + size_t(H / 4) * W + 2 * size_t(edge / 2 - 1);
        const size_t right = left + 2;
        if (c.kept) {
            EXPECT_EQ(pic, before);
        } else {
            EXPECT_GT(pic[left], before[left] + 4);
            EXPECT_LT(pic[right], before[right] - 4);
            EXPECT_LT(pic[left + 1], before[left + 1] - 4);
        }
    }
}

TEST(ChromaDenoisePicture, SmallestPictureAndFailedAllocation) {
    std::vector<uint8_t> pic = {10, 200, 30, 40, 100, 150};  // 2 x 2 luma, one V/U pair
    const std::vector<uint8_t> before = pic;
    ASSERT_EQ(chroma_denoise_picture(nullptr, pic.data(), 2, 2, {20.0f, 20.0f, 1.5f}), 0);
    EXPECT_EQ(pic, before);  // one pair is its own mean

    std::vector<uint8_t> big(size_t(64) * 64 * 3 / 2);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t((i * 37) % 251);
    const std::vector<uint8_t> big_before = big;
    alloc_fail_from(1);
    EXPECT_EQ(chroma_denoise_picture(nullptr, big.data(), 64, 64, {20.0f, 20.0f, 1.5f}), -1);
    alloc_fail_from(0);
    EXPECT_EQ(big, big_before);
}

// Through the exported functions: the key absent or 0 gives the same bytes;
// above 0 the step runs after the merge in every merge mode, changes the
// chroma only, adds nothing to the burst's peak memory (its block is taken
// after post-processing has released its own) and holds nothing afterwards.
TEST(ChromaDenoiseKey, RunsInEveryMergeModeAndChangesOnlyTheChroma) {
    testsupport::temp_dir dir;
    const int W = 640, H = 480;
    const size_t luma_bytes = size_t(W) * size_t(H);
    int file = 0;
    for (int frames : {2, 4})
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << frames << " frames, merge_mode " << mode);
            auto run = [&](const std::map<std::string, std::string> &values, long long *peak) {
                const std::string path =
                    testsupport::write_mode_tuning(dir, "t" + std::to_string(file++) + ".xml", mode, values);
                std::vector<std::vector<uint8_t>> burst = testsupport::make_burst(W, H, frames, 8.0f, 3, 1);
                const long long before = alloc_live_bytes();
                alloc_peak_reset();
                void *handle = nullptr;
                mfnr_init_param p = testsupport::make_init_param(W, H, frames, 128, 4, path);
                EXPECT_EQ(mfnr_init_5(&handle, &p), 0);
                const long long session = alloc_live_bytes();
                EXPECT_EQ(testsupport::feed_frames(handle, burst), 0);
                EXPECT_EQ(alloc_live_bytes(), session);
                *peak = alloc_peak_bytes() - before;
                mfnr_deinit_5(&handle);
                return burst[0];
            };
            long long peak_off = 0, peak_absent = 0, peak_on = 0;
            const std::vector<uint8_t> off = run({}, &peak_off);
            const std::vector<uint8_t> absent = run({{"chroma_denoise_sigma", testsupport::k_absent},
                                                     {"chroma_denoise_luma_sigma", testsupport::k_absent},
                                                     {"chroma_denoise_spatial_sigma", testsupport::k_absent}},
                                                    &peak_absent);
            const std::vector<uint8_t> on = run({{"chroma_denoise_sigma", "12"},
                                                 {"chroma_denoise_luma_sigma", "10"},
                                                 {"chroma_denoise_spatial_sigma", "1.5"}},
                                                &peak_on);
            EXPECT_EQ(absent, off);
            // The step's block here is (W / 2 + 4) (H / 2 + 4) 3 = 236 KB; the
            // tuning texts alone differ by a few bytes of parsed XML.
            EXPECT_LE(peak_on, peak_off + 1024);
            EXPECT_TRUE(std::equal(on.begin(), on.begin() + long(luma_bytes), off.begin()));
            EXPECT_FALSE(std::equal(on.begin() + long(luma_bytes), on.end(), off.begin() + long(luma_bytes)));
        }
}

// The SIMD row equals the C row on random windows at every tail length, from
// any starting column, for the tables t.
void expect_row_equals_c(const chroma_denoise_tables &t, kcheck::rng &rng) {
    const chroma_dsp *c_form = chroma_dsp_for(KERNEL_SET_C);
    const chroma_dsp *simd = chroma_dsp_for(kcheck::simd_set());
    for (int w : kcheck::edge_widths()) {
        const int pw = w + 2 * R;
        std::vector<std::vector<uint8_t>> g(CHROMA_DENOISE_TAPS), c(CHROMA_DENOISE_TAPS);
        const uint8_t *guide[CHROMA_DENOISE_TAPS], *chroma[CHROMA_DENOISE_TAPS];
        for (int k = 0; k < CHROMA_DENOISE_TAPS; ++k) {
            // Narrow value ranges as well as full ones, so that weights vary.
            const int lo = rng.uniform(0, 200), hi = rng.uniform(lo, 255);
            g[k] = rng.bytes(size_t(pw), lo, hi);
            c[k] = rng.bytes(size_t(2 * pw), lo / 2, 128 + hi / 2);
            guide[k] = g[k].data();
            chroma[k] = c[k].data();
        }
        const int x0 = w > 3 ? rng.uniform(0, 3) : 0;
        std::vector<uint8_t> want(size_t(2 * w) + 2, 7), got(size_t(2 * w) + 2, 7);
        c_form->denoise_row(guide, chroma, want.data(), x0, w, &t);
        simd->denoise_row(guide, chroma, got.data(), x0, w, &t);
        ASSERT_EQ(got, want) << "width " << w << " from " << x0 << ", shifts " << int(t.luma_shift) << " "
                             << int(t.chroma_shift);
    }
}

// With weights from sharp to flat; the bundled tuning's narrow tables (few
// entries above 0, which the baseline x86 row looks up by comparing) and its
// widest, past which that row takes the rule column by column.
TEST(ChromaDenoiseKernels, RowNeonEqualsC) {
    const chroma_denoise_tables tabs[] = {tables_of(6.0f, 4.0f),          tables_of(40.0f, 20.0f, 2.5f),
                                          tables_of(255.0f, 255.0f, 4.0f), tables_of(0.0f, 0.0f, 0.5f),
                                          tables_of(1.5f, 2.1f, 1.5f),     tables_of(3.0f, 3.5f, 1.5f),
                                          tables_of(4.2f, 4.9f, 2.06f),    tables_of(4.9f, 7.0f, 2.94f)};
    kcheck::rng rng(91);
    for (const chroma_denoise_tables &t : tabs) expect_row_equals_c(t, rng);
}

// The SIMD row takes its shifts as constants: every pair of the tables' shifts
// (0..2), and a larger one set by hand, which the row takes column by column.
TEST(ChromaDenoiseKernels, RowEqualsCAtEveryShiftPair) {
    const float sigmas[3] = {10.0f, 24.0f, 60.0f};  // shifts 0, 1, 2
    kcheck::rng rng(92);
    for (int l = 0; l < 3; ++l)
        for (int c = 0; c < 3; ++c) {
            const chroma_denoise_tables t = tables_of(sigmas[c], sigmas[l]);
            ASSERT_EQ(t.luma_shift, l);
            ASSERT_EQ(t.chroma_shift, c);
            expect_row_equals_c(t, rng);
        }
    chroma_denoise_tables wide = tables_of(60.0f, 60.0f);
    wide.luma_shift = 3;
    expect_row_equals_c(wide, rng);
}

// The session set-up names the step's sigmas in a debug line when it is on,
// and a sigma outside its documented range in a warning.
TEST(ChromaDenoiseKey, OnIsLoggedAndOutOfRangeWarns) {
    testsupport::temp_dir dir;
    struct tcase {
        const char *sigma, *spatial;
        bool on_line;
        const char *warning;  // part of the expected warning, or empty
    };
    const tcase cases[] = {
        {"0", "1.5", false, ""},
        {"5", "1.5", true, ""},
        {"300", "1.5", true, "tuning_param chroma_denoise_sigma = 300 is outside its documented range 0..255"},
        {"5", "12", true, "tuning_param chroma_denoise_spatial_sigma = 12 is outside its documented range 0..10"},
    };
    int file = 0;
    for (const tcase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sigma << " / " << c.spatial);
        const std::string path = testsupport::write_one_level_tuning(
            dir, "k" + std::to_string(file++) + ".xml",
            {{"chroma_denoise_sigma", c.sigma}, {"chroma_denoise_luma_sigma", "4"},
             {"chroma_denoise_spatial_sigma", c.spatial}});
        testsupport::session s;
        const std::vector<log_record> lines = testsupport::open_logged(s, path);
        ASSERT_TRUE(s.handle);
        EXPECT_EQ(testsupport::has_debug_line(lines, "chroma denoise: chroma_denoise_sigma "), c.on_line);
        if (*c.warning) {
            EXPECT_TRUE(log_captured(lines, c.warning, true));
        } else {
            EXPECT_FALSE(log_captured(lines, "tuning_param chroma_denoise", true));
        }
    }
}
