// The multi-scale denoise against a plain whole-plane pyramid: every level,
// level 0 included, stored whole; reductions, expansions, Laplacians and the
// rebuild written from the single-pixel rules; the same range filter on the
// two coarsest levels. The library never stores level 0 and streams its
// passes over bands of rows, so this holds the two data flows to the same bytes.
#include <memory>
#include <utility>

#include "api/handle.h"
#include "platform/kernel_set.h"
#include "platform/pixel.h"
#include "post/post_pixels.h"
#include "post/post_pixels_nearest.h"
#include "post/pyramid_denoise.h"
#include "tests/post/post_test_util.h"

namespace {

// One level: w x h values with a 2-sample border on every side (the layout
// pyramid_range_filter works on).
struct level {
    int w = 0, h = 0;
    std::vector<int16_t> v;
    level(int ww, int hh) : w(ww), h(hh), v(size_t(ww + 4) * size_t(hh + 4), 0) {}
    int16_t &at(int x, int y) { return v[size_t(y + 2) * size_t(w + 4) + size_t(x + 2)]; }
    int16_t get(int x, int y) const { return v[size_t(y + 2) * size_t(w + 4) + size_t(x + 2)]; }
    // Row y with its repeated-edge border columns, as the horizontal passes read it.
    std::vector<int16_t> bordered_row(int y) const {
        std::vector<int16_t> r(size_t(w) + 4);
        for (int x = -2; x < w + 2; ++x) r[size_t(x + 2)] = get(repeat_index(x, w), y);
        return r;
    }
};

level reduce(const level &g) {
    const int wo = (g.w + 1) / 2, ho = (g.h + 1) / 2;
    std::vector<std::vector<int16_t>> rows(size_t(g.h));
    for (int y = 0; y < g.h; ++y) {
        const std::vector<int16_t> b = g.bordered_row(y);
        rows[size_t(y)].resize(size_t(wo));
        for (int x = 0; x < wo; ++x) rows[size_t(y)][size_t(x)] = postpx::reduce_h_at(b.data() + 2, x);
    }
    level out(wo, ho);
    for (int y = 0; y < ho; ++y)
        for (int x = 0; x < wo; ++x) {
            int s[5];
            for (int i = 0; i < 5; ++i) s[i] = rows[size_t(repeat_index(2 * y - 2 + i, g.h))][size_t(x)];
            out.at(x, y) = postpx::reduce5(s[0], s[1], s[2], s[3], s[4]);
        }
    return out;
}

// c expanded to wf x hf; exact: 64 times the value, without rounding.
std::vector<int16_t> expand(const level &c, int wf, int hf, bool exact) {
    std::vector<std::vector<int16_t>> rows(size_t(c.h));
    for (int y = 0; y < c.h; ++y) {
        const std::vector<int16_t> b = c.bordered_row(y);
        rows[size_t(y)].resize(size_t(wf));
        for (int o = 0; o < wf; ++o)
            rows[size_t(y)][size_t(o)] = exact ? postpx::expand_h_x8_at(b.data() + 2, o) : postpx::expand_h_at(b.data() + 2, o);
    }
    std::vector<int16_t> e(size_t(wf) * size_t(hf));
    for (int y = 0; y < hf; ++y) {
        const int i = y >> 1;
        const auto &a = rows[size_t(repeat_index(i - 1, c.h))], &b = rows[size_t(repeat_index(i, c.h))],
                   &d = rows[size_t(repeat_index(i + 1, c.h))];
        for (int x = 0; x < wf; ++x) {
            int16_t v;
            if (exact)
                v = (y & 1) ? postpx::expand_odd_x8(b[size_t(x)], d[size_t(x)])
                            : postpx::expand_even_x8(a[size_t(x)], b[size_t(x)], d[size_t(x)]);
            else
                v = (y & 1) ? postpx::expand_odd(b[size_t(x)], d[size_t(x)])
                            : postpx::expand_even(a[size_t(x)], b[size_t(x)], d[size_t(x)]);
            e[size_t(y) * size_t(wf) + size_t(x)] = v;
        }
    }
    return e;
}

std::vector<uint8_t> reference_denoise(pool_t *pool, const std::vector<uint8_t> &in, int W, int H, int n, float sigma,
                                       bool exact) {
    std::vector<level> g;
    g.emplace_back(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) g[0].at(x, y) = in[size_t(y) * size_t(W) + size_t(x)];
    for (int k = 1; k < n; ++k) g.push_back(reduce(g[size_t(k - 1)]));
    std::vector<std::vector<int16_t>> lap(static_cast<size_t>(n));
    for (int k = 0; k + 1 < n; ++k) {
        const std::vector<int16_t> e = expand(g[size_t(k + 1)], g[size_t(k)].w, g[size_t(k)].h, exact);
        lap[size_t(k)].resize(e.size());
        for (int y = 0; y < g[size_t(k)].h; ++y)
            for (int x = 0; x < g[size_t(k)].w; ++x) {
                const size_t i = size_t(y) * size_t(g[size_t(k)].w) + size_t(x);
                lap[size_t(k)][i] = exact ? postpx::laplacian_x64(g[size_t(k)].get(x, y), e[i])
                                          : postpx::laplacian(g[size_t(k)].get(x, y), e[i]);
            }
    }
    for (int a = n - 1; a >= 1; --a) {
        if (a >= 2) (void)pyramid_range_filter(pool, g[size_t(a)].v.data(), g[size_t(a)].w, g[size_t(a)].h, sigma);
        level &f = g[size_t(a - 1)];
        const std::vector<int16_t> e = expand(g[size_t(a)], f.w, f.h, exact);
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                const size_t i = size_t(y) * size_t(f.w) + size_t(x);
                f.at(x, y) = exact ? postpx::rebuilt_x64(lap[size_t(a - 1)][i], e[i])
                                   : postpx::rebuilt(lap[size_t(a - 1)][i], e[i]);
            }
    }
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) out[size_t(y) * size_t(W) + size_t(x)] = uint8_t(g[0].get(x, y));
    return out;
}

}  // namespace

