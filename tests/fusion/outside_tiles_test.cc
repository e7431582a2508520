// Candidate tiles of the outside matching: what a tile whose origin lies
// outside the padded frames holds, and that every reader of such vectors
// stays inside its buffers (the sanitizer build checks the reads) at the
// smallest pictures with vectors at and beyond the reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fusion/outside_tiles.h"
#include "merge/merge_ctx.h"
#include "tests/common/test_support.h"
#include "tests/fusion/fusion_fixture.h"

namespace {

using testsupport::mirror_reference;

inline int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// A W x H picture with random luma, chroma planes and a half-resolution
// plane, each padded by the mirrored border the merge's copies hold.
struct padded_frame {
    int W, H, pw, ph, cs;
    std::vector<uint8_t> luma, u, v, half;  // the inner pictures
    std::vector<uint8_t> planes;            // padded luma, then U, then V
    std::vector<uint8_t> half_plane;        // bordered half-resolution plane

    padded_frame(int w, int h, uint32_t seed) : W(w), H(h), pw(w + 32), ph(h + 32), cs((w + 32) / 2) {
        std::mt19937 rng(seed);
        auto fill = [&](std::vector<uint8_t> &p, size_t n) {
            p.resize(n);
            for (auto &x : p) x = uint8_t(rng());
        };
        fill(luma, size_t(W) * H);
        fill(u, size_t(W / 2) * (H / 2));
        fill(v, size_t(W / 2) * (H / 2));
        fill(half, size_t(W / 2) * (H / 2));
        const size_t A = size_t(pw) * ph;
        planes.assign(A + A / 2, 0);
        half_plane.assign(A / 4, 0);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) planes[size_t(y) * pw + x] = at(luma, W, H, y - 16, x - 16);
        for (int y = 0; y < ph / 2; ++y)
            for (int x = 0; x < cs; ++x) {
                planes[A + size_t(y) * cs + x] = at(u, W / 2, H / 2, y - 8, x - 8);
                planes[A + A / 4 + size_t(y) * cs + x] = at(v, W / 2, H / 2, y - 8, x - 8);
                half_plane[size_t(y) * cs + x] = at(half, W / 2, H / 2, y - 8, x - 8);
            }
    }
    // Sample (y, x) of the inner picture p, any coordinate, mirrored.
    static uint8_t at(const std::vector<uint8_t> &p, int w, int h, int y, int x) {
        return p[size_t(mirror_reference(y, h)) * w + mirror_reference(x, w)];
    }
    void describe(merge_params *p) const {
        p->width = W;
        p->height = H;
        p->pw = pw;
        p->ph = ph;
        p->border = 16;
        p->small_w = W / 2;
        p->small_h = H / 2;
        p->small_stride = cs;
        p->small_rows = ph / 2;
        p->small_pad_y = p->small_pad_x = 8;
    }
};

struct origin_case {
    int yk, xk;  // padded luma origin of the candidate tile
};

