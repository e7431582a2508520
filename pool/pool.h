// A fixed set of worker threads running queued tasks first in, first out,
// with a completion counter that the tasks advance and a dispatcher waits on.
//
// Dispatcher pattern: pool_reset_done; pool_add_task per band; pool_wait_done
// with the number of tasks actually queued. Every task calls pool_task_done as
// its last act, exactly once.
//
// The waiting dispatcher is not idle: it takes queued tasks itself, in queue
// order, while fewer tasks run than the pool has threads (so a pool of n
// threads never runs more than n tasks at once, and one of 1 runs its tasks
// one after another in queue order). It covers workers that are slow to wake
// and workers that failed to start.
//
// Idle threads poll a little before they sleep: a worker that finds the queue
// empty, and a dispatcher whose tasks are still running, look again up to
// POOL_SPIN_POLLS times (with a processor pause between looks) before waiting
// on their condition variable. Stages queue batches back to back, so most
// batches then start and finish without a sleep and a wake-up between threads;
// the bound keeps an idle pool from using any processor time.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

enum { POOL_MAX_WORKERS = 4 };
// Looks at the queue (or the completion count) before an idle thread sleeps:
// about 25 us on a current x86-64 core. Four times as many gained nothing more
// at 1920 x 1080 and cost idle processor time at 4000 x 3000.
enum { POOL_SPIN_POLLS = 1024 };

typedef void *(*pool_task_fn)(void *arg);

struct pool_t;

struct pool_worker_arg {
    pool_t *pool;
};

struct pool_task_node {
    pool_task_fn fn;
    void *arg;
    pool_task_node *next;
};

struct pool_t {
    pthread_mutex_t queue_lock;
    pthread_cond_t work_signal;
    pthread_mutex_t done_lock;
    pthread_cond_t done_signal;
    pool_task_node *task_list;
    int32_t stop;
    pthread_t *threads;
    int32_t *started;
    int32_t thread_count;
    int32_t pending;
    int32_t running;  // tasks taken from the queue and not yet returned (queue_lock)
    int32_t done_count;
    pool_worker_arg worker_args[POOL_MAX_WORKERS];
    // Read without the locks by polling threads; each is written under the
    // lock that guards the field it follows.
    std::atomic<int32_t> ready;      // pending > 0 && running < thread_count, or stop (queue_lock)
    std::atomic<int32_t> done_seen;  // done_count (done_lock)
    std::atomic<int32_t> sleepers;   // workers waiting on work_signal (queue_lock)
    int32_t done_waiters;            // dispatchers waiting on done_signal (done_lock)
    std::atomic<int64_t> sleeps;     // times a worker or a dispatcher went to sleep
};

// Creates the pool and n workers (1..4) into *owner. 0 when at least one
// worker started, else -1 (nothing left allocated, *owner cleared on late
// failures, untouched when the record itself cannot be allocated).
int pool_init(pool_t **owner, int n);
int pool_add_task(pool_t *pool, pool_task_fn fn, void *arg);
void pool_reset_done(pool_t *pool);
void pool_task_done(pool_t *pool);
void pool_wait_done(pool_t *pool, int m);
// Stops and joins the workers; queued tasks never run. 0, or -1 if a join
// failed or the pool was already stopping.
int pool_destroy(pool_t *pool);

// Test hook: thread creation for worker i fails while bit i is set.
void pool_test_fail_threads(unsigned mask);
// Workers now asleep on the queue, and how often a thread of the pool (worker
// or waiting dispatcher) has gone to sleep since pool_init.
int pool_sleeping_workers(const pool_t *pool);
int64_t pool_sleep_count(const pool_t *pool);
