// Cost of the tile merge of one burst (buffers, tables, padded copies, noise
// levels, half-resolution planes and the fusion bands) at 4000 x 3000 with 6
// frames, for each merge mode.
//
//   ./build/bench/bench_merge_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "api/handle.h"
#include "api/session.h"
#include "merge/merge.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "pool/pool.h"
#include "tests/merge/merge_fixture.h"
#include "tuning/tuning_param.h"

namespace {

// Runs merge_big on a synthetic burst, with the frame tables, half-size planes and tile offsets
// written straight into the handle instead of coming from selection and alignment. The handle
// holds raw pointers into order, addrs, records and work, so those vectors must keep their storage
// while the session lives. BM_merge_big copies pristine back over work before each timed call, so
// every iteration starts from the same frames.
struct merge_session {
    std::unique_ptr<mfnr_handle> h{new mfnr_handle()};
    std::vector<std::vector<uint8_t>> pristine, work;
    std::vector<int32_t> order;
    std::vector<uint8_t *> addrs;
    std::vector<mfnr_frame_input> records;
    uint8_t *small_block = nullptr;

    merge_session(int W, int H, int n, int mode) {
        // The merge tests' tuning, in the mode under test.
        tuning_param t = mergetest::default_tuning();
        // Mode and prefilter are changed in the tuning before session_init_handle receives it; the
        // prefilter value is the same for all modes.
        t.merge_mode = uint8_t(mode);
        t.merge_prefilter = 1;
        mfnr_init_param param{};
        param.width = uint16_t(W);
        param.height = uint16_t(H);
        param.frame_total = uint16_t(n);
        param.thread_num = 4;
        session_init_handle(h.get(), &param, &t);
        h->thread_num = 4;
        session_memory_plan(h.get());
        pool_init(&h->pool, 4);
        calcHanwinBufContent(h.get(), &h->hanwin);

        // The fixed seed gives every mode the same noise, which keeps their times comparable.
        std::mt19937 gen(7);
        std::uniform_int_distribution<int> noise(-6, 6);
        const size_t F = size_t(W) * H * 3 / 2;
        std::vector<uint8_t> base(F);
        // Yields the levels 68, 128 and 188 in runs of 7 bytes: i = 0 gives 68, i = 7 gives 128, i
        // = 14 gives 188. The i / 4096 term shifts the pattern by one level every 4096 bytes.
        for (size_t i = 0; i < F; ++i) base[i] = uint8_t(128 + 60 * ((i / 7 + i / 4096) % 3) - 60);
        for (int k = 0; k < n; ++k) {
            std::vector<uint8_t> f(base);
            // With noise of at most 6 the sum stays within 62 and 194, so the clamp matters only
            // if the pattern or noise is widened.
            for (size_t i = 0; i < F; ++i) f[i] = uint8_t(std::min(255, std::max(0, f[i] + noise(gen))));
            pristine.push_back(std::move(f));
        }
        work = pristine;
        order.resize(size_t(n));
        addrs.resize(size_t(n));
        records.resize(size_t(n));
        h->frame_order = order.data();
        h->frame_addrs = addrs.data();
        h->input_records = records.data();
        for (int k = 0; k < n; ++k) {
            order[size_t(k)] = k;
            addrs[size_t(k)] = work[size_t(k)].data();
            records[size_t(k)].buffer = work[size_t(k)].data();
        }
        h->fuse_count = n;
        small_block = static_cast<uint8_t *>(mfnr_calloc(size_t(h->small_img_size) * n, 1));
        for (int k = 0; k < n; ++k) {
            uint8_t *start = small_block + size_t(k) * h->small_img_size;
            h->small_imgs[k] = {start, start + h->small_img_origin, start};
            // Takes the upper left pixel of each 2 x 2 block, with no averaging: x = 3, y = 1
            // reads byte 2 * 4000 + 6 = 8006.
            for (int y = 0; y < H / 2; ++y)
                for (int x = 0; x < W / 2; ++x)
                    start[h->small_img_origin + y * h->small_stride + x] = work[size_t(k)][size_t(2 * y) * W + 2 * x];
        }
        const int TT = h->T_row_max * h->T_col_max;
        for (int k = 0; k + 1 < n; ++k)
            for (int i = 0; i < TT; ++i) {
                // Offsets vary from tile to tile, within -1 to 1 here and -2 to 2 below; tile 4
                // gets 0 and 2. The pairs repeat every 15 tiles.
                h->tile_buf_a[k][i] = int16_t(i % 3 - 1);
                h->tile_buf_b[k][i] = int16_t(i % 5 - 2);
            }
    }
    ~merge_session() {
        pool_destroy(h->pool);
        mfnr_free(small_block);
        mfnr_free(h->still_mem);
    }
    void restore() {
        // Copying into the existing buffers keeps the addresses in addrs and records valid.
        for (size_t k = 0; k < work.size(); ++k) std::memcpy(work[k].data(), pristine[k].data(), work[k].size());
    }
};

void BM_merge_big(benchmark::State &state) {
    log_set_stderr_level(MFNR_LOG_SILENT);
    merge_session s(4000, 3000, 6, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        s.restore();
        state.ResumeTiming();
        if (merge_big(s.h.get()) != 0) state.SkipWithError("merge_big failed");
    }
}

}  // namespace

BENCHMARK(BM_merge_big)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
