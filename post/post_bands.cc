#include "post/post_bands.h"

namespace {

struct band_task {
    pool_t *pool;
    pp_band_fn fn;
    void *ctx;
    int band, r0, r1;
};

void *band_entry(void *arg) {
    band_task *t = static_cast<band_task *>(arg);
    t->fn(t->ctx, t->band, t->r0, t->r1);
    pool_task_done(t->pool);
    return nullptr;
}

}  // namespace

void pp_run_ranges(pool_t *pool, pp_band_fn fn, void *ctx, const int (*ranges)[2], int n) {
    band_task tasks[4];
    int queued = 0;
    if (pool) pool_reset_done(pool);
    for (int k = 0; k < n && k < 4; ++k) {
        if (ranges[k][1] <= ranges[k][0]) continue;
        tasks[k] = {pool, fn, ctx, k, ranges[k][0], ranges[k][1]};
        if (pool && pool_add_task(pool, band_entry, &tasks[k]) == 0)
            ++queued;
        else
            fn(ctx, k, ranges[k][0], ranges[k][1]);
    }
    if (pool) pool_wait_done(pool, queued);
}

void pp_run_bands(pool_t *pool, pp_band_fn fn, void *ctx, int rows, int band_rows) {
    int ranges[4][2];
    for (int k = 0; k < 4; ++k) {
        const long long a = (long long)k * band_rows, b = (long long)(k + 1) * band_rows;
        ranges[k][0] = int(a < rows ? a : rows);
        ranges[k][1] = int(b < rows ? b : rows);
    }
    pp_run_ranges(pool, fn, ctx, ranges, 4);
}
