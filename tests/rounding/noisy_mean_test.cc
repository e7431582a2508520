// Noisy flat bursts keep their mean with round_nearest_enable on: the merged
// and the fused Y, V and U means stay within 0.05 of the input frames' means,
// at every level of the bundled tuning (which turns the key on) and in every
// merge mode.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/rounding/rounding_fixture.h"

namespace {

struct noisy_case {
    int width, height, frames;
    uint8_t y, v, u;
    float sigma;
};

const noisy_case k_cases[] = {
    {256, 192, 6, 128, 128, 128, 3.0f},
    {320, 240, 4, 60, 150, 100, 6.0f},
    {258, 194, 5, 200, 90, 170, 10.0f},
};

const double k_tolerance = 0.05;

// Mean of one plane of the input (every frame has the same).
double input_mean(const std::vector<rounding::frame> &frames, const noisy_case &c, int plane) {
    return rounding::stats_against(frames[0], c.width, c.height, plane, 0).mean;
}

std::vector<rounding::frame> noisy_burst(const noisy_case &c, uint32_t seed) {
    return rounding::noisy_flat_burst(c.width, c.height, c.y, c.v, c.u, c.sigma, c.frames, seed);
}

void expect_means_kept(const std::vector<rounding::frame> &frames, const rounding::burst_result &r, const noisy_case &c,
                       const std::string &what) {
    const char *names[3] = {"Y", "V", "U"};
    for (int plane = 0; plane < 3; ++plane) {
        const double in = input_mean(frames, c, plane);
        const double merged = rounding::stats_against(r.merged, c.width, c.height, plane, 0).mean;
        EXPECT_NEAR(merged, in, k_tolerance) << what << " merged " << names[plane];
        const double out = rounding::stats_against(r.fused, c.width, c.height, plane, 0).mean;
        EXPECT_NEAR(out, in, k_tolerance) << what << " fused " << names[plane];
    }
}

TEST(NoisyMean, BundledLevelsKeepTheMean) {
    const std::vector<int> gains = rounding::bundled_level_gains();
    ASSERT_FALSE(gains.empty());
    uint32_t seed = 100;
    for (int gain : gains) {
        for (const noisy_case &c : k_cases) {
            std::vector<rounding::frame> frames = noisy_burst(c, seed += 10);
            rounding::burst_result r = rounding::run_burst(frames, c.width, c.height, gain, MFNR_DEFAULT_TUNING, true);
            ASSERT_EQ(r.rc, 0) << "gain " << gain;
            std::ostringstream what;
            what << "gain " << gain << " " << c.width << "x" << c.height << " sigma " << c.sigma;
            expect_means_kept(frames, r, c, what.str());
        }
    }
}

TEST(NoisyMean, EveryMergeModeKeepsTheMean) {
    testsupport::temp_dir dir;
    uint32_t seed = 500;
    for (int mode : {0, 1, 2}) {
        // The pyramid's range filter smooths whole-level values; at the test
        // file's default strength (40 / 10000) it still moves a sigma-10 flat
        // level by up to 0.1, so the strongest bundled value is used here.
        const std::string tuning = rounding::write_tuning(
            dir, {{"merge_mode", std::to_string(mode)}, {"round_nearest_enable", "1"}, {"py_denoise_sigma", "0.25"}});
        for (const noisy_case &c : k_cases) {
            std::vector<rounding::frame> frames = noisy_burst(c, seed += 10);
            rounding::burst_result r = rounding::run_burst(frames, c.width, c.height, 128, tuning, true);
            ASSERT_EQ(r.rc, 0) << "mode " << mode;
            std::ostringstream what;
            what << "mode " << mode << " " << c.width << "x" << c.height << " sigma " << c.sigma;
            expect_means_kept(frames, r, c, what.str());
        }
    }
}

}  // namespace
