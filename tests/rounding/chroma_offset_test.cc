// Frames of one scene taken one luma pixel apart see their chroma half a
// sample apart. With round_nearest_enable on, the fusion resamples such a
// candidate's chroma at the half-sample position, so that on chroma ramps
// (where the half-sample mean is the true value) the fused chroma is the
// reference's own, in every merge mode; the truncated sampling is off by one
// level there.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "tests/rounding/rounding_fixture.h"

namespace {

// Scene at luma position (x + sx, y + sy): a random luma texture that the
// alignment locks onto, V rising by 2 per chroma sample to the right, U by 2
// per chroma row downwards. sx, sy are even or odd luma shifts; the chroma
// sample j of the frame sees the scene at j + s / 2.
rounding::frame shifted_frame(int W, int H, int sx, int sy) {
    rounding::frame f(size_t(W) * size_t(H) * 3 / 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t h = uint32_t(x + sx + 1000) * 73856093u ^ uint32_t(y + sy + 1000) * 19349663u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            f[size_t(y) * size_t(W) + size_t(x)] = uint8_t(40 + h % 176);
        }
    uint8_t *c = f.data() + size_t(W) * size_t(H);
    for (int j = 0; j < H / 2; ++j)
        for (int i = 0; i < W / 2; ++i) {
            c[size_t(j) * size_t(W) + 2 * size_t(i)] = uint8_t(40 + 2 * i + sx);      // V
            c[size_t(j) * size_t(W) + 2 * size_t(i) + 1] = uint8_t(30 + 2 * j + sy);  // U
        }
    return f;
}

struct offset_case {
    int mode;
    int shifts[3][2];  // (sx, sy) of each frame
};

const offset_case k_cases[] = {
    {0, {{0, 0}, {1, 0}, {0, 1}}},
    {0, {{0, 0}, {1, 1}, {-1, 2}}},
    {1, {{0, 0}, {-1, 0}, {1, -1}}},
    {2, {{0, 0}, {0, -1}, {2, 1}}},
};

TEST(ChromaOffset, OddShiftsKeepTheReferenceChroma) {
    const int W = 192, H = 160;
    // Chroma compared away from the picture edges, where a displaced tile is
    // clamped inside the padded frame and the scene is not shifted.
    const int margin = 24;
    testsupport::temp_dir dir;
    for (const offset_case &c : k_cases) {
        std::vector<rounding::frame> frames;
        for (const auto &s : c.shifts) frames.push_back(shifted_frame(W, H, s[0], s[1]));
        const std::string tuning = rounding::write_tuning(
            dir, {{"merge_mode", std::to_string(c.mode)}, {"round_nearest_enable", "1"}, {"ratio_resolution", "0"}});
        rounding::burst_result r = rounding::run_burst(frames, W, H, 128, tuning, false);
        ASSERT_EQ(r.rc, 0);
        // Whichever frame became the reference, its own chroma must come back.
        int matched = -1;
        for (size_t k = 0; k < frames.size() && matched < 0; ++k) {
            bool same = true;
            for (int j = margin; j < H / 2 - margin && same; ++j)
                for (int i = 2 * margin; i < W - 2 * margin && same; ++i) {
                    const size_t at = size_t(W) * size_t(H) + size_t(j) * size_t(W) + size_t(i);
                    same = r.fused[at] == frames[k][at];
                }
            if (same) matched = int(k);
        }
        std::ostringstream what;
        what << "mode " << c.mode << " shifts";
        for (const auto &s : c.shifts) what << " (" << s[0] << "," << s[1] << ")";
        EXPECT_GE(matched, 0) << what.str() << ": the fused chroma is no frame's own";
    }
}

}  // namespace
