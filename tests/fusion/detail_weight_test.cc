// The merge's full-resolution agreement test (merge_detail_weight): a frame
// whose fine pattern the others lack, invisible in the 2 x 2 means the
// half-size planes hold, is merged without the key and turned away with it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "merge/merge_tables.h"
#include "tests/common/burst_session.h"
#include "tests/common/open_log.h"
#include "tests/fusion/fusion_fixture.h"

namespace {

using fusiontest::burst;

// Mean absolute luma difference of the fused picture from the reference.
double mean_luma_change(const burst &b) {
    const size_t count = size_t(b.W) * b.H;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += std::abs(int(b.out[i]) - int(b.frames[0][i]));
    return sum / double(count);
}

// A smooth scene with a frame that adds +a / -a in a checkerboard of single
// pixels: every 2 x 2 block of it sums to the scene's own.
struct checker_burst {
    int mode;
    float weight;
    double change;
};

checker_burst run_checker(int mode, float weight, int a, float floor = 0.0f) {
    const int W = 160, H = 128, n = 3;
    tuning_param t = fusiontest::bundled_tuning(1.0f);
    t.merge_detail_weight = weight;
    t.merge_detail_floor = floor;
    burst b(W, H, n, mode, t);
    for (int k = 0; k < n; ++k) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int v = 90 + (x + 2 * y) / 8;
                if (k == 1) v += ((x + y) & 1) ? -a : a;
                b.frames[size_t(k)][size_t(y) * W + x] = uint8_t(v);
            }
    }
    b.run();
    return {mode, weight, mean_luma_change(b)};
}

TEST(DetailWeight, FinePatternOfOneFrameIsMergedWithoutTheKeyAndTurnedAwayWithIt) {
    for (int mode : {0, 1, 2}) {
        const checker_burst off = run_checker(mode, 0.0f, 12);
        const checker_burst on = run_checker(mode, 1.0f, 12);
        const std::string what = "mode " + std::to_string(mode);
        // Without the test, the frame's +-12 pattern comes through at about a third.
        EXPECT_GT(off.change, 2.0) << what;
        // With it, the fused luma stays at the reference's (the two agree).
        EXPECT_LT(on.change, 0.5) << what;
        // A floor above the pattern's fine difference (4 x 12 = 48 levels a
        // block) leaves it to noise: merged as without the test.
        const checker_burst floored = run_checker(mode, 1.0f, 12, 48.0f);
        EXPECT_EQ(floored.change, off.change) << what;
        // Just below, what is left (4 levels of index a sample) still counts.
        const checker_burst partly = run_checker(mode, 1.0f, 12, 44.0f);
        EXPECT_LT(partly.change, off.change) << what;
    }
}

TEST(DetailWeight, GainFollowsTheWeightInQ8Steps) {
    struct gain_case {
        float weight;
        int gain;
    };
    const gain_case cases[] = {{0.0f, 0},      {-1.0f, 0},    {0.001f, 0},   {1.0f / 256, 1}, {0.5f, 128},
                               {1.0f, 256},    {16.0f, 4096}, {17.0f, 4096}, {1e30f, 4096},   {-1e30f, 0}};
    for (const gain_case &c : cases) EXPECT_EQ(int(merge_detail_gain(c.weight)), c.gain) << c.weight;
    EXPECT_EQ(int(merge_detail_gain(std::nanf(""))), 0);
}

TEST(DetailWeight, FloorFollowsTheValueInQuarterLevels) {
    struct floor_case {
        float value;
        int floor;
    };
    const floor_case cases[] = {{0.0f, 0},     {-3.0f, 0},      {0.1f, 0},       {0.125f, 1},     {0.25f, 1},
                                {8.0f, 32},    {1530.0f, 6120}, {2000.0f, 6120}, {1e30f, 6120},   {-1e30f, 0}};
    for (const floor_case &c : cases) EXPECT_EQ(int(merge_detail_floor(c.value)), c.floor) << c.value;
    EXPECT_EQ(int(merge_detail_floor(std::nanf(""))), 0);
}

// The session set-up names the key in a debug line when it is nonzero, and
// the merge takes the weight the file gives.
TEST(DetailWeight, NonzeroIsLogged) {
    testsupport::temp_dir dir;
    for (const char *value : {"0", "0.75"}) {
        const std::string path = testsupport::write_one_level_tuning(dir, std::string("d") + value + ".xml",
                                                                     {{"merge_detail_weight", value}});
        testsupport::session s;
        const std::vector<log_record> lines = testsupport::open_logged(s, path);
        ASSERT_TRUE(s.handle);
        const bool on = value[0] != '0' || value[1] != 0;
        EXPECT_EQ(testsupport::has_debug_line(lines, "merge_detail_weight = 0.750000: "), on) << value;
        EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->merge_detail_floor, 0.0f) << value;
        EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->merge_detail_weight, on ? 0.75f : 0.0f) << value;
    }
}

}  // namespace
