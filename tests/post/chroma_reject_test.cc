// The chroma held near the reference frame's (post/chroma_reject.h): its
// weights, its rule on a row, its bands on a pool, and the tuning key through
// the exported functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/log.h"
#include "post/chroma_reject.h"
#include "tests/common/burst_frames.h"
#include "tests/common/burst_session.h"
#include "tests/common/open_log.h"
#include "tests/common/test_support.h"
#include "tests/post/post_test_util.h"

namespace {

// Full weight up to the limit, none from twice it, a straight line between
// rounded half up; a limit at or below 0 (or NaN) keeps only d = 0.
TEST(ChromaRejectTable, WeightsFollowTheLimit) {
    struct tcase {
        float limit;
        int d, weight;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const tcase cases[] = {
        {2.0f, 0, 16},  {2.0f, 2, 16},  {2.0f, 3, 8},   {2.0f, 4, 0},    {2.0f, 255, 0},
        {3.0f, 3, 16},  {3.0f, 4, 11},  {3.0f, 5, 5},   {3.0f, 6, 0},    {2.5f, 3, 13},
        {2.5f, 4, 6},   {2.5f, 5, 0},   {0.5f, 0, 16},  {0.5f, 1, 0},    {0.0f, 0, 16},
        {0.0f, 1, 0},   {-1.0f, 0, 16}, {-1.0f, 1, 0},  {nan, 0, 16},    {nan, 1, 0},
        {100.0f, 100, 16}, {100.0f, 150, 8}, {100.0f, 199, 0}, {200.0f, 255, 12},
    };
    for (const tcase &c : cases) {
        chroma_reject_table t;
        chroma_reject_table_init(c.limit, &t);
        EXPECT_EQ(int(t.weight[c.d]), c.weight) << "limit " << c.limit << ", d " << c.d;
    }
}

// The larger of |dV| and |dU| picks one weight for both samples of a pair.
TEST(ChromaRejectRow, MixesEachPairByItsLargerDistance) {
    struct tcase {
        uint8_t fused_v, fused_u, ref_v, ref_u, want_v, want_u;
    };
    // Limit 2: weights 16, 16, 16, 8, 0 at d = 0..4.
    const tcase cases[] = {
        {130, 126, 128, 128, 130, 126},  // within the limit: the fused pair
        {131, 128, 128, 128, 130, 128},  // d 3: half way, 128 + 1.5 rounds up
        {128, 125, 128, 128, 128, 127},  // d 3 on U: 128 - 1.5 rounds to 127 (half up)
        {132, 128, 128, 128, 128, 128},  // d 4: the reference pair
        {129, 140, 128, 128, 128, 128},  // U far: V falls back with it
        {255, 0, 0, 255, 0, 255},        // the extremes
        {0, 255, 0, 255, 0, 255},        // equal
        {3, 252, 0, 255, 2, 254},        // d 3 near the ends: 1.5 up, 253.5 up
    };
    chroma_reject_table t;
    chroma_reject_table_init(2.0f, &t);
    for (const tcase &c : cases) {
        const uint8_t fused[2] = {c.fused_v, c.fused_u}, ref[2] = {c.ref_v, c.ref_u};
        uint8_t out[2] = {7, 7};
        chroma_reject_row(fused, ref, out, 1, &t);
        EXPECT_EQ(int(out[0]), int(c.want_v)) << int(c.fused_v) << "/" << int(c.fused_u);
        EXPECT_EQ(int(out[1]), int(c.want_u)) << int(c.fused_v) << "/" << int(c.fused_u);
    }
}

// The rule of one pair written out directly, for the plane test.
void reject_pair(const uint8_t *f, const uint8_t *r, uint8_t *o, float limit) {
    const int dv = int(f[0]) - r[0], du = int(f[1]) - r[1];
    const int d = std::max(std::abs(dv), std::abs(du));
    double w = 16.0;
    if (d > limit) w = d >= 2.0 * limit ? 0.0 : std::floor(16.0 * (2.0 * limit - d) / limit + 0.5);
    o[0] = uint8_t(std::floor((r[0] * 16.0 + dv * w + 8.0) / 16.0));
    o[1] = uint8_t(std::floor((r[1] * 16.0 + du * w + 8.0) / 16.0));
}

// In place, on a pool of four or on the caller alone, at sizes around the
// pool's sample threshold and with one row or one column: every pair follows
// the rule, and the reference plane is left as it was.
TEST(ChromaRejectPlane, BandsGiveThePairRuleEverywhere) {
    posttest::scoped_pool pool(4);
    struct tcase {
        int cw, ch;
        float limit;
    };
    const tcase cases[] = {{1, 1, 2.0f}, {1, 9, 3.0f}, {13, 1, 2.5f}, {64, 48, 2.0f}, {320, 240, 4.0f},
                           {401, 187, 1.5f}};
    std::mt19937 rng(17);
    for (const tcase &c : cases)
        for (pool_t *p : {pool.pool, static_cast<pool_t *>(nullptr)}) {
            SCOPED_TRACE(testing::Message() << c.cw << " x " << c.ch << ", limit " << c.limit
                                            << (p ? ", pool" : ", caller"));
            const size_t n = size_t(2) * c.cw * c.ch;
            std::vector<uint8_t> ref(n), fused(n);
            for (size_t i = 0; i < n; ++i) {
                ref[i] = uint8_t(rng() % 256);
                // Distances from 0 past twice the limit, both signs, clipped.
                const int d = int(rng() % 13) - 6;
                fused[i] = uint8_t(std::min(255, std::max(0, ref[i] + d)));
            }
            std::vector<uint8_t> want(n);
            for (size_t i = 0; i < n; i += 2) reject_pair(&fused[i], &ref[i], &want[i], c.limit);
            const std::vector<uint8_t> ref_before = ref;
            std::vector<uint8_t> got = fused;
            chroma_reject_plane(p, got.data(), ref.data(), c.cw, c.ch, c.limit);
            EXPECT_EQ(got, want);
            EXPECT_EQ(ref, ref_before);
            if (c.cw * c.ch > 100) {
                EXPECT_NE(got, fused);  // the cases reach past the limit
            }
        }
}

// The largest distance of any output pair from frame k's chroma.
int largest_distance(const std::vector<uint8_t> &out, const std::vector<uint8_t> &frame, size_t luma_bytes) {
    int d = 0;
    for (size_t i = luma_bytes; i < out.size(); ++i) d = std::max(d, std::abs(int(out[i]) - frame[i]));
    return d;
}

// Through the exported functions, in every merge mode and with the chroma
// denoise off and on: the key absent or 0 gives the same bytes; on, the luma
// is unchanged and every chroma sample lies within twice the limit of the
// reference frame's (one frame of the burst), which without the key they do not.
TEST(ChromaRejectKey, HoldsTheChromaNearTheReferenceInEveryMergeMode) {
    testsupport::temp_dir dir;
    const int W = 320, H = 240, frames = 4;
    const size_t luma_bytes = size_t(W) * size_t(H);
    const std::vector<std::vector<uint8_t>> input = testsupport::make_burst(W, H, frames, 8.0f, 3, 1);
    int file = 0;
    for (int mode : {0, 1, 2})
        for (const char *denoise : {"0", "6"}) {
            SCOPED_TRACE(testing::Message() << "merge_mode " << mode << ", chroma_denoise_sigma " << denoise);
            auto run = [&](const std::map<std::string, std::string> &extra) {
                std::map<std::string, std::string> values = {{"chroma_denoise_sigma", denoise},
                                                             {"chroma_denoise_luma_sigma", "8"},
                                                             {"chroma_denoise_spatial_sigma", "1.5"}};
                for (const auto &kv : extra) values[kv.first] = kv.second;
                const std::string path =
                    testsupport::write_mode_tuning(dir, "t" + std::to_string(file++) + ".xml", mode, values);
                std::vector<std::vector<uint8_t>> burst = input;
                mfnr_init_param p = testsupport::make_init_param(W, H, frames, 128, 4, path);
                EXPECT_EQ(testsupport::run_session(p, burst), 0);
                return burst[0];
            };
            const std::vector<uint8_t> off = run({{"chroma_denoise_reject", "0"}});
            const std::vector<uint8_t> absent = run({{"chroma_denoise_reject", testsupport::k_absent}});
            const std::vector<uint8_t> on = run({{"chroma_denoise_reject", "2"}});
            EXPECT_EQ(absent, off);
            EXPECT_TRUE(std::equal(on.begin(), on.begin() + long(luma_bytes), off.begin()));
            int near_on = 255, near_off = 255;
            for (const std::vector<uint8_t> &f : input) {
                near_on = std::min(near_on, largest_distance(on, f, luma_bytes));
                near_off = std::min(near_off, largest_distance(off, f, luma_bytes));
            }
            EXPECT_LE(near_on, 4);
            EXPECT_GT(near_off, 4);
        }
}

// The session set-up names the limit in a debug line when it is on, and a
// limit outside its documented range in a warning.
TEST(ChromaRejectKey, OnIsLoggedAndOutOfRangeWarns) {
    testsupport::temp_dir dir;
    struct tcase {
        const char *limit;
        bool on_line;
        bool warns;
    };
    const tcase cases[] = {{"0", false, false}, {"2", true, false}, {"128", true, false}, {"200", true, true},
                           {"-1", true, true}};
    int file = 0;
    for (const tcase &c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string path = testsupport::write_one_level_tuning(dir, "k" + std::to_string(file++) + ".xml",
                                                                     {{"chroma_denoise_reject", c.limit}});
        testsupport::session s;
        const std::vector<log_record> lines = testsupport::open_logged(s, path);
        ASSERT_TRUE(s.handle);
        EXPECT_EQ(testsupport::has_debug_line(lines, "chroma reject: chroma_denoise_reject "), c.on_line);
        EXPECT_EQ(log_captured(lines,
                               std::string("tuning_param chroma_denoise_reject = ") + c.limit +
                                   " is outside its documented range 0..128",
                               true),
                  c.warns);
    }
}

}  // namespace
