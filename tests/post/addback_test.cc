// Hue map, green add-back, lens map and luminance add-back.
#include <cmath>

#include "post/hue.h"
#include "post/lens.h"
#include "tests/post/post_test_util.h"

using posttest::scoped_pool;

TEST(HueMap, HueAndSaturationOfPrimaries) {
    uint16_t D[256];
    float I[256];
    hmap_tables(D, I);
    struct hue_case {
        int r, g, b, hue;
        float sat;
    };
    const hue_case cases[] = {
        {255, 0, 0, 0, 1.0f},      // red
        {0, 255, 0, 120, 1.0f},    // green
        {0, 0, 255, 240, 1.0f},    // blue
        {255, 255, 0, 59, 1.0f},   // yellow: R wins the tie, 59.77 floored
        {255, 0, 1, 359, 1.0f},    // just below red: -1 + 360
        {90, 90, 90, 0, 0.0f},     // grey
        {0, 0, 0, 0, 0.0f},        // black: no division by zero
        {200, 100, 100, 0, 0.5f},  // 100 / 200
    };
    for (const hue_case &c : cases) {
        int16_t hue = -1;
        float sat = -1.0f;
        hue_sat_of(c.r, c.g, c.b, D, I, &hue, &sat);
        EXPECT_EQ(hue, c.hue) << c.r << "," << c.g << "," << c.b;
        EXPECT_FLOAT_EQ(sat, c.sat) << c.r << "," << c.g << "," << c.b;
    }
}

namespace {

// NV21 chroma plane of a W x H picture, all grey.
std::vector<uint8_t> grey_chroma(int W, int H) { return std::vector<uint8_t>(size_t(W) * (H / 2), 128); }

struct hmap_out {
    std::vector<int16_t> hue;
    std::vector<float> sat;
};

hmap_out run_hmap(pool_t *pool, int W, int H, const std::vector<uint8_t> &half, const std::vector<uint8_t> &chroma) {
    std::vector<uint8_t> work_a(size_t(hmap_work_a_bytes(W, H)), 0xAA);
    // Grey leftovers in work_b: a pair the sampling missed would read as grey.
    std::vector<uint8_t> work_b(size_t(hmap_work_b_bytes(W, H)), 128);
    hmap_out o{std::vector<int16_t>(size_t(W / 2) * (H / 2)), std::vector<float>(size_t(W / 2) * (H / 2))};
    get_ref_hmap(pool, half.data(), chroma.data(), W, H, work_a.data(), work_b.data(), o.hue.data(), o.sat.data());
    return o;
}

}  // namespace

TEST(HueMap, GreyPictureHasNoSaturation) {
    scoped_pool p(4);
    const int W = 96, H = 64;
    const auto half = posttest::random_plane(W / 2, H / 2, 3);
    const hmap_out o = run_hmap(p.pool, W, H, half, grey_chroma(W, H));
    for (size_t i = 0; i < o.sat.size(); ++i) {
        ASSERT_EQ(o.sat[i], 0.0f) << i;
        ASSERT_EQ(o.hue[i], 0) << i;
    }
}

TEST(HueMap, OddHalfSizesSampleTheirOwnChromaPair) {
    scoped_pool p(2);
    // W/2 = 33 and H/2 = 35 are odd: the last half-size column and row read a
    // pair of their own (column 2 (x/2), chroma row 2 (y/2)).
    const int W = 66, H = 70, hw = W / 2, hh = H / 2;
    const std::vector<uint8_t> half(size_t(hw) * hh, 120);
    auto chroma = grey_chroma(W, H);
    for (int r = 0; r < H / 2; r += 2) {  // the pair at chroma column 64 of every sampled row
        chroma[size_t(r) * W + 64] = 250;
        chroma[size_t(r) * W + 65] = 20;
    }
    for (int x = 0; x < W; x += 4) {  // every sampled pair of chroma row 34
        chroma[size_t(34) * W + x] = 250;
        chroma[size_t(34) * W + x + 1] = 20;
    }
    const hmap_out o = run_hmap(p.pool, W, H, half, chroma);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x) {
            const bool coloured = x == hw - 1 || y == hh - 1;
            ASSERT_EQ(o.sat[size_t(y) * hw + x] > 0.5f, coloured) << x << "," << y;
        }
}

