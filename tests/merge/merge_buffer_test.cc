// The per-run block: plan, zeroing, untouched host frames and the padded copies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "merge/merge_buffer.h"
#include "merge/merge_ctx.h"
#include "merge/merge_driver.h"
#include "platform/log.h"
#include "tests/merge/merge_fixture.h"
#include "tests/common/test_support.h"

namespace {

using testsupport::mirror_reference;

// merge_init plus the frame fields, as merge_run leaves them before the block.
merge_ctx *prepared(mergetest::session &s) {
    merge_ctx *ctx = merge_ctx_of(s.h.get());
    EXPECT_EQ(0, merge_init(s.h.get(), ctx));
    for (int k = 0; k < s.h->fuse_count; ++k) ctx->params.frame_bufs[k] = s.frame_at(k);
    merge_fill_params(ctx);
    return ctx;
}


}  // namespace

TEST(MergePlan, SizesAndOffsets) {
    struct plan_case {
        int W, H, n;
        int entries;
        int64_t total;
    } cases[] = {
        // 6 planes, 15 per-tile tables, 5 band rings, 28 tile planes, scratch
        // and origins; the lens map and the 6 half planes in host frames.
        {4000, 3000, 6, 56, 115680364},
        // 4 planes, 9 per-tile tables, 5 band rings, 28 tile planes, scratch,
        // origins and the lens map (larger than a frame); the half planes in
        // host frames.
        {96, 130, 4, 49, 567424},
    };
    for (const plan_case &c : cases) {
        std::unique_ptr<merge_params> p(new merge_params());
        p->width = c.W;
        p->height = c.H;
        p->fuse_count = c.n;
        p->border = 16;
        p->tile_step = 32;
        p->T_row_max = (c.H + 31) >> 5;
        p->T_col_max = (c.W + 31) >> 5;
        const int64_t total = merge_plan(p.get());
        EXPECT_EQ(c.total, total) << c.W << "x" << c.H;
        EXPECT_EQ(c.entries, p->plan_count) << c.W << "x" << c.H;
        merge_geometry g;
        merge_geometry_of(p.get(), &g);
        EXPECT_EQ(3 * g.A / 2, p->plan[0].size);
        EXPECT_EQ(0, p->plan[0].offset);
        // The rings: Y sums, the two count maps (one tile's rows of the padded
        // width per band), U and V sums (half the rows of half the width).
        EXPECT_EQ(64 * (c.W + 32), g.Lr);
        EXPECT_EQ(32 * ((c.W + 32) / 2), g.Cr);
        const int rings = c.n + 3 * (c.n - 1);
        const int64_t ring_sizes[5] = {4 * 2 * g.Lr, 4 * g.Lr, 4 * g.Lr, 4 * 2 * g.Cr, 4 * 2 * g.Cr};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(ring_sizes[i], p->plan[rings + i].size) << i;
        EXPECT_EQ(c.W == 96 ? g.A : 4 * int64_t(p->T_row_max + p->T_col_max), p->plan[p->plan_count - 1].size);
        for (int i = 1; i < p->plan_count; ++i) {
            const int64_t end = int64_t(p->plan[i - 1].offset) + p->plan[i - 1].size;
            ASSERT_EQ((end + 63) / 64 * 64, p->plan[i].offset) << i;
        }
        EXPECT_EQ(int64_t(p->plan[p->plan_count - 1].offset) + p->plan[p->plan_count - 1].size, total);
    }
}

TEST(MergePlan, PaddedPictureSize) {
    std::unique_ptr<merge_params> p(new merge_params());
    p->width = 4000;
    p->height = 3000;
    p->border = 16;
    p->tile_step = 32;
    p->T_row_max = 94;
    p->T_col_max = 125;
    merge_geometry g;
    merge_geometry_of(p.get(), &g);
    EXPECT_EQ(4032, g.pw);
    EXPECT_EQ(3032, g.ph);
    EXPECT_EQ(18337536, 3 * g.A / 2);
}

