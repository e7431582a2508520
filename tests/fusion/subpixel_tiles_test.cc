// Candidate tiles at sub-pixel offsets: the resampling filter against its
// per-sample statement, what a filled tile holds, that the key reads only
// inside the padded planes (the sanitizer build checks the reads), and what
// a fused burst gains from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/handle.h"
#include "fusion/subpixel_tiles.h"
#include "merge/merge_ctx.h"
#include "platform/log.h"
#include "tests/common/burst_session.h"
#include "tests/common/open_log.h"
#include "tests/common/test_support.h"
#include "tests/fusion/fusion_fixture.h"

namespace {

inline int floor8(int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

// Output (y, x) of the resampling, stated per sample: six rows filtered along
// x and rounded to whole levels (floor((sum + 32) / 64)), those filtered down
// the column and rounded the same way, clamped to 0 .. 255.
// With rows and cols, reads outside the rows x cols plane at src take its
// nearest sample.
uint8_t resample_reference(const uint8_t *src, int stride, int y8, int x8, int y, int x, int rows = 0, int cols = 0) {
    const int by = floor8(y8), bx = floor8(x8);
    const int16_t *wy = subpixel_taps[y8 - 8 * by], *wx = subpixel_taps[x8 - 8 * bx];
    auto round64 = [](int v) { return v >= -32 ? (v + 32) / 64 : -((-v - 32 + 63) / 64); };
    auto clamp = [](int v, int n) { return n == 0 ? v : (v < 0 ? 0 : (v >= n ? n - 1 : v)); };
    int sum = 0;
    for (int i = 0; i < SUBPIXEL_TAPS; ++i) {
        int row = 0;
        const int sy = clamp(by + y - SUBPIXEL_TAPS_BEFORE + i, rows);
        for (int j = 0; j < SUBPIXEL_TAPS; ++j)
            row += wx[j] * src[std::ptrdiff_t(sy) * stride + clamp(bx + x - SUBPIXEL_TAPS_BEFORE + j, cols)];
        sum += wy[i] * round64(row);
    }
    const int v = round64(sum);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

TEST(SubpixelTaps, EachRowKeepsTheMeanAndMovesARampByItsFraction) {
    for (int f = 0; f < 8; ++f) {
        int sum = 0, moment = 0;
        for (int t = 0; t < SUBPIXEL_TAPS; ++t) {
            sum += subpixel_taps[f][t];
            moment += subpixel_taps[f][t] * (t - SUBPIXEL_TAPS_BEFORE);
            if (f > 0) {
                EXPECT_EQ(subpixel_taps[f][t], subpixel_taps[8 - f][SUBPIXEL_TAPS - 1 - t]) << f << " " << t;
            }
        }
        EXPECT_EQ(sum, 64) << f;
        EXPECT_EQ(moment, 8 * f) << f;
    }
    EXPECT_EQ(subpixel_taps[0][SUBPIXEL_TAPS_BEFORE], 64);
}

TEST(SubpixelResample, EqualsThePerSampleForm) {
    const int stride = 80, rows = 80;
    std::mt19937 rng(11);
    std::vector<uint8_t> src(size_t(stride) * rows);
    for (auto &v : src) v = uint8_t(rng());
    // Extremes as well: saturating sums at both ends.
    for (int i = 0; i < 400; ++i) src[size_t(rng()) % src.size()] = (i & 1) ? 255 : 0;
    const uint8_t *origin = src.data() + 6 * stride + 6;
    for (int side : {1, 5, 32, 64})
        for (int y8 : {-9, -8, -1, 0, 3, 4, 7, 8, 13})
            for (int x8 : {-10, -3, 0, 1, 2, 5, 6, 9, 15}) {
                std::vector<uint8_t> out(size_t(side) * 70, 0);
                subpixel_resample(origin, stride, y8, x8, side, out.data(), 70);
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        ASSERT_EQ(out[size_t(y) * 70 + x], resample_reference(origin, stride, y8, x8, y, x))
                            << "side " << side << " at " << y8 << "/8, " << x8 << "/8 sample " << y << "," << x;
            }
}

// Flat pictures come back exact at every offset; a ramp moves by the
// fraction, rounded to nearest.
// The passes built for each fraction (whole rows, whole columns, a copy)
// against the plain two-pass form: every fraction pair, negative and
// positive whole parts, every side the callers use and odd ones, random
// samples with runs of 0 and 255 (sums at both clamps), into a destination
// whose stride leaves bytes the filter must not touch.
TEST(SubpixelResample, EachFractionsPassesEqualThePlainForm) {
    const int stride = 83, rows = 84;
    std::mt19937 rng(29);
    std::vector<uint8_t> src(size_t(stride) * rows);
    for (auto &v : src) v = uint8_t(rng());
    for (int i = 0; i < 60; ++i) {
        const size_t at = size_t(rng()) % (src.size() - 8);
        for (int j = 0; j < 8; ++j) src[at + size_t(j)] = (i & 1) ? 255 : 0;
    }
    const uint8_t *origin = src.data() + 8 * stride + 8;
    const int dst_stride = 70;
    for (int side : {1, 3, 8, 17, 31, 32, 33, 63, 64})
        for (int y8 = -16; y8 < 16; ++y8)
            for (int x8 = -16; x8 < 16; ++x8) {
                std::vector<uint8_t> fast(size_t(side) * dst_stride, 0x5A), plain(fast);
                subpixel_resample(origin, stride, y8, x8, side, fast.data(), dst_stride);
                subpixel_resample_plain(origin, stride, y8, x8, side, plain.data(), dst_stride);
                ASSERT_EQ(fast, plain) << "side " << side << " at " << y8 << "/8, " << x8 << "/8";
            }
}

TEST(SubpixelResample, FlatStaysExactAndARampMovesByTheFraction) {
    const int stride = 40, side = 24;
    for (int level : {0, 1, 127, 128, 254, 255}) {
        std::vector<uint8_t> flat(size_t(stride) * stride, uint8_t(level)), out(size_t(side) * side);
        for (int f = 0; f < 64; ++f) {
            subpixel_resample(flat.data() + 4 * stride + 4, stride, f % 8, f / 8, side, out.data(), side);
            for (uint8_t v : out) ASSERT_EQ(v, level) << "level " << level << " offset " << f;
        }
    }
    // Ramps along one axis, the other axis at any offset.
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<uint8_t> ramp(size_t(stride) * stride), out(size_t(side) * side);
        for (int y = 0; y < stride; ++y)
            for (int x = 0; x < stride; ++x) ramp[size_t(y) * stride + x] = uint8_t(4 + 7 * (axis ? y : x));
        for (int ramp8 = 0; ramp8 < 8; ++ramp8)
            for (int other8 = 0; other8 < 16; ++other8) {
                const int y8 = axis ? 8 + ramp8 : other8, x8 = axis ? other8 : 8 + ramp8;
                subpixel_resample(ramp.data() + 4 * stride + 4, stride, y8, x8, side, out.data(), side);
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        // The ramp at 5 + (axis ? y : x) + ramp8 / 8 samples, in eighths.
                        const int at = 8 * (4 + (axis ? y : x)) + 8 + ramp8;
                        ASSERT_EQ(out[size_t(y) * side + x], 4 + 7 * at / 8 + ((7 * at) % 8 >= 4 ? 1 : 0))
                            << "axis " << axis << " " << ramp8 << " " << other8;
                    }
            }
    }
}

// Padded planes of a W x H picture, each in a buffer of its own exact size,
// so that the sanitizer sees any read past them.
struct padded_planes {
    int W, H, pw, ph, cs;
    std::vector<uint8_t> luma, chroma, half;
    padded_planes(int w, int h, uint32_t seed) : W(w), H(h), pw(w + 32), ph(h + 32), cs((w + 32) / 2) {
        std::mt19937 rng(seed);
        luma.resize(size_t(pw) * ph);
        chroma.resize(size_t(pw) * ph / 2);
        half.resize(size_t(pw) * ph / 4);
        for (auto *p : {&luma, &chroma, &half})
            for (auto &v : *p) v = uint8_t(rng());
    }
    void describe(merge_params *p) const {
        p->width = W;
        p->height = H;
        p->pw = pw;
        p->ph = ph;
        p->border = 16;
    }
};

// Whether a span of `side` samples from position p8 (eighths) with the
// filter's reach lies inside [0, n).
bool span_inside(int p8, int side, int n) {
    const int b = floor8(p8);
    return b - SUBPIXEL_TAPS_BEFORE >= 0 && b + side + SUBPIXEL_TAPS - SUBPIXEL_TAPS_BEFORE - 1 <= n;
}

// A filled candidate holds the frame's planes resampled at the luma offset,
// its half-resolution and chroma planes at half of it with the odd origin's
// half sample, near the planes' edges with their nearest samples where the
// filter reaches past them (reads the sanitizer checks stay inside); the fit
// check admits exactly the origins whose reads lie inside; frames have their
// own tiles.
TEST(SubpixelTiles, CandidateTilesHoldTheFramesPlanesAtTheOffset) {
    const int sizes[][2] = {{64, 64}, {96, 66}, {452, 70}};
    for (const auto &sz : sizes) {
        padded_planes f(sz[0], sz[1], uint32_t(sz[0] + 3 * sz[1]));
        std::unique_ptr<merge_params> p(new merge_params());
        f.describe(p.get());
        const uint8_t *halves[MERGE_MAX_FRAMES];
        for (int k = 0; k < MERGE_MAX_FRAMES; ++k) {
            p->frame_planes[k] = f.luma.data();
            p->chroma_planes[k] = f.chroma.data();
            halves[k] = f.half.data();
        }
        const size_t bytes = subpixel_tiles_band_bytes(f.pw);
        std::vector<uint8_t> scratch(bytes, 0);
        std::vector<int> owner(bytes, 0);
        const int ym = f.ph - 64, xm = f.pw - 64;
        for (int yk = -2; yk <= ym + 2; ++yk)
            for (int q = -2; q <= 2; ++q) {
                // Columns at both edges, next to them and in the middle, in turn.
                const int columns[] = {-1, 0, 1, 3, xm / 2, xm - 3, xm - 1, xm, xm + 1};
                const int xk = columns[unsigned(yk + 7 * q + 20) % 9], qx = ((yk + q) & 1) ? -q : q;
                const bool want = span_inside(8 * yk + 2 * q, 64, f.ph) && span_inside(8 * xk + 2 * qx, 64, f.pw) &&
                                  span_inside(4 * yk + q, 32, f.ph / 2) && span_inside(4 * xk + qx, 32, f.pw / 2);
                ASSERT_EQ(subpixel_tile_fits(p.get(), yk, xk, q, qx), want) << yk << " " << xk << " " << q;
                // Origins inside the padded frame are filled, near its edges too.
                if (yk < 0 || yk > ym || xk < 0 || xk > xm) continue;
                const int k = 1 + (yk & 7) % 7;
                const subpixel_candidate c = subpixel_tiles_fill(p.get(), halves, scratch.data(), k, yk, xk, q, qx);
                const std::string what = std::to_string(f.W) + "x" + std::to_string(f.H) + " origin " +
                                         std::to_string(yk) + "," + std::to_string(xk) + " q " + std::to_string(q);
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x)
                        ASSERT_EQ(c.y[size_t(y) * f.pw + x], resample_reference(f.luma.data(), f.pw, 8 * yk + 2 * q,
                                                                                8 * xk + 2 * qx, y, x, f.ph, f.pw))
                            << what << " luma " << y << "," << x;
                const uint8_t *U = f.chroma.data(), *V = U + f.chroma.size() / 2;
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x) {
                        const size_t i = size_t(y) * f.cs + x;
                        const int cy = 4 * yk + q, cx = 4 * xk + qx;
                        const int rows = f.ph / 2, cols = f.cs;
                        ASSERT_EQ(c.half[i], resample_reference(f.half.data(), f.cs, cy, cx, y, x, rows, cols)) << what;
                        ASSERT_EQ(c.u[i], resample_reference(U, f.cs, cy, cx, y, x, rows, cols)) << what;
                        ASSERT_EQ(c.v[i], resample_reference(V, f.cs, cy, cx, y, x, rows, cols)) << what;
                    }
            }
        // The tiles of the seven frames do not overlap.
        for (int k = 1; k < MERGE_MAX_FRAMES; ++k) {
            const subpixel_candidate c = subpixel_tiles_fill(p.get(), halves, scratch.data(), k, 8, 8, 1, 1);
            const uint8_t *tiles[] = {c.y, c.half, c.u, c.v};
            for (int t = 0; t < 4; ++t) {
                const int side = t == 0 ? 64 : 32, stride = t == 0 ? f.pw : f.cs;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        const std::ptrdiff_t i = tiles[t] - scratch.data() + std::ptrdiff_t(y) * stride + x;
                        ASSERT_GE(i, 0);
                        ASSERT_LT(size_t(i), bytes);
                        ASSERT_EQ(owner[size_t(i)], 0) << "width " << f.W << " frame " << k << " tile " << t;
                        owner[size_t(i)] = 4 * k + t;
                    }
            }
        }
    }
}

