#include "pool/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/alloc.h"

namespace {

struct order_log {
    pool_t *pool;
    std::mutex mutex;
    std::vector<int> order;
};

struct order_task {
    order_log *log;
    int id;
};

void *record_order(void *p) {
    auto *t = static_cast<order_task *>(p);
    {
        std::lock_guard<std::mutex> lock(t->log->mutex);
        t->log->order.push_back(t->id);
    }
    pool_task_done(t->log->pool);
    return nullptr;
}

// Runs a batch of m tasks and returns the order in which they ran.
std::vector<int> run_batch(pool_t *pool, int m) {
    order_log log;
    log.pool = pool;
    std::vector<order_task> tasks(static_cast<size_t>(m));
    pool_reset_done(pool);
    for (int i = 0; i < m; ++i) {
        tasks[size_t(i)] = {&log, i};
        EXPECT_EQ(pool_add_task(pool, record_order, &tasks[size_t(i)]), 0);
    }
    pool_wait_done(pool, m);
    return log.order;
}

}  // namespace

TEST(Pool, OneWorkerRunsTasksInQueueOrder) {
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 1), 0);
    std::vector<int> want(64);
    for (int i = 0; i < 64; ++i) want[size_t(i)] = i;
    EXPECT_EQ(run_batch(pool, 64), want);
    EXPECT_EQ(run_batch(pool, 3), std::vector<int>({0, 1, 2}));  // counter reset between batches
    EXPECT_EQ(pool_destroy(pool), 0);
}

TEST(Pool, EveryTaskRunsOnceWithFourWorkers) {
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 4), 0);
    EXPECT_EQ(pool->thread_count, 4);
    for (int round = 0; round < 20; ++round) {
        std::vector<int> order = run_batch(pool, 37);
        std::sort(order.begin(), order.end());
        for (int i = 0; i < 37; ++i) ASSERT_EQ(order[size_t(i)], i);
    }
    EXPECT_EQ(pool_destroy(pool), 0);
}

TEST(Pool, WaitForZeroReturnsAtOnce) {
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 2), 0);
    pool_reset_done(pool);
    pool_wait_done(pool, 0);
    EXPECT_EQ(pool_destroy(pool), 0);
}

TEST(Pool, RejectsWorkerCountsOutsideOneToFour) {
    for (int n : {0, 5, -1, 64}) {
        pool_t *pool = reinterpret_cast<pool_t *>(0x1);
        EXPECT_EQ(pool_init(&pool, n), -1) << n;
        EXPECT_EQ(pool, nullptr) << n;
    }
}

TEST(Pool, RunsEveryTaskWhenSomeThreadsFailToStart) {
    pool_test_fail_threads(0x5);  // workers 0 and 2 fail
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 4), 0);
    pool_test_fail_threads(0);
    EXPECT_EQ(pool->started[0] + pool->started[1] + pool->started[2] + pool->started[3], 2);
    std::vector<int> order = run_batch(pool, 16);
    EXPECT_EQ(order.size(), 16u);
    EXPECT_EQ(pool_destroy(pool), 0);
}

TEST(Pool, FailsCleanlyWhenNoThreadStarts) {
    pool_test_fail_threads(0xF);
    pool_t *pool = nullptr;
    EXPECT_EQ(pool_init(&pool, 3), -1);
    pool_test_fail_threads(0);
    EXPECT_EQ(pool, nullptr);
}

TEST(Pool, AllocationFailures) {
    pool_t *untouched = reinterpret_cast<pool_t *>(0x1);
    alloc_fail_from(1);  // the record itself: owner left as it was
    EXPECT_EQ(pool_init(&untouched, 2), -1);
    EXPECT_EQ(untouched, reinterpret_cast<pool_t *>(0x1));
    pool_t *pool = nullptr;
    alloc_fail_from(2);  // the thread arrays: owner cleared, nothing leaked
    EXPECT_EQ(pool_init(&pool, 2), -1);
    EXPECT_EQ(pool, nullptr);
    alloc_fail_from(0);

    ASSERT_EQ(pool_init(&pool, 1), 0);
    alloc_fail_from(1);
    int dummy = 0;
    EXPECT_EQ(pool_add_task(pool, [](void *) -> void * { return nullptr; }, &dummy), -1);
    alloc_fail_from(0);
    EXPECT_EQ(pool->pending, 0);
    EXPECT_EQ(pool_destroy(pool), 0);
}

namespace {
struct gate_task {
    pool_t *pool;
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
};
void *wait_at_gate(void *p) {
    auto *g = static_cast<gate_task *>(p);
    g->started = true;
    while (!g->release) std::this_thread::yield();
    pool_task_done(g->pool);
    return nullptr;
}
void *must_not_run(void *p) {
    static_cast<std::atomic<int> *>(p)->fetch_add(1);
    return nullptr;
}
}  // namespace

TEST(Pool, DestroyDropsQueuedTasks) {
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 1), 0);
    gate_task gate;
    gate.pool = pool;
    std::atomic<int> ran{0};
    pool_reset_done(pool);
    ASSERT_EQ(pool_add_task(pool, wait_at_gate, &gate), 0);
    while (!gate.started) std::this_thread::yield();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pool_add_task(pool, must_not_run, &ran), 0);

    std::atomic<int> result{1};
    std::thread destroyer([&] { result = pool_destroy(pool); });
    // Let the running task finish only once the stop flag is up.
    for (;;) {
        pthread_mutex_lock(&pool->queue_lock);
        const bool stopping = pool->stop != 0;
        pthread_mutex_unlock(&pool->queue_lock);
        if (stopping) break;
        std::this_thread::yield();
    }
    gate.release = true;
    destroyer.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(ran.load(), 0);
}

