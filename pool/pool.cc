#include "pool/pool.h"

#include <cstring>

#include "platform/alloc.h"

namespace {

unsigned g_fail_thread_mask = 0;

// A pause between two looks at a flag another thread will set: it lets the
// sibling hardware thread run and keeps the look from flooding the bus.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield" ::: "memory");
#endif
}

// Whether a worker may take a task now (queue_lock held).
bool work_ready(const pool_t *pool) {
    return pool->stop || (pool->pending > 0 && pool->running < pool->thread_count);
}

// Values of pool_t::ready.
enum { READY_NONE = 0, READY_TASK = 1, READY_STOP = 2 };

// Publishes work_ready to the polling threads (queue_lock held, after every
// change of pending, running or stop).
void publish_ready(pool_t *pool) {
    const int32_t r = pool->stop ? READY_STOP : (work_ready(pool) ? READY_TASK : READY_NONE);
    pool->ready.store(r, std::memory_order_release);
}

// Whether a sleeping worker should be woken for the work there is now
// (queue_lock held; the signal may be sent after the lock is released).
bool worker_to_wake(const pool_t *pool) {
    return pool->sleepers.load(std::memory_order_relaxed) > 0 && work_ready(pool);
}

// Polls for work without the lock; true when some appeared.
bool poll_for_work(const pool_t *pool) {
    for (int i = 0; i < POOL_SPIN_POLLS; ++i) {
        if (pool->ready.load(std::memory_order_acquire) != READY_NONE) return true;
        cpu_relax();
    }
    return false;
}

// Takes the first queued task (queue_lock held, pending > 0) and runs it with
// the lock released; returns with the lock held again.
void run_first_task(pool_t *pool) {
    pool_task_node *node = pool->task_list;
    pool->task_list = node->next;
    pool->pending--;
    pool->running++;
    publish_ready(pool);
    pthread_mutex_unlock(&pool->queue_lock);
    // The node goes before the task runs: once a task reports completion,
    // its dispatcher may return and the pool must hold nothing of that batch.
    const pool_task_fn fn = node->fn;
    void *const arg = node->arg;
    mfnr_free(node);
    fn(arg);
    pthread_mutex_lock(&pool->queue_lock);
    pool->running--;
    publish_ready(pool);
    // A thread may have found the pool full while this task ran.
    if (worker_to_wake(pool)) pthread_cond_signal(&pool->work_signal);
}

void *worker_loop(void *argp) {
    pool_t *pool = static_cast<pool_worker_arg *>(argp)->pool;
    pthread_mutex_lock(&pool->queue_lock);
    for (;;) {
        if (!work_ready(pool)) {
            pthread_mutex_unlock(&pool->queue_lock);
            poll_for_work(pool);
            pthread_mutex_lock(&pool->queue_lock);
        }
        while (!work_ready(pool)) {
            pool->sleepers.fetch_add(1, std::memory_order_relaxed);
            pool->sleeps.fetch_add(1, std::memory_order_relaxed);
            pthread_cond_wait(&pool->work_signal, &pool->queue_lock);
            pool->sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
        // Stopping wins over queued work: those tasks are released unrun.
        if (pool->stop) {
            pthread_mutex_unlock(&pool->queue_lock);
            return nullptr;
        }
        run_first_task(pool);
    }
}

enum init_stage { NONE, QUEUE_LOCK, WORK_SIGNAL, DONE_LOCK, DONE_SIGNAL };

void release(pool_t *pool, int stage) {
    if (stage >= DONE_SIGNAL) pthread_cond_destroy(&pool->done_signal);
    if (stage >= DONE_LOCK) pthread_mutex_destroy(&pool->done_lock);
    if (stage >= WORK_SIGNAL) pthread_cond_destroy(&pool->work_signal);
    if (stage >= QUEUE_LOCK) pthread_mutex_destroy(&pool->queue_lock);
    mfnr_free(pool->threads);
    mfnr_free(pool->started);
    mfnr_free(pool);
}

}  // namespace

void pool_test_fail_threads(unsigned mask) { g_fail_thread_mask = mask; }

