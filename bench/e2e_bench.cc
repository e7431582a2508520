// End-to-end cost of a burst on the caller's thread, per stage, against the
// floor of streaming the burst through memory once; where the CPU time goes
// (share per stage, average busy cores, system time) and which kernel set ran;
// and the library's peak memory against mfnr_capability's estimate.
//
//   ./build/native/bench/bench_e2e_bench --benchmark_counters_tabular=true
//
// MFNR_E2E_TUNING=data/tuning/mfnr_tuning.xml runs the bursts with that tuning
// file (its level for gain 1, its own merge mode: only the mode 0 rows run)
// instead of the tests' tuning, so its optional steps are measured too.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/mfnr.h"
#include "platform/alloc.h"
#include "platform/clock.h"
#include "platform/kernel_set.h"
#include "platform/log.h"
#include "tests/common/test_support.h"
#include "tests/common/tuning_xml.h"

namespace {

struct burst_frames {
    std::vector<std::vector<uint8_t>> pristine;
    std::vector<std::vector<uint8_t>> work;
};

burst_frames &frames_for(int w, int h, int n) {
    static std::map<std::string, std::unique_ptr<burst_frames>> cache;
    const std::string key = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(n);
    auto &slot = cache[key];
    if (!slot) {
        slot.reset(new burst_frames);
        for (int i = 0; i < n; ++i)
            slot->pristine.push_back(testsupport::make_frame(w, h, 1, (i * 3) % 7 - 3, (i * 5) % 9 - 4, 6.0f));
        slot->work = slot->pristine;
    }
    return *slot;
}

// Reads every frame once and writes one picture, on `threads` threads.
double stream_floor_ms(const burst_frames &f, int threads) {
    const size_t bytes = f.pristine[0].size();
    std::vector<uint8_t> out(bytes);
    double best = 1e30;
    for (int rep = 0; rep < 20; ++rep) {  // the fastest of many: on a shared machine most runs measure the load
        const double t0 = clock_ms();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                const size_t begin = bytes * size_t(t) / size_t(threads), end = bytes * size_t(t + 1) / size_t(threads);
                for (size_t i = begin; i < end; i += 64) {
                    unsigned acc = 0;
                    const size_t stop = i + 64 < end ? i + 64 : end;
                    for (const auto &frame : f.pristine)
                        for (size_t j = i; j < stop; ++j) acc += frame[j];
                    for (size_t j = i; j < stop; ++j) out[j] = uint8_t(acc >> 3);
                }
            });
        }
        for (auto &th : pool) th.join();
        const double ms = clock_ms() - t0;
        if (ms < best) best = ms;
    }
    benchmark::DoNotOptimize(out.data());
    return best;
}

// Stage totals are logged as "MFNR_5_TIMER: ---------- <ms> ms. <stage>"; the
// selection as "MFNR_5_TIMER:  END    SELECT FRAME, <ms> ms, ...".
double timer_value(const std::vector<log_record> &lines, const std::string &stage) {
    const std::string total = "MFNR_5_TIMER: ---------- ";
    const std::string select = "MFNR_5_TIMER:  END    SELECT FRAME, ";
    for (const auto &l : lines) {
        const std::string &m = l.message;
        if (stage == "select" && m.rfind(select, 0) == 0) return std::atof(m.c_str() + select.size());
        if (m.rfind(total, 0) == 0 && m.find(" ms. " + stage + "\n") != std::string::npos)
            return std::atof(m.c_str() + total.size());
    }
    return 0.0;
}

// Process CPU time at the log line that starts with `head` and contains `tail`
// (the first one), or -1.
double line_cpu(const std::vector<log_record> &lines, const std::string &head, const std::string &tail = "") {
    for (const auto &l : lines)
        if (l.message.rfind(head, 0) == 0 && l.message.find(tail) != std::string::npos) return l.cpu_ms;
    return -1.0;
}

double system_cpu_ms() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_stime.tv_sec) * 1000.0 + double(u.ru_stime.tv_usec) / 1000.0;
}