namespace {
struct release_task {
    pool_t *pool;
    gate_task *gate;
};
void *open_gate(void *p) {
    auto *r = static_cast<release_task *>(p);
    r->gate->release = true;
    pool_task_done(r->pool);
    return nullptr;
}

struct width_probe {
    pool_t *pool;
    std::atomic<int> now{0};
    std::atomic<int> widest{0};
};
void *probe_width(void *p) {
    auto *w = static_cast<width_probe *>(p);
    const int now = ++w->now;
    int widest = w->widest.load();
    while (now > widest && !w->widest.compare_exchange_weak(widest, now)) {
    }
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    --w->now;
    pool_task_done(w->pool);
    return nullptr;
}
}  // namespace

// The only started worker is held by the first task until the second one runs:
// the waiting dispatcher must run it (the pool has room for two tasks).
TEST(Pool, WaitingDispatcherRunsQueuedTasks) {
    pool_test_fail_threads(0x2);
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 2), 0);
    pool_test_fail_threads(0);
    ASSERT_EQ(pool->started[0] + pool->started[1], 1);
    for (int round = 0; round < 20; ++round) {
        gate_task gate;
        gate.pool = pool;
        release_task opener{pool, &gate};
        pool_reset_done(pool);
        ASSERT_EQ(pool_add_task(pool, wait_at_gate, &gate), 0);
        while (!gate.started) std::this_thread::yield();
        ASSERT_EQ(pool_add_task(pool, open_gate, &opener), 0);
        pool_wait_done(pool, 2);
        EXPECT_TRUE(gate.release.load());
    }
    EXPECT_EQ(pool_destroy(pool), 0);
}

// Worker threads and the waiting dispatcher together never run more tasks at
// once than the pool has threads.
TEST(Pool, NeverRunsMoreTasksAtOnceThanItHasThreads) {
    for (int n = 1; n <= 4; ++n) {
        pool_t *pool = nullptr;
        ASSERT_EQ(pool_init(&pool, n), 0);
        width_probe probe;
        probe.pool = pool;
        pool_reset_done(pool);
        for (int i = 0; i < 40; ++i) ASSERT_EQ(pool_add_task(pool, probe_width, &probe), 0);
        pool_wait_done(pool, 40);
        EXPECT_LE(probe.widest.load(), n);
        EXPECT_GE(probe.widest.load(), 1);
        EXPECT_EQ(pool_destroy(pool), 0);
    }
}

namespace {
// Waits (without any bound on speed) until cond holds; false when it still
// does not after about ten seconds, so that a broken pool fails the test
// instead of hanging it.
template <typename Cond>
bool eventually(Cond cond) {
    for (int i = 0; i < 10000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

struct flag_task {
    pool_t *pool;
    std::atomic<int> ran{0};
};
void *raise_flag(void *p) {
    auto *f = static_cast<flag_task *>(p);
    f->ran.fetch_add(1);
    pool_task_done(f->pool);
    return nullptr;
}
}  // namespace

// Idle workers poll only a bounded number of times: after a batch every
// worker ends up asleep on the queue, and a task queued then wakes one of them
// (no dispatcher waits here to run it instead).
TEST(Pool, IdleWorkersSleepAndWakeForTheNextTask) {
    for (int n = 1; n <= 4; ++n) {
        pool_t *pool = nullptr;
        ASSERT_EQ(pool_init(&pool, n), 0);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(run_batch(pool, 2 * n + 1).size(), size_t(2 * n + 1)) << n;
            ASSERT_TRUE(eventually([&] { return pool_sleeping_workers(pool) == n; })) << n << " workers still awake";
            const int64_t sleeps = pool_sleep_count(pool);
            EXPECT_GE(sleeps, n);
            flag_task flag;
            flag.pool = pool;
            pool_reset_done(pool);
            ASSERT_EQ(pool_add_task(pool, raise_flag, &flag), 0);
            ASSERT_TRUE(eventually([&] { return flag.ran.load() == 1; })) << n << " workers never woke";
            pool_wait_done(pool, 1);
        }
        EXPECT_EQ(pool_destroy(pool), 0);
    }
}

// A dispatcher that found nothing to run and went to sleep is woken by the
// completion of the last task.
TEST(Pool, SleepingDispatcherWakesAtTheLastCompletion) {
    pool_t *pool = nullptr;
    ASSERT_EQ(pool_init(&pool, 1), 0);
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(eventually([&] { return pool_sleeping_workers(pool) == 1; }));
        const int64_t before = pool_sleep_count(pool);
        gate_task gate;
        gate.pool = pool;
        pool_reset_done(pool);
        ASSERT_EQ(pool_add_task(pool, wait_at_gate, &gate), 0);
        ASSERT_TRUE(eventually([&] { return gate.started.load(); }));
        // The only worker is busy, so the dispatcher polls, then sleeps (the
        // count moves); only then may the task end.
        std::atomic<bool> returned{false};
        std::thread dispatcher([&] {
            pool_wait_done(pool, 1);
            returned = true;
        });
        ASSERT_TRUE(eventually([&] { return pool_sleep_count(pool) > before; }));
        gate.release = true;
        const bool woke = eventually([&] { return returned.load(); });
        // A lost wake-up would leave the dispatcher asleep for good: wake it
        // by hand so the test can end, and fail.
        if (!woke) pthread_cond_broadcast(&pool->done_signal);
        dispatcher.join();
        EXPECT_TRUE(woke) << "the dispatcher slept through the last completion";
    }
    EXPECT_EQ(pool_destroy(pool), 0);
}
