// The residual patch step on a 4000 x 3000 picture, per pool size and per
// share of pixels it changes: a moving square at a single frame's noise in
// a field where a given share of the pixels lies just above the static level
// (the difference map's noise on agreeing frames). The reference is either a
// smooth ramp at the noise the step expects (most candidates weigh) or
// texture far above it (almost none does, as in the synthetic bursts of the
// end-to-end bench).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pool/pool.h"
#include "post/residual_patch.h"

namespace {

constexpr int W = 4000, H = 3000;
constexpr uint8_t kStatic = 128;

std::vector<uint8_t> noisy_plane(uint32_t seed, float sigma) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    std::vector<uint8_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = float(40 + (150 * x) / W) + n(gen);
            p[size_t(y) * W + x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return p;
}

// share_pct of the field above the static level, a square of side H / 6 at 255.
std::vector<uint8_t> levels_of(int share_pct) {
    std::mt19937 gen(3);
    std::vector<uint8_t> l(size_t(W) * H);
    for (auto &v : l) v = int(gen() % 100) < share_pct ? uint8_t(kStatic + 1 + gen() % 64) : kStatic;
    for (int y = H / 3; y < H / 3 + H / 6; ++y)
        for (int x = W / 3; x < W / 3 + H / 6; ++x) l[size_t(y) * W + x] = 255;
    return l;
}

void BM_ResidualPatch(benchmark::State &state) {
    pool_t *pool = nullptr;
    pool_init(&pool, int(state.range(0)));
    const std::vector<uint8_t> ref = noisy_plane(1, state.range(2) ? 40.0f : 5.0f), levels = levels_of(int(state.range(1)));
    std::vector<uint8_t> rows(size_t(residual_patch_scratch_bytes(W)));
    const residual_patch_params p{1.4f, 5.0f, 0.8f};
    std::vector<uint8_t> luma = ref;
    for (auto _ : state) {
        residual_patch_denoise(pool, luma.data(), ref.data(), W, H, levels.data(), p, kStatic, rows.data());
        benchmark::ClobberMemory();
    }
    pool_destroy(pool);
}
BENCHMARK(BM_ResidualPatch)
    ->ArgNames({"threads", "share", "texture"})
    ->Args({1, 0, 0})
    ->Args({4, 0, 0})
    ->Args({4, 10, 0})
    ->Args({4, 18, 0})
    ->Args({4, 35, 0})
    ->Args({4, 63, 0})
    ->Args({4, 100, 0})
    ->Args({1, 63, 0})
    ->Args({4, 18, 1})
    ->Args({4, 63, 1})
    ->Args({1, 63, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