// The refinement's luma: the plane itself where one sample around the tile
// lies inside it, else a copy whose outside samples are the plane's nearest.
TEST(SubpixelTiles, LumaWindowHoldsTheTileAndOneSampleAround) {
    padded_planes f(64, 66, 5);
    std::unique_ptr<merge_params> p(new merge_params());
    f.describe(p.get());
    for (int k = 0; k < MERGE_MAX_FRAMES; ++k) p->frame_planes[k] = f.luma.data();
    const int ym = f.ph - 64, xm = f.pw - 64;
    auto clamp = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
    for (int yk : {0, 1, 2, ym - 1, ym})
        for (int xk : {0, 1, xm / 2, xm - 1, xm}) {
            std::vector<uint8_t> local(SUBPIXEL_LUMA_WINDOW, 0);
            int stride = 0;
            const uint8_t *w = subpixel_luma_window(p.get(), 3, yk, xk, local.data(), &stride);
            const bool direct = yk >= 1 && yk <= ym - 1 && xk >= 1 && xk <= xm - 1;
            EXPECT_EQ(w == f.luma.data() + (size_t(yk) * f.pw + xk), direct) << yk << " " << xk;
            for (int y = -1; y <= 64; ++y)
                for (int x = -1; x <= 64; ++x)
                    ASSERT_EQ(w[std::ptrdiff_t(y) * stride + x],
                              f.luma[size_t(clamp(yk + y, f.ph)) * f.pw + clamp(xk + x, f.pw)])
                        << yk << " " << xk << " at " << y << "," << x;
        }
}