TEST(GreenAddback, SaturatedGreenMovesTowardReference) {
    scoped_pool p(3);
    const int W = 16, H = 8, hw = W / 2;
    std::vector<uint8_t> luma(size_t(W) * H, 100), ref(luma.size(), 200), grad(luma.size(), 255);
    std::vector<int16_t> hue(size_t(hw) * (H / 2), 120);
    std::vector<float> sat(hue.size(), 1.0f);
    sat[0] = 0.21f;  // at most 0.21: the 2 x 2 pixels of half-size pixel 0 stay
    grad[size_t(W) * 7 + 15] = 0;
    float weights[HUE_WEIGHT_ENTRIES];
    green_ref_addback(p.pool, luma.data(), ref.data(), hue.data(), sat.data(), W, H, grad.data(), 1.0f, weights);
    // w = expf(-20 (120/360 - 0.21)^2) * 255^2 / 65536 = 0.7320: 100.5 + 73.2 -> 173.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int want = 173;
            if (x < 2 && y < 2) want = 100;
            if (x == 15 && y == 7) want = 100;  // no gradient, no weight
            ASSERT_EQ(luma[size_t(y) * W + x], want) << x << "," << y;
        }
    EXPECT_NEAR(weights[120], 0.7377f, 1e-4f);
    EXPECT_NEAR(weights[0], 0.41395f, 1e-4f);
}

TEST(LensMap, MirrorSymmetricWithBrightCentre) {
    scoped_pool p(4);
    struct lens_case {
        int W, H;
        int corner_lo, corner_hi;
    };
    const lens_case cases[] = {{4000, 3000, 93, 95}, {66, 70, 255, 255}, {96, 130, 255, 255}};
    for (const lens_case &c : cases) {
        std::vector<uint8_t> map(size_t(c.W) * c.H, 7);
        std::vector<float> tables(size_t(lens_tables_bytes(c.W, c.H) / 4));
        get_Lens_map(p.pool, map.data(), c.W, c.H, tables.data(), 512.0f);
        auto at = [&](int x, int y) { return map[size_t(y) * c.W + x]; };
        EXPECT_EQ(at(c.W / 2, c.H / 2), 255) << c.W;
        EXPECT_GE(at(0, 0), c.corner_lo) << c.W;
        EXPECT_LE(at(0, 0), c.corner_hi) << c.W;
        for (int y = 0; y < c.H; y += (c.H > 200 ? 37 : 1))
            for (int x = 1; x < c.W; x += (c.W > 200 ? 41 : 1)) ASSERT_EQ(at(x, y), at(c.W - x, y)) << x << "," << y;
        for (int y = 1; y < c.H; y += (c.H > 200 ? 37 : 1))
            for (int x = 0; x < c.W; x += (c.W > 200 ? 41 : 1)) ASSERT_EQ(at(x, y), at(x, c.H - y)) << x << "," << y;
        // Row 0 and column 0 have no mirror but fall off like the rest.
        EXPECT_LE(at(0, c.H / 2), at(1, c.H / 2));
    }
}

TEST(LumAddback, BrightTexturedCentrePullsTowardReference) {
    scoped_pool p(4);
    // W and H = 2 (mod 4): the last two rows and columns read the last quarter-size row and column.
    const int W = 10, H = 10, b = 16, pw = W + 2 * b, ph = H + 2 * b;
    std::vector<uint8_t> luma(size_t(W) * H, 100), ref(luma.size(), 200);
    std::vector<uint8_t> lens(luma.size(), 255), grad(luma.size(), 255);
    const std::vector<uint8_t> luma16 = {255, 255,  //
                                         255, 150};  // exactly (W/4) x (H/4)
    std::vector<uint8_t> max_map(size_t(pw) * ph, 1), min_map(max_map.size(), 0);
    max_map[size_t(b + 1) * pw + b + 2] = 2;  // pixel (2, 1)
    min_map[size_t(b + 3) * pw + b + 0] = 7;  // pixel (0, 3)
    lum_ref_enhance(p.pool, luma.data(), luma16.data(), ref.data(), W, H, lens.data(), max_map.data(),
                    min_map.data(), grad.data(), b, 1.0f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int qx = x / 4 < 2 ? x / 4 : 1, qy = y / 4 < 2 ? y / 4 : 1;
            int want = luma16[size_t(qy) * 2 + qx] > 153 ? 140 : 100;  // w = 0.39533: 100 + 39.5 + 0.5
            if ((x == 2 && y == 1) || (x == 0 && y == 3)) want = 100;
            ASSERT_EQ(luma[size_t(y) * W + x], want) << x << "," << y;
        }
}

TEST(LumAddback, DarkSceneUnchanged) {
    scoped_pool p(2);
    const int W = 64, H = 64, b = 16, pw = W + 2 * b;
    const auto luma0 = posttest::random_plane(W, H, 8);
    auto luma = luma0;
    const auto ref = posttest::random_plane(W, H, 9);
    const std::vector<uint8_t> luma16(size_t(W / 4) * (H / 4), 153), full(luma.size(), 255);
    const std::vector<uint8_t> counts(size_t(pw) * (H + 2 * b), 0);
    lum_ref_enhance(p.pool, luma.data(), luma16.data(), ref.data(), W, H, full.data(), counts.data(), counts.data(),
                    full.data(), b, 2.0f);
    EXPECT_EQ(luma, luma0);
}
