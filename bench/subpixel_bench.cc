// The sub-pixel alignment's per-tile steps: the refinement's nine squared-
// difference sums and fit on a 64 x 64 tile, and the resampling of a luma
// (64) or half-resolution (32) tile, plain two-pass form against the passes
// built per fraction. Arg 0 is the side, arg 1 the luma offset in quarter
// pixels along y and x (qy * 5 + qx + 12, -2 .. 2 each).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "align/subpixel.h"
#include "fusion/subpixel_tiles.h"

namespace {

enum { STRIDE = 160, ROWS = 160 };

std::vector<uint8_t> noise_plane(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size_t(STRIDE) * ROWS);
    for (auto &x : v) x = uint8_t(rng());
    return v;
}

template <void (*Fn)(const uint8_t *, int, int, int, int, uint8_t *, int)>
void BM_SubpixelResample(benchmark::State &state) {
    const int side = int(state.range(0));
    const int q = int(state.range(1)) - 12, qy = q / 5 - (q % 5 < -2 ? 1 : (q % 5 > 2 ? -1 : 0));
    const int qx = q - 5 * qy;
    const std::vector<uint8_t> src = noise_plane(3);
    std::vector<uint8_t> dst(size_t(64) * STRIDE);
    // Luma offsets in eighths (2 q); a half-resolution tile at an odd origin
    // (4 + q eighths).
    const int y8 = side == 64 ? 2 * qy : 4 + qy, x8 = side == 64 ? 2 * qx : 4 + qx;
    for (auto _ : state) {
        Fn(src.data() + 16 * STRIDE + 16, STRIDE, y8, x8, side, dst.data(), STRIDE);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void resample_args(benchmark::internal::Benchmark *b) {
    for (int side : {64, 32})
        for (int q : {0 * 5 + 1, 1 * 5 + 1, 1 * 5 + 2, 2 * 5 + 2}) b->Args({side, q + 12});
}

BENCHMARK_TEMPLATE(BM_SubpixelResample, subpixel_resample_plain)->Apply(resample_args);
BENCHMARK_TEMPLATE(BM_SubpixelResample, subpixel_resample)->Apply(resample_args);

void BM_SubpixelRefine(benchmark::State &state) {
    const std::vector<uint8_t> ref = noise_plane(5), frame = noise_plane(6);
    for (auto _ : state) {
        int qy = 0, qx = 0;
        subpixel_refine(ref.data() + 20 * STRIDE + 20, STRIDE, frame.data() + 21 * STRIDE + 19, STRIDE, 64, 64, &qy,
                        &qx);
        benchmark::DoNotOptimize(qy);
        benchmark::DoNotOptimize(qx);
    }
}
BENCHMARK(BM_SubpixelRefine);

}  // namespace