using fusiontest::burst;

// A smooth NV21 scene seen from (dy, dx) (any real offset, in luma pixels),
// with Gaussian noise of sigma `noise` on every sample.
std::vector<uint8_t> smooth_view(int W, int H, double dy, double dx, double noise, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, noise);
    auto put = [&](double v) {
        v += noise > 0 ? g(rng) : 0.0;
        return uint8_t(std::lround(v < 0 ? 0 : (v > 255 ? 255 : v)));
    };
    std::vector<uint8_t> f(size_t(W) * H * 3 / 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double sy = y + dy, sx = x + dx;
            f[size_t(y) * W + x] = put(128 + 60 * std::sin(0.45 * sx + 0.2 * sy) + 40 * std::cos(0.37 * sy - 0.1 * sx));
        }
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W / 2; ++x) {
            // Chroma sample (y, x) sits at luma (2y + 1/2, 2x + 1/2).
            const double sy = 2 * y + 0.5 + dy, sx = 2 * x + 0.5 + dx;
            uint8_t *vu = f.data() + size_t(W) * H + size_t(y) * W + 2 * x;
            vu[0] = put(128 + 50 * std::sin(0.3 * sx - 0.15 * sy));
            vu[1] = put(128 + 50 * std::cos(0.25 * sy + 0.12 * sx));
        }
    return f;
}

