// Alignment of a 4000 x 3000 burst of 6 frames on 1 and 4 pool threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "align/align.h"
#include "align/align_dsp.h"
#include "api/handle.h"
#include "api/session.h"
#include "platform/alloc.h"
#include "pool/pool.h"
#include "tuning/tuning_param.h"

namespace {

// A session handle with the fields the alignment reads: geometry, tables,
// pool, frame tables and the reduced-image block.
struct bench_session {
    mfnr_handle *h = nullptr;
    std::vector<uint8_t> select_block;
    std::vector<std::vector<uint8_t>> lumas;
    uint8_t *small_block = nullptr;
    bool ok = false;

    bench_session(int w, int ht, int frames, int threads) {
        h = static_cast<mfnr_handle *>(mfnr_calloc(1, sizeof(mfnr_handle)));
        if (!h) return;
        tuning_param t;
        std::memset(&t, 0, sizeof t);
        mfnr_init_param p;
        std::memset(&p, 0, sizeof p);
        p.width = uint16_t(w);
        p.height = uint16_t(ht);
        p.frame_total = uint16_t(frames);
        p.thread_num = threads;
        session_init_handle(h, &p, &t);
        h->thread_num = threads;
        if (session_memory_plan(h) != 0 || pool_init(&h->pool, threads) != 0) return;
        select_block.assign(size_t(SELECT_BYTES_PER_FRAME) * frames, 0);
        h->frame_addr_table = select_block.data();
        h->frame_order = reinterpret_cast<int32_t *>(select_block.data() + 32 * frames);
        h->fuse_count = frames;
        small_block = static_cast<uint8_t *>(mfnr_malloc(size_t(h->small_img_size) * frames));
        if (!small_block) return;
        lumas.resize(size_t(frames));
        for (int k = 0; k < frames; ++k) {
            h->frame_order[k] = k;
            uint8_t *start = small_block + size_t(k) * h->small_img_size;
            h->small_imgs[k] = {start, start + h->small_img_origin, start};
            // Textured content moved by a few pixels per frame.
            std::vector<uint8_t> &f = lumas[size_t(k)];
            f.resize(size_t(w) * ht);
            for (int y = 0; y < ht; ++y)
                for (int x = 0; x < w; ++x) {
                    const int sy = y - 2 * k, sx = x + 3 * k;
                    const uint32_t v = uint32_t(sy / 24 * 7 + sx / 24 * 13) * 2654435761u;
                    f[size_t(y) * w + x] = uint8_t((v >> 24) / 2 + uint32_t((sx * 5 + sy * 3) & 63));
                }
            uint8_t *luma = f.data();
            std::memcpy(h->frame_addr_table + size_t(FRAME_RECORD_SIZE) * k, &luma, sizeof luma);
        }
        ok = true;
    }
    ~bench_session() {
        if (!h) return;
        if (h->pool) pool_destroy(h->pool);
        mfnr_free(h->still_mem);
        mfnr_free(small_block);
        mfnr_free(h);
    }
};

void BM_AlignSelectedFrames(benchmark::State &state) {
    bench_session s(4000, 3000, 6, int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("session set-up failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(align_selected_frames(s.h));
}

// One search kernel over a strip of blocks, as the level searches call it:
// form = kernel set (0 C, 1 baseline NEON, 2 its AVX2 copy); the block side, window side and sampling follow the
// level (32 / 3 / full: level 0; 16 / 5 / full: level 1; 32 / 5 / even: level 2).
void BM_SearchKernel(benchmark::State &state) {
    const kernel_set set = kernel_set(state.range(0));
    if (!kernel_set_supported(set)) {
        state.SkipWithError("kernel set not available here");
        return;
    }
    const align_dsp &d = *align_dsp_for(set);
    const int bw = int(state.range(1)), n = int(state.range(2));
    const bool even = state.range(3) != 0;
    const int stride = 1024, rows = bw + n;
    std::vector<uint8_t> ref(size_t(stride) * rows), frame(size_t(stride) * rows);
    // The frame is the reference moved by one pixel down and right, with a
    // little noise: each block's match is near the window's middle.
    uint32_t v = 12345u;
    for (size_t i = 0; i < ref.size(); ++i) {
        v = v * 1664525u + 1013904223u;
        ref[i] = uint8_t(v >> 24);
    }
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < stride; ++x) {
            v = v * 1664525u + 1013904223u;
            const int src = ref[size_t(y > 0 ? y - 1 : 0) * stride + size_t(x > 0 ? x - 1 : 0)];
            const int noisy = src + int(v >> 30) - 1;
            frame[size_t(y) * stride + x] = uint8_t(noisy < 0 ? 0 : (noisy > 255 ? 255 : noisy));
        }
    const auto search = even ? d.search_even : d.search_full;
    for (auto _ : state) {
        int by = 0, bx = 0, sum = 0;
        for (int x = 0; x + bw + n <= stride; x += bw) {
            search(ref.data() + x, stride, frame.data() + x, stride, bw, bw, n, n, &by, &bx);
            sum += by + bx;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(kernel_set_name(set));
}

// The filtered reduction of one level-1 sized row pair (2000 source columns
// into 1000) per kernel set (0 C, 1 baseline NEON, 2 its AVX2 copy).
void BM_FilterRowKernel(benchmark::State &state) {
    const kernel_set set = kernel_set(state.range(0));
    if (!kernel_set_supported(set)) {
        state.SkipWithError("kernel set not available here");
        return;
    }
    const align_dsp &d = *align_dsp_for(set);
    const int w = 2000, out_w = (w + 1) / 2;
    std::vector<uint8_t> rows(size_t(4) * w), out(static_cast<size_t>(out_w));
    uint32_t v = 777u;
    for (uint8_t &p : rows) {
        v = v * 1664525u + 1013904223u;
        p = uint8_t(v >> 24);
    }
    const uint8_t *r = rows.data();
    for (auto _ : state) {
        d.filter_row(r, r + w, r + 2 * w, r + 3 * w, out.data(), w, out_w);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kernel_set_name(set));
}

// The sub-pixel refinement's nine sums of squared differences of a 64 x 64
// tile per kernel set (0 C, 1 baseline NEON, 2 its AVX2 copy).
void BM_SsdBlockKernel(benchmark::State &state) {
    const kernel_set set = kernel_set(state.range(0));
    if (!kernel_set_supported(set)) {
        state.SkipWithError("kernel set not available here");
        return;
    }
    const align_dsp &d = *align_dsp_for(set);
    const int stride = 128;
    std::vector<uint8_t> ref(size_t(stride) * 66), frame(size_t(stride) * 66);
    uint32_t v = 4321u;
    for (auto *p : {&ref, &frame})
        for (uint8_t &x : *p) {
            v = v * 1664525u + 1013904223u;
            x = uint8_t(v >> 24);
        }
    const uint8_t *f = frame.data() + stride + 1;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += d.ssd_block(ref.data(), stride, f + dy * stride + dx, stride, 64, 64);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(kernel_set_name(set));
}

}  // namespace

BENCHMARK(BM_SsdBlockKernel)->ArgName("form")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FilterRowKernel)->ArgName("form")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SearchKernel)
    ->ArgNames({"form", "bw", "n", "even"})
    ->ArgsProduct({{0, 1, 2}, {32}, {3}, {0}})
    ->ArgsProduct({{0, 1, 2}, {16}, {5}, {0}})
    ->ArgsProduct({{0, 1, 2}, {32}, {5}, {1}})
    ->ArgsProduct({{0, 1, 2}, {8}, {3}, {0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlignSelectedFrames)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