// CPU time of each stage: from the line that ends the previous stage (the
// selection's start for the first) to the line that ends it. A stage that
// does not run (post-processing in mode 2) takes no time and moves no mark.
enum { SELECT, ALIGN, MERGE, POST, STAGES };
struct stage_cpu {
    double ms[STAGES] = {};
};

stage_cpu split_cpu(const std::vector<log_record> &lines, double burst_cpu_start) {
    const std::string total = "MFNR_5_TIMER: ---------- ";
    double mark = line_cpu(lines, "MFNR_5_TIMER: START   SELECT FRAME");
    if (mark < 0) mark = burst_cpu_start;
    const double ends[STAGES] = {line_cpu(lines, "MFNR_5_TIMER:  END    SELECT FRAME"),
                                 line_cpu(lines, total, " ms. align_selected_frames\n"),
                                 line_cpu(lines, total, " ms. merge_big\n"),
                                 line_cpu(lines, total, " ms. post_process\n")};
    stage_cpu out;
    for (int s = 0; s < STAGES; ++s) {
        if (ends[s] < 0) continue;
        out.ms[s] = ends[s] - mark;
        mark = ends[s];
    }
    return out;
}

// Profiling only the bursts: with MFNR_PERF_CTL naming perf's control FIFO
// (perf record --control=fifo:FIFO -D -1 ...), the benchmark enables perf for
// each timed call and disables it again, so frame set-up is not in the profile.
void perf_control(const char *command) {
    static FILE *fifo = [] {
        const char *path = std::getenv("MFNR_PERF_CTL");
        return path && *path ? std::fopen(path, "w") : nullptr;
    }();
    if (!fifo) return;
    std::fputs(command, fifo);
    std::fflush(fifo);
}