// Frames of a smooth scene moved by fractions of a pixel (and whole pixels,
// which the vectors carry): with the key, the fused luma and chroma come
// closer to the clean reference than whole-pixel merging gets; each merge
// thread count gives the same bytes.
TEST(SubpixelBurst, FractionalMotionFusesCloserAndTheSameAtEveryThreadCount) {
    const int W = 192, H = 128, n = 6;
    const double shifts[][2] = {{0, 0}, {2.5, -1.25}, {-0.75, 0.5}, {1.25, 3.5}, {-2.5, -0.25}, {0.5, -2.75}};
    const std::vector<uint8_t> clean = smooth_view(W, H, 0, 0, 0, 0);
    for (int mode : {0, 1, 2}) {
        for (int nearest : {0, 1}) {
            double luma[2], chroma[2];
            for (int key : {0, 1}) {
                tuning_param t = fusiontest::bundled_tuning(2.0f);
                t.round_nearest_enable = uint8_t(nearest);
                t.subpixel_align_enable = uint8_t(key);
                std::vector<uint8_t> first;
                for (int threads : {4, 2, 1}) {
                    burst b(W, H, n, mode, t);
                    b.merge_threads = threads;
                    for (int k = 0; k < n; ++k) {
                        b.frames[size_t(k)] = smooth_view(W, H, shifts[k][0], shifts[k][1], 3.0, uint32_t(70 + k));
                        // The whole-pixel vector the matching would find: the
                        // reference's content lies at minus the shift, rounded.
                        if (k > 0) b.shift(k, -int(std::lround(shifts[k][0])), -int(std::lround(shifts[k][1])));
                    }
                    b.run();
                    if (threads == 4) {
                        first = b.out;
                        luma[key] = fusiontest::psnr(b.out.data(), clean.data(), size_t(W) * H);
                        chroma[key] = fusiontest::psnr(b.out.data() + W * H, clean.data() + W * H, size_t(W) * H / 2);
                    } else {
                        ASSERT_EQ(b.out, first) << "mode " << mode << " nearest " << nearest << " key " << key
                                                << " threads " << threads;
                    }
                }
            }
            const std::string what = "mode " + std::to_string(mode) + " nearest " + std::to_string(nearest);
            EXPECT_GT(luma[1], luma[0] + 0.5) << what;
            EXPECT_GT(chroma[1], chroma[0] + 0.5) << what;
        }
    }
}

