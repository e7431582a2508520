// The per-run block: plan, zeroing, untouched host frames and the padded copies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "merge/fusion_driver.h"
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
        int64_t last_entry;  // size of the plan's last entry
    } cases[] = {
        // 2 whole planes and 4 padded chroma planes (positions 2 .. 5 are
        // padded over their own luma), 15 per-tile tables, 5 band rings, 28
        // tile planes, scratch, origins, the lens map's quarter and the 2 half
        // planes the host frames have no room left for.
        {4000, 3000, 6, 59, 75949056, 4032 * 3032 / 4},
        // 4 planes (a padded luma is larger than a frame), 9 per-tile tables,
        // 5 band rings, 28 tile planes, scratch and origins; the lens map's
        // quarter and the half planes in host frames.
        {96, 130, 4, 48, 546656, 4 * (5 + 3)},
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
        EXPECT_EQ(c.last_entry, p->plan[p->plan_count - 1].size);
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

// Setting up writes no host frame but the luma of the frames padded in place
// (positions 2 .. n - 1 whose padded luma fits their buffer): those hold
// their padded luma, the rest of each frame is left as it was (the lens map
// and half planes that lie in host frames are filled later).
TEST(MergeBuffer, HostFramesKeepTheirPixels) {
    struct frames_case {
        int W, H, n;
        int in_place;  // frames padded over their own luma
    } cases[] = {
        {512, 1024, 3, 1}, {512, 1024, 4, 2}, {512, 1024, 6, 4}, {256, 256, 6, 4},
        {128, 160, 5, 3},  // the padded luma is exactly a frame
        {64, 64, 8, 0},    // the padded luma is larger than a frame
        {142, 142, 4, 0},  {144, 144, 4, 2},
    };
    for (const frames_case &c : cases) {
        mergetest::session s(c.W, c.H, c.n);
        const size_t F = size_t(c.W) * c.H * 3 / 2;
        const size_t A = size_t(c.W + 32) * (c.H + 32);
        std::vector<std::vector<uint8_t>> before;
        for (int k = 0; k < c.n; ++k) before.emplace_back(s.frame_at(k), s.frame_at(k) + F);
        merge_ctx *ctx = prepared(s);
        merge_params *p = &ctx->params;
        std::memset(s.h->merge_buf + 3 * A, 0x5C, 64);
        ASSERT_EQ(0, merge_get_buffer(ctx));
        int in_place = 0;
        for (int k = 0; k < c.n; ++k) {
            const bool own = p->luma_in_place[k] != 0;
            ASSERT_TRUE(!own || k >= 2) << "position " << k;
            ASSERT_EQ(own, p->frame_planes[k] == s.frame_at(k)) << "position " << k;
            in_place += own;
            const size_t kept_from = own ? A : 0;
            ASSERT_EQ(0, std::memcmp(s.frame_at(k) + kept_from, before[size_t(k)].data() + kept_from, F - kept_from))
                << c.W << "x" << c.H << " position " << k << " changed";
        }
        EXPECT_EQ(c.in_place, in_place) << c.W << "x" << c.H << " n=" << c.n;
        EXPECT_EQ(s.h->merge_buf, p->frame_planes[0]) << "the reference's padded luma is in the session's buffer";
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
        for (int k = 0; k < c.n; ++k) {
            // A block entry starts on a 64-byte boundary: the whole padded
            // plane, or the chroma of a frame padded in place.
            const bool luma_apart = p->luma_in_place[k] || (k == 0 && p->ref_luma_in_session);
            const uint8_t *entry = luma_apart ? p->chroma_planes[k] : p->frame_planes[k];
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(entry) % 64) << k;
        }
        for (int k = 0; k < c.n; ++k)
            ASSERT_EQ(before[size_t(k)][0], p->frame_planes[k][16 * (c.W + 32) + 16]) << k;
        merge_release(ctx);
    }
}

