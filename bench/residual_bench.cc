// The residual luma denoise on a 4000 x 3000 picture: whole step per pool
// size, and its row kernels alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pool/pool.h"
#include "post/residual_denoise.h"
#include "post/residual_kernels.h"

namespace {

constexpr int W = 4000, H = 3000, kBorder = 16;

std::vector<uint8_t> noisy_plane(uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, 5.0f);
    std::vector<uint8_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = float(40 + (150 * x) / W) + n(gen);
            p[size_t(y) * W + x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return p;
}

void BM_ResidualDenoise(benchmark::State &state) {
    pool_t *pool = nullptr;
    pool_init(&pool, int(state.range(0)));
    const std::vector<uint8_t> ref = noisy_plane(1), fused0 = noisy_plane(2);
    const int R = 2 * kBorder * (((H + 31) / 32 + 3) / 4);
    const int stride = (W + 2 * kBorder) / 2;
    std::vector<uint8_t> diff(size_t(stride) * size_t(2 * R + kBorder + 4), 6);
    const uint8_t *bands[4];
    for (int k = 0; k < 4; ++k) bands[k] = diff.data() + size_t(k) * size_t(R / 2) * size_t(stride);
    std::vector<uint8_t> rows(size_t(residual_scratch_bytes(W)));
    const residual_params p{5.0f, 0.5f, 8.0f, 2.0f, 0.8f};
    std::vector<uint8_t> fused = fused0;
    for (auto _ : state) {
        residual_denoise(pool, fused.data(), ref.data(), W, H, {bands, R, kBorder}, p, rows.data());
        benchmark::ClobberMemory();
    }
    pool_destroy(pool);
}
BENCHMARK(BM_ResidualDenoise)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
