#include "merge/fusion_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fusion/fusion_band.h"

namespace {

struct lens {
    int pw, ph;
    std::vector<float> gx, gy;
    std::vector<uint8_t> map;
    band_aux aux{};
    uint8_t corner = 0;
    lens(int W, int H)
        : pw(W + 32), ph(H + 32), gx(size_t(pw / 2 + 1)), gy(size_t(ph / 2 + 1)),
          map(size_t(lens_map_bytes(pw, ph)), 77) {
        lens_profiles_build(gx.data(), gy.data(), pw, ph);
        lens_map_build(map.data(), pw, ph, 0, ph / 2, gx.data(), gy.data(), &corner);
        aux.lens_map = map.data();
        aux.lens_stride = lens_map_stride(pw);
        aux.lens_mid_y = ph / 2;
        aux.lens_mid_x = pw / 2;
    }
    int at(int y, int x) const { return lens_at(&aux, y, x); }
};

TEST(FusionDriver, FullHdLensMapIsFlat) {
    lens l(1920, 1080);
    EXPECT_EQ(l.corner, 255);
    for (uint8_t v : l.map) ASSERT_EQ(v, 0);
    uint8_t knee[256];
    lens_knee_build(knee, l.corner);
    EXPECT_EQ(knee[0], 0);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(knee[i], 255) << i;
}

TEST(FusionDriver, LargeLensMapFallsOffToTheCornersSymmetrically) {
    lens l(4000, 3000);
    EXPECT_NEAR(l.gx[0], 0.4053f, 5e-5f);
    EXPECT_FLOAT_EQ(l.gx[size_t(l.pw / 2)], 1.0f);
    EXPECT_LT(l.corner, 255);
    EXPECT_EQ(l.at(0, 0), 0);
    EXPECT_EQ(l.at(l.ph / 2, l.pw / 2), 255 - l.corner);
    // Over the whole padded picture: the weight of the profiles' product at
    // the mirrored row and column, less the corner.
    for (int y = 0; y < l.ph; y += 7) {
        for (int x = 0; x < l.pw; x += 5) {
            const int my = y <= l.ph / 2 ? y : l.ph - y, mx = x <= l.pw / 2 ? x : l.pw - x;
            const float v = l.gy[size_t(my)] * l.gx[size_t(mx)];
            const int want = (v >= 255.0f ? 255 : int(v)) - l.corner;
            ASSERT_EQ(l.at(y, x), want) << y << "," << x;
            ASSERT_EQ(l.at(y, x), l.at(y == 0 ? 0 : l.ph - y, x == 0 ? 0 : l.pw - x)) << y << "," << x;
        }
    }
    // Falls monotonically from the centre along the middle row.
    for (int x = 1; x <= l.pw / 2; ++x) ASSERT_LE(l.at(l.ph / 2, x - 1), l.at(l.ph / 2, x)) << x;
    // Every byte is written: another prefill gives the same map.
    std::vector<uint8_t> again(l.map.size(), 78);
    uint8_t corner = 0;
    lens_map_build(again.data(), l.pw, l.ph, 0, l.ph / 2, l.gx.data(), l.gy.data(), &corner);
    EXPECT_TRUE(again == l.map);
    // Bands of rows give the same quarter as one call.
    std::vector<uint8_t> banded(l.map.size(), 79);
    for (int r0 = 0; r0 <= l.ph / 2; r0 += 400)
        lens_map_build(banded.data(), l.pw, l.ph, r0, std::min(r0 + 399, l.ph / 2), l.gx.data(), l.gy.data(), &corner);
    EXPECT_TRUE(banded == l.map);
}

// The stored quarter, read through lens_at, equals the weight of the profiles'
// product at the mirrored row and column for every padded size the session
// accepts (even sides of 64 .. 9000, so pw and ph are even): a table of
// shapes where either profile falls off, or both, or neither, checked at the
// edges, around the centre row and column and on a grid between.
TEST(FusionDriver, LensMapQuarterMirrorsToTheWholePictureForEverySize) {
    const int sizes[][2] = {{64, 64}, {66, 64}, {4000, 3000}, {4002, 2998}, {66, 3000},
                            {9000, 64}, {130, 9000}, {2560, 9000}, {9000, 9000}, {3998, 2542}};
    for (const auto &sz : sizes) {
        const lens l(sz[0], sz[1]);
        auto positions = [](int n) {
            std::vector<int> v;
            for (int i = 0; i < n; i += 37) v.push_back(i);
            for (int d = -3; d <= 3; ++d) {
                v.push_back(std::min(std::max(n / 2 + d, 0), n - 1));
                v.push_back(std::min(std::max(d < 0 ? n + d : d, 0), n - 1));
            }
            return v;
        };
        const std::vector<int> ys = positions(l.ph), xs = positions(l.pw);
        for (int y : ys) {
            for (int x : xs) {
                // Row mid + i is row mid - i (mid = ph / 2), and so for columns.
                const int my = y <= l.ph / 2 ? y : l.ph - y, mx = x <= l.pw / 2 ? x : l.pw - x;
                const float v = l.gy[size_t(my)] * l.gx[size_t(mx)];
                const int want = (v >= 255.0f ? 255 : int(v)) - l.corner;
                ASSERT_EQ(l.at(y, x), want) << sz[0] << "x" << sz[1] << " at " << y << "," << x;
            }
        }
    }
}

TEST(FusionDriver, KneeAndMismatchCurves) {
    uint8_t knee[256];
    lens_knee_build(knee, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(knee[i], i);
    lens_knee_build(knee, 100);
    EXPECT_EQ(knee[77], 127);  // 255 * 77 / 155 + 0.5 = 127.2
    EXPECT_EQ(knee[155], 255);
    EXPECT_EQ(knee[255], 255);
    uint8_t gain[256];
    mismatch_gain_build(gain, 0.2f);
    EXPECT_EQ(gain[0], 0);
    EXPECT_EQ(gain[51], 47);    // 255 - int(255 * exp(-0.2))
    EXPECT_EQ(gain[255], 254);  // 255 - int(255 * exp(-5)) = 255 - 1
    for (int i = 1; i < 256; ++i) ASSERT_GE(gain[i], gain[i - 1]);
}

}  // namespace