TEST(MergeBuffer, HostFramesKeepTheirPixels) {
    struct frames_case {
        int W, H, n;
    } cases[] = {
        {512, 1024, 3},
        {512, 1024, 4},
        {512, 1024, 6},
        {256, 256, 6},
        {64, 64, 8},
    };
    for (const frames_case &c : cases) {
        mergetest::session s(c.W, c.H, c.n);
        const size_t F = size_t(c.W) * c.H * 3 / 2;
        std::vector<std::vector<uint8_t>> before;
        for (int k = 0; k < c.n; ++k) before.emplace_back(s.frame_at(k), s.frame_at(k) + F);
        merge_ctx *ctx = prepared(s);
        merge_params *p = &ctx->params;
        std::memset(s.h->merge_buf + 3 * size_t(c.W + 32) * (c.H + 32), 0x5C, 64);
        ASSERT_EQ(0, merge_get_buffer(ctx));
        // Setting up writes no host frame (the lens map and half planes that
        // lie in host frames are filled later, after the padding).
        for (int k = 0; k < c.n; ++k)
            ASSERT_EQ(0, std::memcmp(s.frame_at(k), before[size_t(k)].data(), F)) << "position " << k << " changed";
        merge_geometry g;
        merge_geometry_of(p, &g);
        const uint8_t *const rings[5] = {reinterpret_cast<const uint8_t *>(p->band_out[0]), p->max_count, p->min_count,
                                         reinterpret_cast<const uint8_t *>(p->band_out[1]),
                                         reinterpret_cast<const uint8_t *>(p->band_out[2])};
        const int64_t ring_bytes[5] = {8 * g.Lr, 4 * g.Lr, 4 * g.Lr, 8 * g.Cr, 8 * g.Cr};
        for (int i = 0; i < 5; ++i) {
            const uint8_t *lo = p->unibuf, *hi = p->unibuf + p->plan_total + 64;
            ASSERT_TRUE(rings[i] >= lo && rings[i] + ring_bytes[i] <= hi) << "ring " << i << " outside the block";
            for (int64_t j = 0; j < ring_bytes[i]; ++j) ASSERT_EQ(0, rings[i][j]) << "ring " << i << " byte " << j;
        }
        for (int i = 0; i < 64; ++i) ASSERT_EQ(0, p->diff_map_base[i]);
        for (int k = 0; k < c.n; ++k)
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p->frame_planes[k]) % 64) << k;
        for (int k = 0; k < c.n; ++k)
            ASSERT_EQ(before[size_t(k)][0], p->frame_planes[k][16 * (c.W + 32) + 16]) << k;
        merge_release(ctx);
    }
}

// The lens map and the half planes lie each wholly in the block or in one host
// frame the merge is done reading (positions 2 .. n - 1), apart from each
// other; in a 512 x 1024 burst of 6 frames all of them fit in host frames.
TEST(MergeBuffer, LensAndHalfPlanesInFramesDoneWith) {
    struct place_case {
        int W, H, n;
        int in_host;  // regions expected in host frames
    } cases[] = {
        {512, 1024, 3, 2},  // position 2: the lens map and one half plane
        {512, 1024, 4, 5},
        {512, 1024, 6, 7},
        {256, 256, 6, 7},
        {64, 64, 8, 8},  // the lens map is larger than a frame
        {64, 64, 2, 0},  // no frame to lend
    };
    for (const place_case &c : cases) {
        mergetest::session s(c.W, c.H, c.n);
        merge_ctx *ctx = prepared(s);
        merge_params *p = &ctx->params;
        ASSERT_EQ(0, merge_get_buffer(ctx));
        merge_geometry g;
        merge_geometry_of(p, &g);
        struct region {
            const uint8_t *at;
            int64_t bytes;
        };
        std::vector<region> regions = {{p->lens_map, g.A}};
        for (int k = 0; k < c.n; ++k) regions.push_back({p->half_plane[k], g.A / 4});
        int in_host = 0;
        for (size_t i = 0; i < regions.size(); ++i) {
            const region &r = regions[i];
            bool inside = r.at >= p->unibuf && r.at + r.bytes <= p->unibuf + p->plan_total + 64;
            for (int k = 0; k < c.n; ++k) {
                const uint8_t *f = s.frame_at(k);
                if (r.at >= f && r.at + r.bytes <= f + g.F) {
                    ASSERT_GE(k, 2) << c.W << "x" << c.H << " n=" << c.n << " region " << i << " in position " << k;
                    inside = true;
                    ++in_host;
                }
            }
            ASSERT_TRUE(inside) << c.W << "x" << c.H << " n=" << c.n << " region " << i;
            for (size_t j = 0; j < i; ++j)
                ASSERT_TRUE(r.at + r.bytes <= regions[j].at || regions[j].at + regions[j].bytes <= r.at)
                    << c.W << "x" << c.H << " n=" << c.n << " regions " << j << " and " << i << " overlap";
        }
        EXPECT_EQ(c.in_host, in_host) << c.W << "x" << c.H << " n=" << c.n;
        merge_release(ctx);
    }
}