int pool_init(pool_t **owner, int n) {
    if (!owner) return -1;
    pool_t *pool = static_cast<pool_t *>(mfnr_malloc(sizeof(pool_t)));
    if (!pool) return -1;
    std::memset(static_cast<void *>(pool), 0, sizeof *pool);
    *owner = pool;
    int stage = NONE;
    if (n < 1 || n > POOL_MAX_WORKERS) goto fail;
    if (pthread_mutex_init(&pool->queue_lock, nullptr)) goto fail;
    stage = QUEUE_LOCK;
    if (pthread_cond_init(&pool->work_signal, nullptr)) goto fail;
    stage = WORK_SIGNAL;
    if (pthread_mutex_init(&pool->done_lock, nullptr)) goto fail;
    stage = DONE_LOCK;
    if (pthread_cond_init(&pool->done_signal, nullptr)) goto fail;
    stage = DONE_SIGNAL;
    pool->task_list = nullptr;
    pool->stop = 0;
    pool->thread_count = n;
    pool->pending = 0;
    pool->running = 0;
    pool->done_count = 0;
    pool->done_waiters = 0;
    pool->ready.store(0);
    pool->done_seen.store(0);
    pool->sleepers.store(0);
    pool->sleeps.store(0);
    pool->threads = static_cast<pthread_t *>(mfnr_calloc(size_t(n), sizeof(pthread_t)));
    pool->started = static_cast<int32_t *>(mfnr_calloc(size_t(n), sizeof(int32_t)));
    if (!pool->threads || !pool->started) goto fail;
    {
        int running = 0;
        for (int i = 0; i < n; ++i) {
            pool->worker_args[i].pool = pool;
            bool ok = !(g_fail_thread_mask & (1u << i)) &&
                      pthread_create(&pool->threads[i], nullptr, worker_loop, &pool->worker_args[i]) == 0;
            pool->started[i] = ok ? 1 : 0;
            running += ok;
        }
        if (running > 0) return 0;
    }
fail:
    release(pool, stage);
    *owner = nullptr;
    return -1;
}

int pool_add_task(pool_t *pool, pool_task_fn fn, void *arg) {
    pool_task_node *node = static_cast<pool_task_node *>(mfnr_malloc(sizeof(pool_task_node)));
    if (!node) return -1;
    node->fn = fn;
    node->arg = arg;
    node->next = nullptr;
    pthread_mutex_lock(&pool->queue_lock);
    pool_task_node **tail = &pool->task_list;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    pool->pending++;
    publish_ready(pool);
    const bool wake = worker_to_wake(pool);
    pthread_mutex_unlock(&pool->queue_lock);
    if (wake) pthread_cond_signal(&pool->work_signal);
    return 0;
}

void pool_reset_done(pool_t *pool) {
    pthread_mutex_lock(&pool->done_lock);
    pool->done_count = 0;
    pool->done_seen.store(0, std::memory_order_release);
    pthread_mutex_unlock(&pool->done_lock);
}

void pool_task_done(pool_t *pool) {
    pthread_mutex_lock(&pool->done_lock);
    pool->done_count++;
    pool->done_seen.store(pool->done_count, std::memory_order_release);
    const bool wake = pool->done_waiters > 0;
    pthread_mutex_unlock(&pool->done_lock);
    if (wake) pthread_cond_signal(&pool->done_signal);
}

void pool_wait_done(pool_t *pool, int m) {
    for (;;) {
        if (pool->done_seen.load(std::memory_order_acquire) == m) return;
        // Run a queued task here rather than wait, when the pool has room.
        pthread_mutex_lock(&pool->queue_lock);
        const bool took = !pool->stop && pool->pending > 0 && pool->running < pool->thread_count;
        if (took) run_first_task(pool);
        pthread_mutex_unlock(&pool->queue_lock);
        if (took) continue;
        // Poll for the last completions (or room for a queued task) a while.
        bool moved = false;
        for (int i = 0; i < POOL_SPIN_POLLS && !moved; ++i) {
            if (pool->done_seen.load(std::memory_order_acquire) == m) return;
            moved = pool->ready.load(std::memory_order_acquire) == READY_TASK;
            if (!moved) cpu_relax();
        }
        if (moved) continue;
        // Otherwise sleep until a task reports completion (every task does, so
        // the count or the queue has moved when this returns).
        pthread_mutex_lock(&pool->done_lock);
        if (pool->done_count != m) {
            pool->done_waiters++;
            pool->sleeps.fetch_add(1, std::memory_order_relaxed);
            pthread_cond_wait(&pool->done_signal, &pool->done_lock);
            pool->done_waiters--;
        }
        pthread_mutex_unlock(&pool->done_lock);
    }
}

int pool_sleeping_workers(const pool_t *pool) { return pool->sleepers.load(std::memory_order_relaxed); }

int64_t pool_sleep_count(const pool_t *pool) { return pool->sleeps.load(std::memory_order_relaxed); }

int pool_destroy(pool_t *pool) {
    if (!pool) return -1;
    pthread_mutex_lock(&pool->queue_lock);
    if (pool->stop) {
        pthread_mutex_unlock(&pool->queue_lock);
        return -1;
    }
    pool->stop = 1;
    publish_ready(pool);
    pthread_mutex_unlock(&pool->queue_lock);
    pthread_cond_broadcast(&pool->work_signal);
    int result = 0;
    for (int i = 0; i < pool->thread_count; ++i) {
        if (pool->started[i] && pthread_join(pool->threads[i], nullptr) != 0) result = -1;
    }
    pool_task_node *node = pool->task_list;
    while (node) {
        pool_task_node *next = node->next;
        mfnr_free(node);
        node = next;
    }
    pool->task_list = nullptr;
    release(pool, DONE_SIGNAL);
    return result;
}