// Candidates at the picture's border and reaching outside it (outside
// matching on, vectors past the reach, the smallest pictures): the key reads
// only inside its buffers; where every candidate lies outside, the bytes are
// those without the key, and where they lie inside next to its edges, the
// key moves them.
TEST(SubpixelBurst, OutsideCandidatesStayWholePixelAndBorderOnesMove) {
    const int sizes[][3] = {{64, 64, 3}, {96, 64, 4}, {66, 64, 6}, {130, 66, 3}, {96, 130, 7}, {160, 128, 4}};
    for (const auto &s : sizes) {
        const int W = s[0], H = s[1], n = s[2];
        for (int mode : {0, 1, 2}) {
            for (int pattern : {0, 1}) {
                std::vector<uint8_t> result[2];
                for (int key : {0, 1}) {
                    tuning_param t = fusiontest::bundled_tuning();
                    t.outside_match_enable = 1;
                    t.subpixel_align_enable = uint8_t(key);
                    burst b(W, H, n, mode, t);
                    for (int k = 0; k < n; ++k)
                        b.frames[size_t(k)] = smooth_view(W, H, 0.3 * k, -0.4 * k, 2.0, uint32_t(90 + k));
                    ASSERT_EQ(b.h->outside_reach, 21);
                    const int R = b.h->T_row_max, C = b.h->T_col_max;
                    for (int k = 1; k < n; ++k)
                        for (int r = 0; r < R; ++r)
                            for (int c = 0; c < C; ++c) {
                                // Pattern 0: every tile's candidate out past the
                                // edge it is nearest, beyond the reach (the merge
                                // reads it at the reach); pattern 1: the whole part of the true
                                // motion, so that inner tiles are resampled next to
                                // border ones.
                                const int sy = r * 2 < R ? -1 : 1, sx = c * 2 < C ? -1 : 1;
                                const int dy = pattern == 0 ? sy * (50 + 9 * (r % 2)) : -int(std::lround(0.3 * k));
                                const int dx = pattern == 0 ? sx * (50 + 9 * (c % 2)) : int(std::lround(0.4 * k));
                                b.h->tile_buf_a[k - 1][r * C + c] = int16_t(dy);
                                b.h->tile_buf_b[k - 1][r * C + c] = int16_t(dx);
                            }
                    b.run();
                    result[key] = b.out;
                }
                if (pattern == 0)
                    EXPECT_EQ(result[0], result[1]) << W << "x" << H << " mode " << mode;
                else
                    EXPECT_NE(result[0], result[1]) << W << "x" << H << " mode " << mode;
            }
        }
    }
}

