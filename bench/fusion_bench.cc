// The fusion alone (core_merge_blks: lens tables, half-resolution planes and
// the four bands) on a 4000 x 3000 burst of 6 frames, per merge mode. The
// merge buffers, tables, padded copies and noise levels are made once.
//
//   ./build/native/bench/bench_fusion_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/handle.h"
#include "api/session.h"
#include "merge/fusion_driver.h"
#include "merge/merge.h"
#include "merge/merge_buffer.h"
#include "merge/merge_ctx.h"
#include "merge/merge_driver.h"
#include "merge/sigma_blk.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "pool/pool.h"
#include "tests/common/test_support.h"
#include "tuning/tuning_param.h"

namespace {

// Times core_merge_blks alone, on inputs laid out by hand without running selection or alignment.
// fusion_setup prepares the handle, memory plan, pool, half-size planes and tile offsets, then the
// merge context; later steps use what earlier ones filled, and ok turns true only after the last.
// BM_Fusion reuses that one set-up for its iterations and resets the band state between them with
// the clock stopped.
constexpr int kW = 4000, kH = 3000, kN = 6;

struct fusion_setup {
    std::unique_ptr<mfnr_handle> h{new mfnr_handle()};
    std::unique_ptr<merge_ctx> ctx{new merge_ctx()};
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> out;
    uint8_t *small_block = nullptr;
    bool ok = false;

    explicit fusion_setup(int mode) {
        tuning_param t{};
        // A return here or below still leaves a constructed object, so the destructor runs on a
        // partly filled set-up; ok stays false and BM_Fusion skips.
        if (tuning_read(MFNR_DEFAULT_TUNING, 1.0f, &t) != 0) return;
        mfnr_init_param param{};
        param.width = kW;
        param.height = kH;
        param.frame_total = kN;
        param.thread_num = 4;
        session_init_handle(h.get(), &param, &t);
        // Replaces whatever mode the tuning brought, so it has to follow session_init_handle.
        h->merge_mode = mode;
        if (session_memory_plan(h.get()) != 0 || pool_init(&h->pool, 4) != 0) return;
        calcHanwinBufContent(h.get(), &h->hanwin);
        h->fuse_count = kN;
        small_block = static_cast<uint8_t *>(mfnr_calloc(size_t(h->small_img_size) * kN, 1));
        for (int k = 0; k < kN; ++k) {
            uint8_t *start = small_block + size_t(k) * h->small_img_size;
            h->small_imgs[k] = {start, start + h->small_img_origin, start};
            frames.push_back(testsupport::make_frame(kW, kH, uint32_t(k + 1), 2 * k, -2 * k, 8.0f));
            const uint8_t *f = frames.back().data();
            for (int y = 0; y < kH / 2; ++y)
                for (int x = 0; x < kW / 2; ++x) {
                    // q is the upper left of a 2 x 2 block, and the half-size pixel is the block's
                    // rounded mean: 10, 10, 11, 11 gives (42 + 2) >> 2 = 11.
                    const uint8_t *q = f + size_t(2 * y) * kW + 2 * x;
                    h->small_imgs[k].origin[size_t(y) * h->small_stride + x] =
                        uint8_t((q[0] + q[1] + q[kW] + q[kW + 1] + 2) >> 2);
                }
        }
        // Frame 0 has no offsets, so frame k uses slot k - 1 and repeats the two values given to
        // make_frame: frame 3 stores 6 and -6 for every tile.
        for (int k = 1; k < kN; ++k)
            for (int i = 0; i < h->T_row_max * h->T_col_max; ++i) {
                h->tile_buf_a[k - 1][i] = int16_t(2 * k);
                h->tile_buf_b[k - 1][i] = int16_t(-2 * k);
            }
        if (merge_init(h.get(), ctx.get()) != 0) return;
        for (int k = 0; k < kN; ++k) ctx->params.frame_bufs[k] = frames[size_t(k)].data();
        merge_fill_params(ctx.get());
        if (merge_get_buffer(ctx.get()) != 0) return;
        core_sigmaBLK(&ctx->params);
        out.assign(size_t(kW) * kH * 3 / 2, 0);
        ok = true;
    }
    // The band rings and maps start from zero on every run.
    void clear_bands() {
        merge_params *p = &ctx->params;
        merge_geometry g;
        merge_geometry_of(p, &g);
        std::memset(p->band_out[0], 0, size_t(MERGE_BANDS * 2 * g.Lr));
        std::memset(p->band_out[1], 0, size_t(MERGE_BANDS * 2 * g.Cr));
        std::memset(p->band_out[2], 0, size_t(MERGE_BANDS * 2 * g.Cr));
        std::memset(p->max_count, 0, size_t(MERGE_BANDS * g.Lr));
        std::memset(p->min_count, 0, size_t(MERGE_BANDS * g.Lr));
        std::memset(p->diff_map_base, 0, size_t(2 * g.Cb));
    }
    ~fusion_setup() {
        // The context goes first, while its handle's pool and still_mem exist; the handle itself
        // is freed after this body by its unique_ptr.
        merge_release(ctx.get());
        if (h->pool) pool_destroy(h->pool);
        mfnr_free(small_block);
        mfnr_free(h->still_mem);
    }
};

void BM_Fusion(benchmark::State &state) {
    log_set_stderr_level(MFNR_LOG_SILENT);
    fusion_setup s(int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        s.clear_bands();
        state.ResumeTiming();
        core_merge_blks(s.ctx.get(), s.out.data());
        benchmark::DoNotOptimize(s.out.data());
    }
    // Counts output pixels, 12,000,000 per iteration, not those of the six input frames.
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// Wall time is reported because pool threads share the work.
BENCHMARK(BM_Fusion)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
