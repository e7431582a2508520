/*
 * Cuts a range of rows or items into half-open bands and runs a callback over them, on pool
 * threads or on the caller. The split functions are pure arithmetic; pool_run_band_sets turns each
 * non-empty band into a task record, queues it and waits, while band_entry runs the callback and
 * reports back. The done count is shared through the pool, so reset, queue and wait must stay in
 * that order.
 */
#include "pool/pool_bands.h"

namespace {

struct band_task {
    pool_t *pool;
    pool_band_fn fn;
    void *ctx;
    int band, r0, r1;
};

void *band_entry(void *arg) {
    const band_task *t = static_cast<const band_task *>(arg);
    t->fn(t->ctx, t->band, t->r0, t->r1);
    pool_task_done(t->pool);
    return nullptr;
}

int clip(long long v, int rows) { return v < 0 ? 0 : (v > rows ? rows : int(v)); }

}  // namespace

pool_band_split pool_split_fixed(int rows, int band_rows, int count) {
    pool_band_split s{};
    s.count = count < 0 ? 0 : (count > POOL_MAX_BANDS ? POOL_MAX_BANDS : count);
    for (int k = 0; k < s.count; ++k) {
        // Widened before multiplying, so a large band_rows cannot overflow int before the clip.
        s.begin[k] = clip((long long)k * band_rows, rows);
        s.end[k] = clip((long long)(k + 1) * band_rows, rows);
    }
    return s;
}

pool_band_split pool_split_even(int rows, int count) {
    if (count < 1) count = 1;
    // Rounding up can leave trailing bands empty: 5 rows in 4 bands give 2 rows each, so [0, 2),
    // [2, 4), [4, 5) and an empty [5, 5).
    return pool_split_fixed(rows, (rows + count - 1) / count, count);
}

pool_band_split pool_split_items(int count) {
    pool_band_split s{};
    s.count = count < 0 ? 0 : (count > POOL_MAX_BANDS ? POOL_MAX_BANDS : count);
    for (int k = 0; k < s.count; ++k) {
        s.begin[k] = k;
        s.end[k] = k + 1;
    }
    return s;
}

void pool_run_band_sets(pool_t *pool, const pool_band_set *sets, int count) {
    // A pool of one thread would run the bands one at a time in this order
    // anyway; on the caller they cost no hand-over between threads.
    if (pool && pool->thread_count == 1) pool = nullptr;
    // More sets than one batch holds: the first batch, then the rest.
    const int here = count > POOL_MAX_SETS ? POOL_MAX_SETS : count;
    // Workers hold pointers into this array, so the function must not return before the wait
    // below.
    band_task tasks[POOL_MAX_SETS * POOL_MAX_BANDS];
    int queued = 0, n = 0;
    if (pool) pool_reset_done(pool);
    for (int s = 0; s < here; ++s) {
        const pool_band_split &split = sets[s].split;
        for (int k = 0; k < split.count && k < POOL_MAX_BANDS; ++k) {
            if (split.end[k] <= split.begin[k]) continue;
            band_task &t = tasks[n++];
            t = {pool, sets[s].fn, sets[s].ctx, k, split.begin[k], split.end[k]};
            if (!pool || pool_add_task(pool, band_entry, &t) != 0)
                t.fn(t.ctx, k, t.r0, t.r1);
            else
                ++queued;
        }
    }
    // Counts accepted tasks only: bands run on the caller never reach pool_task_done, and waiting
    // for them would hang.
    if (pool) pool_wait_done(pool, queued);
    if (count > here) pool_run_band_sets(pool, sets + here, count - here);
}

void pool_run_bands(pool_t *pool, pool_band_fn fn, void *ctx, const pool_band_split &split) {
    const pool_band_set set{fn, ctx, split};
    pool_run_band_sets(pool, &set, 1);
}