TEST(PyramidDenoise, MatchesTheWholePlanePyramid) {
    struct ref_case {
        int W, H, levels, threads;
        float sigma;
    };
    // Odd level sizes on the way down (66 x 70 -> 33 x 35 -> 17 x 18), two
    // levels (no smoothing), the largest level count, strong and weak smoothing.
    const ref_case cases[] = {
        {66, 70, PYR_LEVELS, 4, 0.5f}, {96, 130, PYR_LEVELS, 3, 0.05f}, {130, 66, PYR_LEVELS, 1, 2.0f},
        {200, 142, PYR_LEVELS, 2, 0.3f}, {64, 64, 2, 4, 0.5f}, {256, 194, PYR_MAX_LEVELS, 4, 0.5f},
        {98, 64, 3, 2, 0.5f},
    };
    posttest::scoped_pool p1(1), p2(2), p3(3), p4(4);
    pool_t *pools[] = {nullptr, p1.pool, p2.pool, p3.pool, p4.pool};
    for (kernel_set set : {KERNEL_SET_C, KERNEL_SET_BASELINE, KERNEL_SET_AVX2}) {
        if (!kernel_set_force(set)) continue;
        for (const ref_case &c : cases)
            for (bool exact : {false, true}) {
                const auto in = posttest::scene_plane(c.W, c.H, uint32_t(c.W + c.H));
                std::unique_ptr<mfnr_handle> h{new mfnr_handle()};
                h->pool = pools[c.threads];
                h->round_nearest = exact ? 1 : 0;
                std::vector<uint8_t> scratch(size_t(pyramid_scratch_bytes(c.W, c.H, c.levels)) + 1, 0x5A);
                std::vector<uint8_t> rows(size_t(pyramid_row_scratch_bytes(c.W, c.H, c.levels)) + 1, 0xA5);
                auto out = in;
                multi_scale_denoise(h.get(), out.data(), c.W, c.H, c.levels, scratch.data(), rows.data(), c.sigma);
                const auto want = reference_denoise(h->pool, in, c.W, c.H, c.levels, c.sigma, exact);
                EXPECT_EQ(out, want) << c.W << "x" << c.H << " levels " << c.levels << " exact " << exact
                                     << " set " << kernel_set_name(set);
                // Rebuilt into a plane apart, the source stays as it was.
                auto src = in;
                std::vector<uint8_t> apart(in.size(), 0x11);
                multi_scale_denoise(h.get(), src.data(), c.W, c.H, c.levels, scratch.data(), rows.data(), c.sigma,
                                    apart.data());
                EXPECT_EQ(apart, want) << c.W << "x" << c.H << " levels " << c.levels << " apart";
                EXPECT_EQ(src, in) << c.W << "x" << c.H << " levels " << c.levels << " apart";
                if (c.levels > 2) {
                    EXPECT_NE(out, in) << c.W << "x" << c.H;  // the smoothing did something
                }
            }
    }
    kernel_set_force_clear();
}
