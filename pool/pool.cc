#include "pool/pool.h"

#include <cstring>

#include "platform/alloc.h"

namespace {

unsigned g_fail_thread_mask = 0;

// Takes the first queued task (queue_lock held, pending > 0) and runs it with
// the lock released; returns with the lock held again.
void run_first_task(pool_t *pool) {
    pool_task_node *node = pool->task_list;
    pool->task_list = node->next;
    pool->pending--;
    pool->running++;
    pthread_mutex_unlock(&pool->queue_lock);
    // The node goes before the task runs: once a task reports completion,
    // its dispatcher may return and the pool must hold nothing of that batch.
    const pool_task_fn fn = node->fn;
    void *const arg = node->arg;
    mfnr_free(node);
    fn(arg);
    pthread_mutex_lock(&pool->queue_lock);
    pool->running--;
    // A thread may have found the pool full while this task ran.
    if (pool->pending > 0) pthread_cond_signal(&pool->work_signal);
}

void *worker_loop(void *argp) {
    pool_t *pool = static_cast<pool_worker_arg *>(argp)->pool;
    pthread_mutex_lock(&pool->queue_lock);
    for (;;) {
        while (!pool->stop && (pool->pending == 0 || pool->running >= pool->thread_count))
            pthread_cond_wait(&pool->work_signal, &pool->queue_lock);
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
    std::memset(pool, 0, sizeof *pool);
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
    pthread_mutex_unlock(&pool->queue_lock);
    pthread_cond_signal(&pool->work_signal);
    return 0;
}

void pool_reset_done(pool_t *pool) {
    pthread_mutex_lock(&pool->done_lock);
    pool->done_count = 0;
    pthread_mutex_unlock(&pool->done_lock);
}

void pool_task_done(pool_t *pool) {
    pthread_mutex_lock(&pool->done_lock);
    pool->done_count++;
    pthread_mutex_unlock(&pool->done_lock);
    pthread_cond_signal(&pool->done_signal);
}

void pool_wait_done(pool_t *pool, int m) {
    for (;;) {
        pthread_mutex_lock(&pool->done_lock);
        const bool done = pool->done_count == m;
        pthread_mutex_unlock(&pool->done_lock);
        if (done) return;
        // Run a queued task here rather than sleep, when the pool has room.
        pthread_mutex_lock(&pool->queue_lock);
        const bool took = !pool->stop && pool->pending > 0 && pool->running < pool->thread_count;
        if (took) run_first_task(pool);
        pthread_mutex_unlock(&pool->queue_lock);
        if (took) continue;
        // Otherwise sleep until a task reports completion (every task does, so
        // the count or the queue has moved when this returns).
        pthread_mutex_lock(&pool->done_lock);
        if (pool->done_count != m) pthread_cond_wait(&pool->done_signal, &pool->done_lock);
        pthread_mutex_unlock(&pool->done_lock);
    }
}

int pool_destroy(pool_t *pool) {
    if (!pool) return -1;
    pthread_mutex_lock(&pool->queue_lock);
    if (pool->stop) {
        pthread_mutex_unlock(&pool->queue_lock);
        return -1;
    }
    pool->stop = 1;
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