inline int clamp_to(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Each candidate tile (luma and half resolution) holds the frame's samples
// where they lie inside its picture and the reference tile's samples
// elsewhere, whether the origin lies outside the padded frame (by up to the
// reach, odd or even) or inside it.
TEST(OutsideTiles, CandidateTilesHoldTheFrameInsideItsPictureAndTheReferenceElsewhere) {
    const int sizes[][2] = {{64, 64}, {96, 64}, {130, 66}};
    for (const auto &sz : sizes) {
        const int W = sz[0], H = sz[1];
        const int ym = H - 32, xm = W - 32, m = 21;
        const origin_case origins[] = {{-m, -m},     {-m, xm + m}, {ym + m, -m}, {ym + m, xm + m}, {-1, 0},
                                       {0, -3},      {-7, 5},      {ym + 1, 3},  {4, xm + 2},      {0, 0},
                                       {ym, xm},     {3, 7}};
        padded_frame ref(W, H, uint32_t(W * 5 + H)), f(W, H, uint32_t(W * 7 + H));
        std::unique_ptr<merge_params> p(new merge_params());
        f.describe(p.get());
        p->frame_planes[0] = ref.planes.data();
        for (int k = 1; k < MERGE_MAX_FRAMES; ++k) p->frame_planes[k] = f.planes.data();
        const uint8_t *halves[MERGE_MAX_FRAMES];
        halves[0] = ref.half_plane.data();
        for (int k = 1; k < MERGE_MAX_FRAMES; ++k) halves[k] = f.half_plane.data();
        std::vector<uint8_t> scratch(outside_tiles_band_bytes(f.pw), 0);
        const int Wc = W / 2, Hc = H / 2;
        for (int k : {1, 7}) {
            for (const origin_case &o : origins) {
                // A reference tile the candidate could belong to.
                const int y0 = clamp_to(o.yk, 0, ym), x0 = clamp_to(o.xk, 0, xm);
                const std::string what = std::to_string(W) + "x" + std::to_string(H) + " frame " +
                                         std::to_string(k) + " origin (" + std::to_string(o.yk) + ", " +
                                         std::to_string(o.xk) + ")";
                const outside_candidate c =
                    outside_tiles_fill(p.get(), halves, scratch.data(), k, y0, x0, o.yk, o.xk);
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x) {
                        const int py = o.yk + y - 16, px = o.xk + x - 16;
                        const bool inside = py >= 0 && py < H && px >= 0 && px < W;
                        const uint8_t want = inside ? f.luma[size_t(py) * W + px]
                                                    : padded_frame::at(ref.luma, W, H, y0 + y - 16, x0 + x - 16);
                        ASSERT_EQ(c.y[size_t(y) * f.pw + x], want) << what << " luma " << y << "," << x;
                    }
                const int cy = floor_half(o.yk), cx = floor_half(o.xk);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x) {
                        const int sy = cy + y - 8, sx = cx + x - 8;
                        const bool inside = sy >= 0 && sy < Hc && sx >= 0 && sx < Wc;
                        const uint8_t want = inside ? f.half[size_t(sy) * Wc + sx]
                                                    : padded_frame::at(ref.half, Wc, Hc, y0 / 2 + y - 8, x0 / 2 + x - 8);
                        ASSERT_EQ(c.half[size_t(y) * f.cs + x], want)
                            << what << " half " << std::to_string(y) << "," << std::to_string(x);
                    }
            }
        }
    }
}

// The tiles of different frames of one band do not overlap, at every width.
TEST(OutsideTiles, FramesHaveTheirOwnTiles) {
    for (int W : {64, 66, 96, 160, 452, 4000}) {
        const int H = 64;
        padded_frame f(W, H, 3);
        std::unique_ptr<merge_params> p(new merge_params());
        f.describe(p.get());
        for (int k = 0; k < MERGE_MAX_FRAMES; ++k) p->frame_planes[k] = f.planes.data();
        const uint8_t *halves[MERGE_MAX_FRAMES];
        for (int k = 0; k < MERGE_MAX_FRAMES; ++k) halves[k] = f.half_plane.data();
        const size_t bytes = outside_tiles_band_bytes(f.pw);
        std::vector<uint8_t> scratch(bytes, 0);
        std::vector<int> owner(bytes, 0);
        auto claim = [&](const uint8_t *t, int stride, int rows, int side, int id) {
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < side; ++x) {
                    const std::ptrdiff_t i = t - scratch.data() + std::ptrdiff_t(y) * stride + x;
                    ASSERT_GE(i, 0);
                    ASSERT_LT(size_t(i), bytes);
                    ASSERT_EQ(owner[size_t(i)], 0) << "width " << W << " tile " << id;
                    owner[size_t(i)] = id;
                }
        };
        for (int k = 1; k < MERGE_MAX_FRAMES; ++k) {
            const outside_candidate c = outside_tiles_fill(p.get(), halves, scratch.data(), k, 0, 0, -5, -5);
            claim(c.y, f.pw, 64, 64, 2 * k);
            claim(c.half, f.cs, 32, 32, 2 * k + 1);
        }
    }
}

using fusiontest::burst;

struct burst_case {
    int W, H, n;
};

