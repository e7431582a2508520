/*
 * Checks how rows are divided into bands and that running the bands visits each row exactly once.
 * A split is made first, then handed with a band function and its context to pool_run_bands, or
 * several at a time to pool_run_band_sets; the contexts record what ran and are read after the
 * call returns. The same expectations are repeated with a working pool, no pool and failing
 * allocations. The allocation failure switch is shared state, so it is reset right after each run.
 */
#include "pool/pool_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/alloc.h"

namespace {

// Bands are half-open row ranges whose ends are clamped to the row count. Fixed splits take rows,
// rows per band and band count: 10 rows by 3 end at 3, 6, 9 and 10. Even splits round the band
// height up, so 10 rows in 4 bands also use 3. Item splits give one row per band and stop at eight
// bands, so with 20 items those from 8 on are in no band. With 1 << 30 rows per band, band 2 would
// start at 2^31, past the int range, unless clamped.
TEST(PoolBands, SplitsCoverTheRowsOnceInOrder) {
    struct split_case {
        const char *name;
        pool_band_split split;
        std::vector<std::pair<int, int>> bands;
    } cases[] = {
        {"fixed, exact", pool_split_fixed(12, 3, 4), {{0, 3}, {3, 6}, {6, 9}, {9, 12}}},
        {"fixed, short last band", pool_split_fixed(10, 3, 4), {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {"fixed, rows run out", pool_split_fixed(4, 3, 4), {{0, 3}, {3, 4}, {4, 4}, {4, 4}}},
        {"even, rounded up", pool_split_even(10, 4), {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {"even, fewer rows than bands", pool_split_even(2, 4), {{0, 1}, {1, 2}, {2, 2}, {2, 2}}},
        {"items", pool_split_items(3), {{0, 1}, {1, 2}, {2, 3}}},
        {"count capped", pool_split_items(20), {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
        {"huge band rows do not overflow", pool_split_fixed(100, 1 << 30, 4), {{0, 100}, {100, 100}, {100, 100},
                                                                                 {100, 100}}},
    };
    for (const auto &c : cases) {
        // This has to be an assertion, because the loop uses the split's count to index the
        // expected bands.
        ASSERT_EQ(c.split.count, int(c.bands.size())) << c.name;
        for (int k = 0; k < c.split.count; ++k) {
            EXPECT_EQ(c.split.begin[k], c.bands[k].first) << c.name << " band " << k;
            EXPECT_EQ(c.split.end[k], c.bands[k].second) << c.name << " band " << k;
        }
    }
}

struct row_marks {
    std::vector<std::atomic<int>> hits;
    std::atomic<int> calls{0};
    // The vector gets its final size here, since atomics can be neither copied nor moved and it
    // could not grow later.
    explicit row_marks(int rows) : hits(rows) {}
};

// Counts each row separately and each call once. The counters are atomic because bands may run on
// several threads at a time.
void mark_rows(void *ctx, int band, int r0, int r1) {
    auto *m = static_cast<row_marks *>(ctx);
    EXPECT_GE(band, 0);
    for (int r = r0; r < r1; ++r) m->hits[r]++;
    m->calls++;
}

// Every row runs exactly once and empty bands are never called, whether the
// pool takes the tasks, is missing, or cannot queue them.
TEST(PoolBands, EveryRowRunsOnceWhateverThePool) {
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 3), 0);
    // Setting 0 uses the three-thread pool, 1 passes no pool, and 2 uses the pool while task nodes
    // cannot be allocated.
    for (int setting = 0; setting < 3; ++setting) {
        row_marks marks(10);
        pool_t *use = setting == 1 ? nullptr : pool;
        if (setting == 2) alloc_fail_from(1);  // no task node can be allocated
        pool_run_bands(use, mark_rows, &marks, pool_split_fixed(10, 4, 4));
        alloc_fail_from(0);
        // Ten rows by four give {0, 4}, {4, 8}, {8, 10} and {10, 10}; the fourth band is empty, so
        // three calls are expected.
        EXPECT_EQ(marks.calls.load(), 3) << "setting " << setting;
        for (int r = 0; r < 10; ++r) EXPECT_EQ(marks.hits[r].load(), 1) << "setting " << setting << " row " << r;
    }
    EXPECT_EQ(pool_destroy(pool), 0);
}

// Sets in one batch (three: more than a batch holds): every row of each runs
// once, with its own function's context, whatever the pool (threads, one
// thread, none, or no task node to be had).
TEST(PoolBands, BandSetsRunEveryRowOfEachSetOnce) {
    pool_t *three = nullptr, *one = nullptr;
    ASSERT_EQ(pool_init(&three, 3), 0);
    ASSERT_EQ(pool_init(&one, 1), 0);
    for (int setting = 0; setting < 4; ++setting) {
        row_marks a(10), b(23), c(5);
        // Settings 0 to 3 are three threads, one thread, no pool, and three threads with failing
        // allocations.
        pool_t *use = setting == 0 ? three : (setting == 1 ? one : (setting == 2 ? nullptr : three));
        // The expected calls are 3, 8 and 5: the first set has one empty band, 23 rows in 8 bands
        // make seven of 3 rows and one of 2, and five items make five bands. The row counts
        // differ, so a band run with another set's context shows up in the marks.
        const pool_band_set sets[3] = {{mark_rows, &a, pool_split_fixed(10, 4, 4)},
                                       {mark_rows, &b, pool_split_even(23, 8)},
                                       {mark_rows, &c, pool_split_items(5)}};
        if (setting == 3) alloc_fail_from(1);
        pool_run_band_sets(use, sets, 3);
        alloc_fail_from(0);
        const std::string what = "setting " + std::to_string(setting);
        EXPECT_EQ(a.calls.load(), 3) << what;
        EXPECT_EQ(b.calls.load(), 8) << what;
        EXPECT_EQ(c.calls.load(), 5) << what;
        for (int r = 0; r < 10; ++r) EXPECT_EQ(a.hits[r].load(), 1) << what << " row " << r;
        for (int r = 0; r < 23; ++r) EXPECT_EQ(b.hits[r].load(), 1) << what << " row " << r;
        for (int r = 0; r < 5; ++r) EXPECT_EQ(c.hits[r].load(), 1) << what << " row " << r;
    }
    EXPECT_EQ(pool_destroy(three), 0);
    EXPECT_EQ(pool_destroy(one), 0);
}

// A pool of one thread could only run the bands one after another: they run
// on the caller, in band order.
struct band_log {
    // Plain members are enough here, as the bands are expected to run one after another on a
    // single thread.
    std::thread::id caller;
    std::vector<int> order;
    bool off_caller = false;
};

void log_band(void *ctx, int band, int, int) {
    auto *log = static_cast<band_log *>(ctx);
    if (std::this_thread::get_id() != log->caller) log->off_caller = true;
    log->order.push_back(band);
}

TEST(PoolBands, OneThreadPoolRunsBandsOnTheCallerInOrder) {
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 1), 0);
    band_log log;
    // Must be set before the run, because log_band compares its own thread with this id.
    log.caller = std::this_thread::get_id();
    // 24 rows in 6 bands are 4 rows each, so no band is empty and all six numbers must appear in
    // the log.
    pool_run_bands(pool, log_band, &log, pool_split_even(24, 6));
    EXPECT_FALSE(log.off_caller);
    EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(pool_destroy(pool), 0);
}

}  // namespace