// Bursts under the bundled tuning with the key on (modes 0 to 2, outside
// matching on and off, rounding to nearest, sizes that leave partial tiles,
// noisy views moved by fractions, vectors off by a pixel here and there) keep
// the bytes recorded from the straightforward form of the refinement and the
// resampling, at 1, 2 and 4 threads: a faster form must not move one sample.
uint64_t fnv1a(const std::vector<uint8_t> &v) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST(SubpixelBurst, BundledTuningKeepsTheRecordedBytes) {
    struct bytes_case {
        int W, H, n, mode, outside, nearest;
        uint64_t digest;
    };
    const bytes_case cases[] = {
        {192, 128, 6, 0, 0, 0, 0x28745ae9ff4d7e17ull}, {194, 130, 5, 1, 1, 0, 0xbf09064fe468be8eull},
        {130, 98, 4, 2, 1, 1, 0x02e592e71c6c3f76ull},  {258, 194, 7, 0, 1, 1, 0xd2730be9a0179621ull},
        {98, 66, 3, 1, 0, 1, 0x3f948bf31cce85b0ull},   {322, 162, 8, 2, 0, 0, 0x7b6e3c7b9f94ebfaull},
    };
    for (const bytes_case &c : cases) {
        tuning_param t = fusiontest::bundled_tuning(2.0f);
        // The digests were recorded with the half-size planes prefiltered; the
        // bundled level may be refitted, the recorded bursts stay as they were.
        t.merge_prefilter = 1;
        // The same for the full-resolution agreement test: off when recorded.
        t.merge_detail_weight = 0.0f;
        t.merge_detail_floor = 0.0f;
        t.outside_match_enable = uint8_t(c.outside);
        t.round_nearest_enable = uint8_t(c.nearest);
        // Threads 0: the key off, whose bytes must differ (the key moves tiles).
        for (int threads : {4, 2, 1, 0}) {
            t.subpixel_align_enable = uint8_t(threads != 0);
            burst b(c.W, c.H, c.n, c.mode, t);
            b.merge_threads = threads ? threads : 4;
            std::mt19937 rng(uint32_t(c.W * 7 + c.mode));
            std::uniform_real_distribution<double> frac(-3.0, 3.0);
            for (int k = 0; k < c.n; ++k) {
                const double dy = k ? frac(rng) : 0.0, dx = k ? frac(rng) : 0.0;
                b.frames[size_t(k)] = smooth_view(c.W, c.H, dy, dx, 4.0, uint32_t(300 + k));
                if (k > 0) b.shift(k, -int(std::lround(dy)), -int(std::lround(dx)));
            }
            // A few tiles' vectors a pixel off, so that the refinement meets
            // costs that do not curve and offsets at the clamp.
            const int R = b.h->T_row_max, C = b.h->T_col_max;
            for (int k = 1; k < c.n; ++k)
                for (int i = 0; i < R * C; i += 3) b.h->tile_buf_b[k - 1][i] = int16_t(b.h->tile_buf_b[k - 1][i] + 1);
            b.run();
            const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H) + " mode " +
                                     std::to_string(c.mode) + " threads " + std::to_string(threads);
            if (threads == 0)
                EXPECT_NE(fnv1a(b.out), c.digest) << what;
            else
                EXPECT_EQ(fnv1a(b.out), c.digest) << what << ": 0x" << std::hex << fnv1a(b.out);
        }
    }
}

// The session set-up names the key in a debug line when it is on.
TEST(SubpixelKey, OnIsLogged) {
    testsupport::temp_dir dir;
    for (const char *value : {"0", "1"}) {
        const std::string path =
            testsupport::write_one_level_tuning(dir, std::string("k") + value + ".xml",
                                                {{"subpixel_align_enable", value}});
        testsupport::session s;
        const std::vector<log_record> lines = testsupport::open_logged(s, path);
        ASSERT_TRUE(s.handle);
        EXPECT_EQ(testsupport::has_debug_line(lines, "subpixel_align_enable = 1: "), value[0] == '1') << value;
        EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->subpixel_align, value[0] == '1' ? 1 : 0) << value;
    }
}

}  // namespace