// Vectors at the reach outside the picture on every side, and far beyond it:
// a fused burst reads only inside its buffers (the sanitizer build checks),
// and a vector beyond the reach fuses as one at the reach.
TEST(OutsideTiles, VectorsBeyondTheReachFuseAsAtTheReach) {
    const burst_case cases[] = {{64, 64, 3}, {64, 96, 8}, {96, 64, 4}, {66, 64, 6}, {130, 66, 3}, {96, 130, 7}};
    for (const burst_case &s : cases) {
        for (int mode : {0, 1, 2}) {
            for (int nearest : {0, 1}) {
                tuning_param t = fusiontest::bundled_tuning();
                t.outside_match_enable = 1;
                t.round_nearest_enable = uint8_t(nearest);
                t.mv_t0 = t.mv_t1 = t.mv_t2 = t.mv_t3 = 1000;  // noise bytes independent of the vectors
                std::vector<uint8_t> result[2];
                for (int v = 0; v < 2; ++v) {
                    burst b(s.W, s.H, s.n, mode, t);
                    ASSERT_EQ(b.h->outside_reach, 21);
                    const int reach = b.h->outside_reach + (v == 1 ? 30 : 0);
                    for (int k = 0; k < s.n; ++k)
                        b.frames[size_t(k)] = testsupport::make_frame(s.W, s.H, uint32_t(40 + k), 0, 0, 9.0f);
                    const int R = b.h->T_row_max, C = b.h->T_col_max;
                    for (int k = 1; k < s.n; ++k)
                        for (int r = 0; r < R; ++r)
                            for (int c = 0; c < C; ++c) {
                                // Up and left at the first row and column, down and
                                // right at the last (the reach is odd: the chroma
                                // halving toward minus infinity is read), a few
                                // pixels either way between frames elsewhere.
                                const int sign = (k & 1) ? 1 : -1;
                                int16_t dy = int16_t(r == 0 ? -reach : (r == R - 1 ? reach : sign * 7));
                                int16_t dx = int16_t(c == 0 ? -reach : (c == C - 1 ? reach : -sign * 5));
                                b.h->tile_buf_a[k - 1][r * C + c] = dy;
                                b.h->tile_buf_b[k - 1][r * C + c] = dx;
                            }
                    b.run();
                    result[v] = b.out;
                }
                ASSERT_EQ(result[0], result[1]) << s.W << "x" << s.H << " n=" << s.n << " mode=" << mode
                                                << " nearest=" << nearest;
            }
        }
    }
}

}  // namespace

// A candidate that reaches outside its frame lends its luma, never its
// chroma: with every tile's vectors reaching outside (at 2 x 2 tiles every
// tile is a border tile), frames of the reference's luma and the opposite
// chroma leave the reference's chroma as it was and still merge the luma.
TEST(OutsideTiles, CandidatesReachingOutsideKeepTheReferenceChroma) {
    for (int mode : {0, 1, 2}) {
        for (int nearest : {0, 1}) {
            tuning_param t = fusiontest::bundled_tuning(8.0f);
            t.outside_match_enable = 1;
            t.round_nearest_enable = uint8_t(nearest);
            for (int inside : {0, 1}) {
                burst b(64, 64, 3, mode, t);
                const std::vector<uint8_t> ref = testsupport::make_frame(64, 64, 51, 0, 0, 6.0f);
                for (int k = 0; k < 3; ++k) {
                    std::vector<uint8_t> f = ref;
                    if (k > 0) {
                        // The same scene with fresh noise, and the opposite chroma.
                        f = testsupport::make_frame(64, 64, uint32_t(60 + k), 0, 0, 6.0f);
                        for (size_t i = 64 * 64; i < f.size(); ++i) f[i] = uint8_t(255 - ref[i]);
                    }
                    b.frames[size_t(k)] = f;
                }
                // Up and left at the first row and column, down and right at
                // the last: every candidate lies outside; or no motion at all.
                for (int k = 1; k < 3; ++k)
                    for (int r = 0; r < 2; ++r)
                        for (int c = 0; c < 2; ++c) {
                            b.h->tile_buf_a[k - 1][r * 2 + c] = int16_t(inside ? 0 : (r == 0 ? -3 : 3));
                            b.h->tile_buf_b[k - 1][r * 2 + c] = int16_t(inside ? 0 : (c == 0 ? -3 : 3));
                        }
                b.run();
                const std::string what = "mode " + std::to_string(mode) + " nearest " + std::to_string(nearest);
                if (inside) {
                    // Inside the frame the opposite chroma is merged: the test can see it.
                    EXPECT_GT(fusiontest::max_abs_diff(b.out.data() + 64 * 64, ref.data() + 64 * 64, 64 * 32), 1)
                        << what;
                } else {
                    EXPECT_LE(fusiontest::max_abs_diff(b.out.data() + 64 * 64, ref.data() + 64 * 64, 64 * 32), 1)
                        << what;
                    // The luma is merged: fresh noise makes it differ from the reference.
                    EXPECT_GT(fusiontest::max_abs_diff(b.out.data(), ref.data(), 64 * 64), 1) << what;
                }
            }
        }
    }
}