// Every region the merge reads after the padding (padded luma and chroma of
// each frame, the lens map, the half planes) lies wholly in the block or in
// one host frame the merge is done reading (positions 2 .. n - 1; a padded
// luma only in its own frame), apart from every other region.
TEST(MergeBuffer, RegionsInFramesDoneWith) {
    struct place_case {
        int W, H, n;
        int in_host;  // regions expected in host frames
    } cases[] = {
        {512, 1024, 3, 2},  // position 2: its own luma and one half plane
        {512, 1024, 4, 4},
        {512, 1024, 6, 8},
        {256, 256, 6, 4},   // no room next to a padded luma for a half plane
        {128, 160, 4, 2},   // the padded luma fills the frame
        {64, 64, 8, 9},     // luma larger than a frame: the lens map's quarter and the half planes
        {64, 64, 2, 0},     // no frame to lend
        {4000, 64, 5, 6},   // a wide strip: the luma does not fit, the lens quarter and half planes do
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
            int own;  // the only host frame it may lie in, or -1 for any
        };
        std::vector<region> regions = {{p->lens_map, lens_map_bytes(g.pw, g.ph), -1}};
        for (int k = 0; k < c.n; ++k) {
            regions.push_back({p->half_plane[k], g.A / 4, -1});
            regions.push_back({p->frame_planes[k], g.A, k});
            regions.push_back({p->chroma_planes[k], g.A / 2, -2});
        }
        int in_host = 0;
        for (size_t i = 0; i < regions.size(); ++i) {
            const region &r = regions[i];
            bool inside = r.at >= p->unibuf && r.at + r.bytes <= p->unibuf + p->plan_total + 64;
            // The reference's padded luma may take the session's merge buffer
            // up to the count maps, and nothing else may.
            if (r.at >= p->merge_buf && r.at < p->max_map) {
                ASSERT_TRUE(r.own == 0 && r.at == p->merge_buf && r.at + r.bytes == p->max_map)
                    << c.W << "x" << c.H << " n=" << c.n << " region " << i << " in the merge buffer";
                inside = true;
            }
            for (int k = 0; k < c.n; ++k) {
                const uint8_t *f = s.frame_at(k);
                if (r.at >= f && r.at + r.bytes <= f + g.F) {
                    ASSERT_GE(k, 2) << c.W << "x" << c.H << " n=" << c.n << " region " << i << " in position " << k;
                    ASSERT_TRUE(r.own == -1 || r.own == k)
                        << c.W << "x" << c.H << " n=" << c.n << " region " << i << " in position " << k;
                    if (r.own == k) {
                        ASSERT_EQ(f, r.at) << c.W << "x" << c.H << " n=" << c.n << " region " << i;
                    }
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

// The plan alone over every burst length and sizes from the smallest to the
// largest: a padded luma lies over its own frame exactly where it fits, host
// regions stay inside their frame and apart, and the block holds the rest.
TEST(MergePlan, HostPlacesFitForEveryLengthAndSize) {
    const int sides[] = {64, 66, 98, 128, 142, 144, 160, 190, 258, 640, 1080, 3000, 4000, 9000};
    for (int W : sides)
        for (int H : sides)
            for (int n = 2; n <= MERGE_MAX_FRAMES; ++n) {
                std::unique_ptr<merge_params> p(new merge_params());
                p->width = W;
                p->height = H;
                p->fuse_count = n;
                p->border = 16;
                p->tile_step = 32;
                p->T_row_max = (H + 31) >> 5;
                p->T_col_max = (W + 31) >> 5;
                const int64_t total = merge_plan(p.get());
                merge_geometry g;
                merge_geometry_of(p.get(), &g);
                const std::string at = std::to_string(W) + "x" + std::to_string(H) + " n=" + std::to_string(n);
                ASSERT_GT(total, 0) << at;
                // Bytes used in each host frame, as [offset, end) spans.
                std::vector<std::vector<std::pair<int64_t, int64_t>>> spans(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) {
                    const bool fits = k >= 2 && g.A <= g.F;
                    ASSERT_EQ(fits, p->luma_in_place[k] != 0) << at << " position " << k;
                    ASSERT_EQ(fits ? g.A / 2 : 3 * g.A / 2, p->plan[k].size) << at << " position " << k;
                    if (fits) spans[size_t(k)].push_back({0, g.A});
                }
                std::vector<std::pair<merge_host_place, int64_t>> places = {{p->lens_place, lens_map_bytes(g.pw, g.ph)}};
                for (int k = 0; k < n; ++k) places.push_back({p->half_place[k], g.A / 4});
                for (const auto &pl : places) {
                    if (pl.first.position < 0) {
                        ASSERT_GE(pl.first.offset, 0) << at;
                        ASSERT_LT(pl.first.offset, p->plan_count) << at;
                        ASSERT_EQ(pl.second, p->plan[pl.first.offset].size) << at;
                        continue;
                    }
                    ASSERT_GE(pl.first.position, 2) << at;
                    ASSERT_LT(pl.first.position, n) << at;
                    ASSERT_EQ(0, pl.first.offset % 64) << at;
                    ASSERT_LE(pl.first.offset + pl.second, g.F) << at;
                    spans[size_t(pl.first.position)].push_back({pl.first.offset, pl.first.offset + pl.second});
                }
                for (const auto &frame : spans)
                    for (size_t i = 0; i < frame.size(); ++i)
                        for (size_t j = 0; j < i; ++j)
                            ASSERT_TRUE(frame[i].second <= frame[j].first || frame[j].second <= frame[i].first) << at;
                EXPECT_EQ(int64_t(p->plan[p->plan_count - 1].offset) + p->plan[p->plan_count - 1].size, total) << at;
            }
}

TEST(MergeBuffer, PaddedCopiesAreCompleteMirrors) {
    // The last four are padded over their own luma at positions 2 .. 4.
    const int sizes[][2] = {{64, 64}, {66, 70}, {96, 130}, {130, 96}, {200, 66}, {128, 160}, {144, 144}, {452, 98}, {258, 130}};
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
                const uint8_t *cpl = ctx->params.chroma_planes[k];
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
                        ASSERT_EQ(chroma[s_at + 1], cpl[size_t(y) * (pw / 2) + x])
                            << W << "x" << H << " frame " << k << " U (" << y << ", " << x << ")";
                        ASSERT_EQ(chroma[s_at], cpl[A / 4 + size_t(y) * (pw / 2) + x])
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