void run_bursts(benchmark::State &state, int w, int h, int n, int mode, int threads) {
    burst_frames &f = frames_for(w, h, n);
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("t.xml"), testsupport::tuning_xml({"1"}, {{"merge_mode", std::to_string(mode)}}));
    const char *tuning = std::getenv("MFNR_E2E_TUNING");
    const bool own_tuning = tuning && *tuning;
    if (own_tuning && mode != 0) {
        state.SkipWithError("MFNR_E2E_TUNING: the file sets the merge mode");
        return;
    }
    mfnr_init_param p = testsupport::make_init_param(w, h, n, 128, threads, own_tuning ? tuning : dir.file("t.xml"));
    void *session = nullptr;
    log_set_stderr_level(MFNR_LOG_SILENT);
    if (mfnr_init_5(&session, &p) != 0) {
        state.SkipWithError("init failed");
        return;
    }
    mfnr_capability_info cap;
    mfnr_capability(session, &cap);
    double burst_ms = 0, select_ms = 0, align_ms = 0, merge_ms = 0, post_ms = 0;
    double burst_cpu = 0, burst_sys = 0;
    stage_cpu cpu_sum;
    long long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) std::memcpy(f.work[size_t(i)].data(), f.pristine[size_t(i)].data(), f.work[0].size());
        for (int i = 0; i + 1 < n; ++i) {
            mfnr_frame_input in{};
            in.buffer = f.work[size_t(i)].data();
            mfnr_function_5_new(session, &in);
        }
        mfnr_frame_input last{};
        last.buffer = f.work[size_t(n - 1)].data();
        alloc_peak_reset();
        log_capture_start();
        state.ResumeTiming();
        perf_control("enable\n");
        const double t0 = clock_ms(), cpu0 = process_cpu_ms(), sys0 = system_cpu_ms();
        const int rc = mfnr_function_5_new(session, &last);
        burst_ms += clock_ms() - t0;
        burst_cpu += process_cpu_ms() - cpu0;
        burst_sys += system_cpu_ms() - sys0;
        perf_control("disable\n");
        state.PauseTiming();
        auto lines = log_capture_stop();
        const stage_cpu split = split_cpu(lines, cpu0);
        for (int s = 0; s < STAGES; ++s) cpu_sum.ms[s] += split.ms[s];
        peak = alloc_peak_bytes() > peak ? alloc_peak_bytes() : peak;
        if (rc != 0) state.SkipWithError("burst failed");
        select_ms += timer_value(lines, "select");
        align_ms += timer_value(lines, "align_selected_frames");
        merge_ms += timer_value(lines, "merge_big");
        post_ms += timer_value(lines, "post_process");
        state.ResumeTiming();
    }
    const double iters = double(state.iterations());
    const double floor1 = stream_floor_ms(f, 1), floor4 = stream_floor_ms(f, 4);
    state.counters["select_ms"] = select_ms / iters;
    state.counters["align_ms"] = align_ms / iters;
    state.counters["merge_ms"] = merge_ms / iters;
    state.counters["post_ms"] = post_ms / iters;
    state.counters["burst_ms"] = burst_ms / iters;
    state.counters["x_floor1"] = burst_ms / iters / floor1;
    state.counters["x_floor4"] = burst_ms / iters / floor4;
    state.counters["floor1_ms"] = floor1;
    state.counters["floor4_ms"] = floor4;
    state.counters["peak_MiB"] = double(peak) / 1024.0 / 1024.0;
    state.counters["estimate_MiB"] = cap.memory_mb;
    // Where the CPU time went: share per stage, average busy cores over the
    // burst and per stage (CPU time / wall time), and the system (kernel) share.
    const double stage_wall[STAGES] = {select_ms, align_ms, merge_ms, post_ms};
    const char *const stage_name[STAGES] = {"select", "align", "merge", "post"};
    for (int s = 0; s < STAGES; ++s) {
        state.counters[std::string(stage_name[s]) + "_cpu_pct"] = burst_cpu > 0 ? 100.0 * cpu_sum.ms[s] / burst_cpu : 0;
        if (s != SELECT)
            state.counters[std::string(stage_name[s]) + "_cores"] =
                stage_wall[s] > 0 ? cpu_sum.ms[s] / stage_wall[s] : 0;
    }
    state.counters["cpu_ms"] = burst_cpu / iters;
    state.counters["busy_cores"] = burst_ms > 0 ? burst_cpu / burst_ms : 0;
    state.counters["sys_pct"] = burst_cpu > 0 ? 100.0 * burst_sys / burst_cpu : 0;
    state.SetLabel(std::string("kernels=") + kernel_set_name(kernel_set_active()) + (own_tuning ? " tuning=file" : ""));
    mfnr_deinit_5(&session);
}

void BM_Burst(benchmark::State &state) {
    run_bursts(state, int(state.range(0)), int(state.range(1)), int(state.range(2)), int(state.range(3)),
               int(state.range(4)));
}

// The same bursts through one kernel set (last argument: 0 c, 1 baseline,
// 2 avx2), to show what each set is worth; a set the CPU lacks is skipped.
void BM_BurstKernelSet(benchmark::State &state) {
    const kernel_set set = kernel_set(state.range(5));
    if (!kernel_set_force(set)) {
        state.SkipWithError("kernel set not available");
        return;
    }
    run_bursts(state, int(state.range(0)), int(state.range(1)), int(state.range(2)), int(state.range(3)),
               int(state.range(4)));
    kernel_set_force_clear();
}

void kernel_set_args(benchmark::internal::Benchmark *b) {
    for (int set = 0; set < KERNEL_SET_COUNT; ++set)
        for (int mode : {0, 1}) b->Args({4000, 3000, 6, mode, 4, set});
}

void burst_args(benchmark::internal::Benchmark *b) {
    for (auto size : {std::pair<int, int>{4000, 3000}, std::pair<int, int>{1920, 1080}})
        for (int frames : {2, 4, 6})
            for (int mode : {0, 1, 2})
                for (int threads : {1, 4}) b->Args({size.first, size.second, frames, mode, threads});
}

}  // namespace

BENCHMARK(BM_Burst)->Apply(burst_args)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BurstKernelSet)->Apply(kernel_set_args)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
