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
#pragma once

#include <pthread.h>

#include <cstdint>

enum { POOL_MAX_WORKERS = 4 };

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
