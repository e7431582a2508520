// The residual patch step's run kernel: the active SIMD set's form against
// the C form, bit for bit, on random rows of every width up to 40 and larger
// ones, random runs inside them and the strengths of the bundled levels and
// beyond.
#include <gtest/gtest.h>

#include <vector>

#include "post/residual_patch_kernels.h"
#include "tests/common/kernel_check.h"

namespace {

constexpr int REACH = RESIDUAL_PATCH_REACH, RING = 2 * REACH + 1;

struct run_out {
    std::vector<int32_t> weights, values;
};

run_out run_with(const residual_patch_dsp *dsp, const std::vector<std::vector<uint8_t>> &padded,
                 const std::vector<uint8_t> &out, int W, int x0, int x1, const residual_patch_tables &t) {
    const uint8_t *rows[RING];
    for (int r = 0; r < RING; ++r) rows[r] = padded[size_t(r)].data() + REACH;
    // Scratch filled with a pattern, so that a form reading before writing shows.
    std::vector<int32_t> col(size_t(W) + 2, 0x5A5A5A5A), index(size_t(W), 77);
    std::vector<float> scale(size_t(W), -1.0f);
    run_out o{std::vector<int32_t>(size_t(W), 0x1234), std::vector<int32_t>(size_t(W), 0x4321)};
    const residual_patch_run_rows r{col.data(), index.data(), o.weights.data(), o.values.data(), scale.data()};
    dsp->run(rows, out.data(), x0, x1, t, r);
    return o;
}

TEST(ResidualPatchKernels, RunSimdEqualsC) {
    const residual_patch_dsp *c = residual_patch_dsp_for(KERNEL_SET_C);
    const residual_patch_dsp *simd = residual_patch_dsp_for(kcheck::simd_set());
    const residual_patch_params params[] = {{1.0f, 2.2f, 0.95f}, {1.96f, 12.0f, 0.7f}, {8.0f, 30.0f, 0.0f},
                                            {0.25f, 0.5f, 1.0f}};
    kcheck::rng rng(41);
    for (int W : kcheck::edge_widths()) {
        if (W == 0) continue;
        for (size_t pi = 0; pi < sizeof params / sizeof params[0]; ++pi) {
            residual_patch_tables t;
            residual_patch_tables_build(params[pi], 128, &t);
            // Smooth rows with small noise (many weights inside the table) or
            // random ones (most beyond it), by turns.
            std::vector<std::vector<uint8_t>> padded(RING);
            for (auto &row : padded) {
                row = pi % 2 ? rng.bytes(size_t(W) + 2 * REACH) : rng.bytes(size_t(W) + 2 * REACH, 100, 108);
            }
            const std::vector<uint8_t> out = rng.bytes(size_t(W));
            const int x0 = rng.uniform(0, W - 1), x1 = rng.uniform(x0, W - 1);
            const run_out want = run_with(c, padded, out, W, x0, x1, t);
            const run_out got = run_with(simd, padded, out, W, x0, x1, t);
            const std::string what = kcheck::case_text("W", W, "x0", x0, "x1", x1, "params", int(pi));
            EXPECT_TRUE(kcheck::same_elements(what + " weights", want.weights, got.weights));
            EXPECT_TRUE(kcheck::same_elements(what + " values", want.values, got.values));
            // The whole run has weights: the centre's own at least.
            for (int x = x0; x <= x1; ++x) ASSERT_GE(want.weights[size_t(x)], RESIDUAL_PATCH_WEIGHT_ONE) << what;
        }
    }
}

// The single-pixel form against the run over the whole row, at every column
// of rows 1 to 70 wide (the border columns read the padding), and the active
// set's form of it against the C one.
TEST(ResidualPatchKernels, PixelEqualsTheRunAndSimdEqualsC) {
    const residual_patch_dsp *c = residual_patch_dsp_for(KERNEL_SET_C);
    const residual_patch_dsp *simd = residual_patch_dsp_for(kcheck::simd_set());
    const residual_patch_params params[] = {{1.4f, 5.0f, 0.95f}, {1.96f, 12.0f, 0.7f}, {8.0f, 30.0f, 0.0f},
                                            {0.25f, 0.5f, 1.0f}};
    kcheck::rng rng(43);
    for (int W = 1; W <= 70; ++W)
        for (size_t pi = 0; pi < sizeof params / sizeof params[0]; ++pi) {
            residual_patch_tables t;
            residual_patch_tables_build(params[pi], 128, &t);
            std::vector<std::vector<uint8_t>> padded(RING);
            for (auto &row : padded)
                row = pi % 2 ? rng.bytes(size_t(W) + 2 * REACH) : rng.bytes(size_t(W) + 2 * REACH, 100, 108);
            const std::vector<uint8_t> out = rng.bytes(size_t(W));
            const run_out whole = run_with(c, padded, out, W, 0, W - 1, t);
            const uint8_t *rows[RING];
            for (int r = 0; r < RING; ++r) rows[r] = padded[size_t(r)].data() + REACH;
            const size_t n = size_t(W);
            std::vector<int32_t> cw(n), cv(n), sw(n), sv(n);
            for (int x = 0; x < W; ++x) {
                const float scale = t.scale[out[size_t(x)] >> 4];
                c->pixel(rows, x, scale, t, &cw[size_t(x)], &cv[size_t(x)]);
                simd->pixel(rows, x, scale, t, &sw[size_t(x)], &sv[size_t(x)]);
            }
            const std::string what = kcheck::case_text("W", W, "params", int(pi));
            EXPECT_TRUE(kcheck::same_elements(what + " C pixel weights", whole.weights, cw));
            EXPECT_TRUE(kcheck::same_elements(what + " C pixel values", whole.values, cv));
            EXPECT_TRUE(kcheck::same_elements(what + " SIMD pixel weights", cw, sw));
            EXPECT_TRUE(kcheck::same_elements(what + " SIMD pixel values", cv, sv));
        }
}

// A tile's sums: the active set's form against the C form, and the C form
// against the run kernel row by row (pairs shared between the two pixels
// give each the sums of its own 49 candidates), at widths 1 to 70 and a few
// wide ones, heights up to a block and beyond, tiles at the plane's border
// (the padding mirrored from a narrow row) and inside it, and strengths
// whose distances fit 16 bits and whose do not.
TEST(ResidualPatchKernels, TileSimdEqualsCAndTheRuns) {
    constexpr int PAD = RESIDUAL_PATCH_TILE_PAD, R = RESIDUAL_SEARCH_RADIUS;
    const residual_patch_dsp *c = residual_patch_dsp_for(KERNEL_SET_C);
    const residual_patch_dsp *simd = residual_patch_dsp_for(kcheck::simd_set());
    const residual_patch_params params[] = {{1.4f, 5.0f, 0.95f}, {1.96f, 12.0f, 0.7f}, {8.0f, 30.0f, 0.0f},
                                            {0.25f, 0.5f, 1.0f}, {1.5f, 1.51f, 0.95f}};
    std::vector<int> widths;
    for (int w = 1; w <= 70; ++w) widths.push_back(w);
    for (int w : {127, 128, 129, 255, 256}) widths.push_back(w);
    kcheck::rng rng(47);
    int case_no = 0;
    for (int w : widths)
        for (int h : {1, 2, 3, 4, 7, 16, 19}) {
            if (w > 70 && h != 16 && h != 3) continue;
            ++case_no;
            const size_t pi = size_t(case_no) % (sizeof params / sizeof params[0]);
            residual_patch_tables t;
            residual_patch_tables_build(params[pi], 128, &t);
            std::vector<uint32_t> pairs(RESIDUAL_PATCH_PAIRS);
            residual_patch_pairs_build(t, pairs.data());
            // Reference rows: smooth with small noise or random, by turns;
            // every third case a plane as narrow as the tile, its padding
            // mirrored and held at the edge.
            const int rows_n = h + 2 * REACH, row_len = w + 2 * PAD;
            std::vector<std::vector<uint8_t>> ref(static_cast<size_t>(rows_n));
            for (auto &row : ref) {
                row = case_no % 2 ? rng.bytes(size_t(row_len)) : rng.bytes(size_t(row_len), 90, 110);
                if (case_no % 3 == 0) {
                    for (int x = 0; x < PAD; ++x) row[size_t(x)] = row[size_t(PAD + (PAD - x < w ? PAD - x : w - 1))];
                    for (int x = 0; x < PAD; ++x)
                        row[size_t(PAD + w + x)] = row[size_t(PAD + (w - 2 - x >= 0 ? w - 2 - x : 0))];
                }
            }
            const uint8_t *ref_rows[64];
            for (int r = 0; r < rows_n; ++r) ref_rows[r] = ref[size_t(r)].data() + PAD;
            // Each pixel's filtered value sets its bin; outside the tile any
            // finite factor (here a real one).
            const int stride = w + 2 * PAD, plane = stride * (h + 2 * R);
            std::vector<uint8_t> out(size_t(w) * size_t(h));
            for (auto &v : out) v = uint8_t(rng.uniform(0, 255));
            std::vector<float> scale(static_cast<size_t>(plane));
            for (auto &f : scale) f = t.scale[rng.uniform(0, RESIDUAL_PATCH_BINS - 1)];
            const int origin = R * stride + PAD;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) scale[size_t(origin + y * stride + x)] = t.scale[out[size_t(y * w + x)] >> 4];
            auto tile_with = [&](const residual_patch_dsp *dsp, std::vector<int32_t> &ws, std::vector<int32_t> &vs) {
                std::vector<int32_t> wp(size_t(plane), 0x5A5A5A5A), vp(size_t(plane), 0x5A5A5A5A);
                std::vector<int32_t> col(size_t(w) + 2 * PAD, 0x5A5A5A5A), spare(size_t(plane), 0x5A5A5A5A);
                std::vector<uint16_t> dist(size_t(RESIDUAL_PATCH_HALF) * size_t(stride), 0x5A5A);
                const residual_patch_tile k{w,           h,          ref_rows,           stride,        scale.data() + origin,
                                            wp.data() + origin, vp.data() + origin, col.data(), spare.data() + origin,
                                            dist.data(), pairs.data()};
                dsp->tile(k, t);
                ws.clear();
                vs.clear();
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        ws.push_back(wp[size_t(origin + y * stride + x)]);
                        vs.push_back(vp[size_t(origin + y * stride + x)]);
                    }
            };
            std::vector<int32_t> cw, cv, sw, sv;
            tile_with(c, cw, cv);
            tile_with(simd, sw, sv);
            const std::string what = kcheck::case_text("w", w, "h", h, "params", int(pi));
            EXPECT_TRUE(kcheck::same_elements(what + " SIMD tile weights", cw, sw));
            EXPECT_TRUE(kcheck::same_elements(what + " SIMD tile values", cv, sv));
            // The run kernel over each row of the tile.
            std::vector<int32_t> rw, rv;
            for (int y = 0; y < h; ++y) {
                std::vector<std::vector<uint8_t>> padded(RING);
                for (int r = 0; r < RING; ++r) {
                    const std::vector<uint8_t> &src = ref[size_t(y + r)];
                    padded[size_t(r)].assign(src.begin() + (PAD - REACH), src.begin() + (PAD + w + REACH));
                }
                const std::vector<uint8_t> row_out(out.begin() + y * w, out.begin() + (y + 1) * w);
                const run_out o = run_with(c, padded, row_out, w, 0, w - 1, t);
                rw.insert(rw.end(), o.weights.begin(), o.weights.end());
                rv.insert(rv.end(), o.values.begin(), o.values.end());
            }
            EXPECT_TRUE(kcheck::same_elements(what + " C tile weights against the runs", rw, cw));
            EXPECT_TRUE(kcheck::same_elements(what + " C tile values against the runs", rv, cv));
        }
}

}  // namespace
