// A long-lived host: many bursts through one session and many sessions in a
// row leave no memory and no thread behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/alloc.h"
#include "tests/e2e/burst_fixture.h"

namespace {

int thread_count() {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// A thread that pthread_join has collected can stay listed in /proc/self/task
// for a moment (much longer under emulation): wait, within a bound, until the
// listing drops to at_most.
int thread_count_settled(int at_most) {
    int n = thread_count();
    for (int i = 0; i < 400 && n > at_most; ++i) {
        usleep(5000);
        n = thread_count();
    }
    return n;
}

long resident_kib() {
    std::ifstream f("/proc/self/statm");
    long pages_total = 0, pages_resident = 0;
    f >> pages_total >> pages_resident;
    return pages_resident * 4;
}

int soak_bursts() {
    const char *v = std::getenv("MFNR_SOAK_BURSTS");
    return v ? std::atoi(v) : 1000;
}

// The sanitizers hold freed memory back in quarantine, and an emulator's
// resident size is its own, so the resident-size check only means something
// natively; the live-byte check covers every build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(MFNR_TESTS_EMULATED)
constexpr bool kResidentSizeIsOurs = true;
#else
constexpr bool kResidentSizeIsOurs = false;
#endif

}  // namespace

TEST(Soak, ManyBurstsThroughOneSessionHoldNoExtraMemory) {
    testsupport::temp_dir dir;
    const e2e::burst b{96, 64, 4, 0, 6.0f};
    const std::string tuning = e2e::write_tuning(dir, 0);
    mfnr_init_param p = testsupport::make_init_param(b.width, b.height, b.frames, 128, 2, tuning);
    void *handle = nullptr;
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    const long long session_bytes = alloc_live_bytes();
    long rss_after_warmup = 0;
    const int bursts = soak_bursts();
    for (int i = 0; i < bursts; ++i) {
        auto frames = e2e::make_burst_frames(b, uint32_t(i));  // content varies burst to burst
        testsupport::feed_frames(handle, frames);
        // Every per-burst block is released before the burst's call returns.
        ASSERT_EQ(alloc_live_bytes(), session_bytes) << "burst " << i;
        if (i == 20) rss_after_warmup = resident_kib();
    }
    if (kResidentSizeIsOurs && bursts > 100) {
        EXPECT_LT(resident_kib() - rss_after_warmup, 4096) << "resident memory grew";
    }
    mfnr_deinit_5(&handle);
}

TEST(Soak, HundredSessionsLeaveNoThreadBehind) {
    testsupport::temp_dir dir;
    const std::string tuning = e2e::write_tuning(dir, 0);
    // Threads of earlier tests may still be listed; only the main thread is ours.
    const int threads_before = thread_count_settled(1);
    const long long bytes_before = alloc_live_bytes();
    for (int i = 0; i < 100; ++i) {
        mfnr_init_param p = testsupport::make_init_param(64, 64, 2, 128, 1 + i % 4, tuning);
        void *handle = nullptr;
        ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
        ASSERT_GT(thread_count(), threads_before);
        ASSERT_EQ(mfnr_deinit_5(&handle), 0);
    }
    // A pool thread left behind keeps the count above where it started.
    EXPECT_LE(thread_count_settled(threads_before), threads_before);
    EXPECT_EQ(alloc_live_bytes(), bytes_before);
}
