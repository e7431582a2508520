// Cost of post_process on a 4000 x 3000 picture, merge modes 0 and 1, with
// every stage on, for 1 and 4 session threads; with the residual denoise (the
// bundled tuning's first level) or without. Each step's wall time (its timer
// line) is a counter: `<step>_ms`.
//
//   ./build/native/bench/bench_post_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "api/handle.h"
#include "api/session.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "post/post.h"
#include "tests/common/test_support.h"
#include "tuning/tuning_param.h"

namespace {

// Times post_process on a hand-built session and splits the time by step. post_env plans the
// memory, starts the pool, makes the frames and fills the merge maps with pseudo-random values in
// place of a real merge. For each iteration BM_post_process restores the result picture, captures
// the log around the call and lets step_time turn the step lines into names and durations, which
// end up as mean counters. The handle points into the vectors of post_env, so these must outlive
// the calls.
struct post_env {
    int W, H, N;
    mfnr_handle *h = nullptr;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> pristine;
    std::vector<uint8_t> addr_table;
    std::vector<int32_t> order;
    std::vector<uint8_t *> addrs;
    std::vector<mfnr_frame_input> records;
    bool ok = false;

    post_env(int w, int ht, int n, int mode, int threads, bool residual) : W(w), H(ht), N(n) {
        tuning_param t;
        // Fields not set below stay zero; without residual that includes the five residual_denoise
        // values.
        std::memset(&t, 0, sizeof t);
        t.merge_mode = uint8_t(mode);
        t.ghost_denoise_ratio = 1.0f;
        t.ref_add_ratio = 1.0f;
        t.green_add_ratio = 1.0f;
        t.sharpen_ratio = 1.0f;
        t.multi_scale_denoise_enable = 1;
        t.py_denoise_sigma = 2000.0f;
        t.single_denoise_sigma_boun = 1000.0f;
        if (residual) {
            t.residual_denoise_sigma = 2.16f;
            t.residual_denoise_static = 0.75f;
            t.residual_denoise_motion = 8.0f;
            t.residual_denoise_reject = 1.0f;
            t.residual_denoise_shot = 0.95f;
        }
        mfnr_init_param p = testsupport::make_init_param(W, H, N, 128, threads);
        // The zeroed handle lets the destructor tell, after an early return, whether a pool was
        // made.
        h = static_cast<mfnr_handle *>(mfnr_calloc(1, sizeof(mfnr_handle)));
        session_init_handle(h, &p, &t);
        h->thread_num = threads;
        if (session_memory_plan(h) != 0 || pool_init(&h->pool, threads) != 0) return;
        addr_table.assign(size_t(FRAME_RECORD_SIZE) * N, 0);
        order.resize(size_t(N));
        addrs.resize(size_t(N));
        records.resize(size_t(N));
        h->frame_addr_table = addr_table.data();
        h->frame_order = order.data();
        h->frame_addrs = addrs.data();
        h->input_records = records.data();
        for (int k = 0; k < N; ++k) {
            frames.push_back(testsupport::make_frame(W, H, 3, k % 3, k % 2, 6.0f));
            order[size_t(k)] = k;
            // The address stays valid when frames grows, because moving a vector keeps its heap
            // buffer.
            addrs[size_t(k)] = frames.back().data();
            records[size_t(k)].buffer = frames.back().data();
        }
        h->ref_index = 0;
        h->fuse_count = N;
        // The result shares storage with frame 1, apart from reference frame 0, so N must be at
        // least 2. The copy in pristine undoes what a run writes there.
        h->result_img = frames[1].data();
        pristine = frames[1];
        // Merge maps: sparse counts and a moderate difference map.
        const int b = h->border, pw = W + 2 * b, ph = H + 2 * b;
        const size_t A = size_t(pw) * ph;
        std::mt19937 gen(5);
        // Skips the first padded plane of A bytes and fills the next two with 0 to 2. With a
        // border of 32, say, A is 4064 * 3064 = 12,452,096.
        for (size_t i = 0; i < 2 * A; ++i) h->merge_buf[A + i] = uint8_t(gen() % 3);
        // The division drops the remainder: 47 tile rows, say, give 50 / 8 = 6, then 32 * 8 + 16 =
        // 272 rows of pw bytes.
        const size_t Cb = size_t(32 * ((h->T_row_max + 3) / 8 + 2) + 16) * pw;
        // Starts at 3 * A, just where the counts end, so the two fills do not overlap.
        for (size_t i = 0; i < 2 * Cb; ++i) h->merge_buf[3 * A + i] = uint8_t(gen() % 40);
        ok = true;
    }
    ~post_env() {
        if (h->pool) pool_destroy(h->pool);
        mfnr_free(h->still_mem);
        mfnr_free(h);
    }
};

// The step named by a post-processing timer line, and its milliseconds.
bool step_time(const std::string &m, std::string *step, double *ms) {
    const std::string head = "MFNR_5_TIMER: --pp-- ";
    if (m.rfind(head, 0) != 0) return false;
    // The name begins 5 characters after this position, and the last character, the newline, is
    // dropped. For "12.50 ms. sharpen" plus newline after the head, at is 26 and the size 39, so
    // 39 - 26 - 6 = 7 characters remain: "sharpen".
    const size_t at = m.find(" ms. ");
    if (at == std::string::npos) return false;
    *ms = std::atof(m.c_str() + head.size());
    *step = m.substr(at + 5, m.size() - at - 6);
    // Makes the name usable as a counter name: "a (b/c)" becomes "a__b_c_".
    for (char &c : *step)
        if (c == ' ' || c == '(' || c == ')' || c == '/') c = '_';
    return true;
}

void BM_post_process(benchmark::State &state) {
    log_set_stderr_level(MFNR_LOG_SILENT);
    const int mode = int(state.range(0)), threads = int(state.range(1));
    post_env env(4000, 3000, 4, mode, threads, state.range(2) != 0);
    if (!env.ok) {
        state.SkipWithError("session set-up failed");
        return;
    }
    std::map<std::string, double> steps;
    for (auto _ : state) {
        state.PauseTiming();
        // Restoring the picture and starting the capture happen with the clock stopped, so neither
        // counts as post-processing time.
        std::memcpy(env.h->result_img, env.pristine.data(), env.pristine.size());
        log_capture_start();
        state.ResumeTiming();
        benchmark::DoNotOptimize(post_process(env.h));
        state.PauseTiming();
        for (const log_record &l : log_capture_stop()) {
            std::string step;
            double ms;
            // A new name starts at zero, and a step logged several times in one run is added up.
            if (step_time(l.message, &step, &ms)) steps[step] += ms;
        }
        state.ResumeTiming();
    }
    // Divides by the iterations to get the mean per run; a step that never logged a line gets no
    // counter.
    for (const auto &s : steps) state.counters[s.first + "_ms"] = s.second / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * 4000 * 3000);
}

// Runs all eight combinations, on wall time since pool threads do part of the work.
BENCHMARK(BM_post_process)
    ->ArgNames({"mode", "threads", "residual"})
    ->ArgsProduct({{0, 1}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
