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

}  // namespace
