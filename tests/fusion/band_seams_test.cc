// Seams between the fusion bands: a band that stops above the next band's
// first tile row, with the next band converting its last picture rows and
// handing its difference-map rows back, gives every byte that bands running
// both neighbour tile rows give: the fused picture, the count maps and every
// band's difference-map slice.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "merge/fusion_driver.h"
#include "merge/merge_buffer.h"
#include "merge/merge_ctx.h"
#include "tests/common/kernel_check.h"
#include "tests/common/test_support.h"
#include "tests/fusion/fusion_fixture.h"

namespace {

struct fused {
    std::vector<uint8_t> out, max_map, min_map, diff;
    int seams = 0;
};

// Textured frames with a different whole-pixel move per frame and per tile
// column, so that tiles near the seams take outliers and reinforcement.
fused fuse(int W, int H, int n, int mode, const tuning_param &t, bool seams) {
    fusiontest::burst b(W, H, n, mode, t);
    kcheck::rng rng(uint32_t(W * 31 + H * 7 + mode));
    for (int k = 0; k < n; ++k) b.frames[size_t(k)] = rng.bytes(size_t(W) * H * 3 / 2, 40, 220);
    const int C = b.h->T_col_max;
    for (int k = 1; k < n; ++k)
        for (int i = 0; i < b.tiles(); ++i) {
            b.h->tile_buf_a[k - 1][i] = int16_t((k + i / C) % 5 - 2);
            b.h->tile_buf_b[k - 1][i] = int16_t((2 * k + i % C) % 7 - 3);
        }
    fused f;
    b.inspect = [&](const merge_params *p) {
        merge_geometry g;
        merge_geometry_of(p, &g);
        f.diff.assign(p->diff_map_base, p->diff_map_base + 2 * g.Cb);
    };
    fusion_test_band_seams(seams);
    b.run();
    f.seams = fusion_test_seam_count();
    fusion_test_band_seams(true);
    f.out = b.out;
    f.max_map = b.max_map;
    f.min_map = b.min_map;
    return f;
}

TEST(FusionBandSeams, SameBytesAsBandsRunningBothNeighbourRows) {
    struct seam_case {
        int W, H, n, mode;
        bool subpixel;
        int seams;  // seams the geometry allows
    } cases[] = {
        // Heights where the last, shifted tile row starts above the next
        // row's origin of a seam (98: the second seam is not taken; 130, 162,
        // 194, 290: the last one), at it (128), and where every seam is
        // taken (356); 64 has a single band with rows.
        {130, 98, 4, 0, false, 1},  {130, 98, 4, 1, true, 1},   {194, 128, 5, 0, false, 2},
        {130, 130, 3, 2, true, 1},  {162, 162, 4, 0, true, 1},  {258, 194, 6, 1, false, 2},
        {194, 290, 5, 0, true, 2},  {322, 356, 6, 2, false, 3}, {96, 64, 3, 0, false, 0},
    };
    for (const seam_case &c : cases) {
        tuning_param t = fusiontest::bundled_tuning(2.0f);
        t.subpixel_align_enable = uint8_t(c.subpixel);
        const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H) + " mode " + std::to_string(c.mode);
        const fused with = fuse(c.W, c.H, c.n, c.mode, t, true);
        const fused without = fuse(c.W, c.H, c.n, c.mode, t, false);
        EXPECT_EQ(c.seams, with.seams) << what;
        EXPECT_EQ(0, without.seams) << what;
        EXPECT_TRUE(with.out == without.out) << what;
        EXPECT_TRUE(with.max_map == without.max_map) << what;
        EXPECT_TRUE(with.min_map == without.min_map) << what;
        EXPECT_TRUE(with.diff == without.diff) << what;
    }
}

}  // namespace
