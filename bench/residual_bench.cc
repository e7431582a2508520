// The residual luma denoise on a 4000 x 3000 picture: whole step per pool
// size, and its vectorised row kernels alone per kernel set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/kernel_set.h"
#include "pool/pool.h"
#include "post/residual_denoise.h"
#include "post/residual_kernels.h"

namespace {

constexpr int W = 4000, H = 3000, kBorder = 16;

// A horizontal ramp from 40 to 189 under Gaussian noise of sigma 5; the same seed repeats the same
// plane.
std::vector<uint8_t> noisy_plane(uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, 5.0f);
    std::vector<uint8_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = float(40 + (150 * x) / W) + n(gen);
            // Clamped before the cast, because converting a float outside the range of uint8_t is
            // undefined.
            p[size_t(y) * W + x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return p;
}

void BM_ResidualDenoise(benchmark::State &state) {
    pool_t *pool = nullptr;
    pool_init(&pool, int(state.range(0)));
    const std::vector<uint8_t> ref = noisy_plane(1), fused0 = noisy_plane(2);
    // For H = 3000 this is 94 rows of 32, rounded up to 24 groups of four, so R = 2 * 16 * 24 =
    // 768; stride is 2016.
    const int R = 2 * kBorder * (((H + 31) / 32 + 3) / 4);
    const int stride = (W + 2 * kBorder) / 2;
    std::vector<uint8_t> diff(size_t(stride) * size_t(2 * R + kBorder + 4), 6);
    const uint8_t *bands[4];
    // The four bands start R / 2 = 384 rows apart, at 0, 384, 768 and 1152. The buffer has 1556
    // rows, which leaves the last band 384 rows plus the kBorder + 4 extra ones.
    for (int k = 0; k < 4; ++k) bands[k] = diff.data() + size_t(k) * size_t(R / 2) * size_t(stride);
    std::vector<uint8_t> rows(size_t(residual_scratch_bytes(W)));
    const residual_params p{5.0f, 0.5f, 8.0f, 2.0f, 0.8f};
    // Copied once, outside the timed loop: each iteration gets the plane as the one before left
    // it.
    std::vector<uint8_t> fused = fused0;
    for (auto _ : state) {
        residual_denoise(pool, fused.data(), ref.data(), W, H, {bands, R, kBorder}, p, rows.data());
        benchmark::ClobberMemory();
    }
    pool_destroy(pool);
}
// Wall time is measured because the work may run on pool threads, whose CPU time the main thread's
// clock does not count.
BENCHMARK(BM_ResidualDenoise)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 4000-wide row through the squared-difference, coefficient and output
// kernels per iteration, by set.
void BM_ResidualRows(benchmark::State &state) {
    const residual_dsp *dsp = residual_dsp_for(kernel_set(state.range(0)));
    const std::vector<uint8_t> pic = noisy_plane(3);
    const uint8_t *rows[RESIDUAL_SIDE];
    for (int k = 0; k < RESIDUAL_SIDE; ++k) rows[k] = pic.data() + size_t(k) * W;
    std::vector<int32_t> eps(W, 400), s1(W + 4), s2(W + 4);
    std::vector<float> a(size_t(RESIDUAL_SIDE) * W), b(size_t(RESIDUAL_SIDE) * W), va(W + 4), vb(W + 4);
    std::vector<uint16_t> sq(W);
    std::vector<uint8_t> out(W);
    const float *a_rows[RESIDUAL_SIDE], *b_rows[RESIDUAL_SIDE];
    // Fills the coefficients of all RESIDUAL_SIDE rows before timing, so output_row reads computed
    // values. The timed coeff_row then rewrites only row 0, from the same inputs.
    for (int k = 0; k < RESIDUAL_SIDE; ++k) {
        a_rows[k] = a.data() + size_t(k) * W;
        b_rows[k] = b.data() + size_t(k) * W;
        dsp->coeff_row(rows, eps.data(), 0.2f, 0.00025f, W, a.data() + size_t(k) * W, b.data() + size_t(k) * W,
                       s1.data(), s2.data());
    }
    for (auto _ : state) {
        dsp->square_row(rows[0], rows[1], W, sq.data());
        dsp->coeff_row(rows, eps.data(), 0.2f, 0.00025f, W, a.data(), b.data(), s1.data(), s2.data());
        dsp->output_row(a_rows, b_rows, rows[2], W, out.data(), va.data(), vb.data());
        benchmark::DoNotOptimize(out.data());
    }
    // The label names the set asked for by the argument.
    state.SetLabel(kernel_set_name(kernel_set(state.range(0))));
}
BENCHMARK(BM_ResidualRows)->Arg(KERNEL_SET_C)->Arg(KERNEL_SET_BASELINE)->Arg(KERNEL_SET_AVX2);

}  // namespace