TEST(MergeBuffer, PaddedCopiesAreCompleteMirrors) {
    const int sizes[][2] = {{64, 64}, {66, 70}, {96, 130}, {130, 96}, {200, 66}};
    for (unsigned fail_mask : {0u, 0xEu}) {  // 4 merge workers, then 1
        for (const auto &sz : sizes) {
            const int W = sz[0], H = sz[1], b = 16, pw = W + 32, ph = H + 32;
            mergetest::session s(W, H, 5);
            pool_test_fail_threads(fail_mask);
            merge_ctx *ctx = prepared(s);
            pool_test_fail_threads(0);
            std::vector<std::vector<uint8_t>> src;
            for (int k = 0; k < 5; ++k) src.emplace_back(s.frame_at(k), s.frame_at(k) + size_t(W) * H * 3 / 2);
            ASSERT_EQ(0, merge_get_buffer(ctx));
            const size_t A = size_t(pw) * ph;
            for (int k = 0; k < 5; ++k) {
                const uint8_t *pl = ctx->params.frame_planes[k];
                const uint8_t *f = src[size_t(k)].data();
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x)
                        ASSERT_EQ(f[mirror_reference(y - b, H) * W + mirror_reference(x - b, W)],
                                  pl[size_t(y) * pw + x])
                            << W << "x" << H << " frame " << k << " luma (" << y << ", " << x << ")";
                const uint8_t *chroma = f + size_t(W) * H;
                for (int y = 0; y < ph / 2; ++y)
                    for (int x = 0; x < pw / 2; ++x) {
                        const size_t s_at =
                            size_t(mirror_reference(y - 8, H / 2)) * W + 2 * size_t(mirror_reference(x - 8, W / 2));
                        ASSERT_EQ(chroma[s_at + 1], pl[A + size_t(y) * (pw / 2) + x])
                            << W << "x" << H << " frame " << k << " U (" << y << ", " << x << ")";
                        ASSERT_EQ(chroma[s_at], pl[A + A / 4 + size_t(y) * (pw / 2) + x])
                            << W << "x" << H << " frame " << k << " V (" << y << ", " << x << ")";
                    }
            }
            merge_release(ctx);
        }
    }
}

TEST(MergeBuffer, BlockUnavailable) {
    mergetest::session s(96, 64, 3);
    merge_ctx *ctx = prepared(s);
    const size_t F = 96 * 64 * 3 / 2;
    std::vector<uint8_t> out_before(s.frame_at(1), s.frame_at(1) + F);
    log_capture_start();
    alloc_fail_from(1);
    const int rc = merge_get_buffer(ctx);
    alloc_fail_from(0);
    const auto lines = log_capture_stop();
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(log_captured(lines, "  unibuf malloc failed\n"));
    EXPECT_EQ(nullptr, ctx->params.unibuf);
    EXPECT_EQ(0, std::memcmp(out_before.data(), s.frame_at(1), F));
    merge_release(ctx);
}
