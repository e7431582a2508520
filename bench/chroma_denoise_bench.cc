// The guided chroma denoise on a 4000 x 3000 picture: the whole step per pool
// size, and its row kernel per kernel set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/kernel_set.h"
#include "pool/pool.h"
#include "post/chroma_denoise.h"
#include "post/chroma_dsp.h"

namespace {

constexpr int W = 4000, H = 3000;
// Sigmas of the bundled tuning's first level, and of its last (wider tables).
const chroma_denoise_sigmas kSigmas = {1.5f, 2.1f, 1.5f};
const chroma_denoise_sigmas kLastLevelSigmas = {4.9f, 7.0f, 2.94f};

std::vector<uint8_t> noisy_picture(uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, 6.0f);
    std::vector<uint8_t> p(size_t(W) * H * 3 / 2);
    for (size_t i = 0; i < p.size(); ++i) {
        const float base = i < size_t(W) * H ? float(40 + (150 * (i % W)) / W) : 128.0f;
        const float v = base + n(gen);
        p[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return p;
}

void BM_ChromaDenoise(benchmark::State &state) {
    pool_t *pool = nullptr;
    pool_init(&pool, int(state.range(0)));
    const std::vector<uint8_t> src = noisy_picture(1);
    std::vector<uint8_t> pic = src;
    for (auto _ : state) {
        state.PauseTiming();
        pic = src;
        state.ResumeTiming();
        chroma_denoise_picture(pool, pic.data(), W, H, kSigmas);
        benchmark::ClobberMemory();
    }
    pool_destroy(pool);
}
BENCHMARK(BM_ChromaDenoise)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// One padded-width row of the chroma plane (2000 pairs) per iteration, by set
// and by the first (0) or last (1) level's sigmas.
void BM_ChromaDenoiseRow(benchmark::State &state) {
    const chroma_dsp *dsp = chroma_dsp_for(kernel_set(state.range(0)));
    const int cw = W / 2, R = CHROMA_DENOISE_RADIUS, pw = cw + 2 * R;
    chroma_denoise_tables t;
    chroma_denoise_tables_init(state.range(1) ? kLastLevelSigmas : kSigmas, &t);
    const std::vector<uint8_t> src = noisy_picture(2);
    const uint8_t *guide[CHROMA_DENOISE_TAPS], *chroma[CHROMA_DENOISE_TAPS];
    for (int k = 0; k < CHROMA_DENOISE_TAPS; ++k) {
        guide[k] = src.data() + size_t(k) * size_t(pw);
        chroma[k] = src.data() + size_t(W) * H + size_t(k) * size_t(2 * pw);
    }
    std::vector<uint8_t> out(size_t(2 * cw));
    for (auto _ : state) {
        dsp->denoise_row(guide, chroma, out.data(), 0, cw, &t);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(state.range(0) == KERNEL_SET_C ? "C" : (state.range(0) == KERNEL_SET_AVX2 ? "AVX2" : "baseline"));
}
BENCHMARK(BM_ChromaDenoiseRow)->ArgsProduct({{KERNEL_SET_C, KERNEL_SET_BASELINE, KERNEL_SET_AVX2}, {0, 1}});

}  // namespace
