/*
 * Both functions advance the companion's next cursor, so each waiting step runs once and in order,
 * either beside matching bands or alone in the final drain.
 */
#include "align/align_overlap.h"

#include "api/handle.h"

void align_run_bands(mfnr_handle *h, pool_band_fn fn, void *ctx, const pool_band_split &split) {
    align_companion *c = h->align.companion;
    if (!c || c->next >= c->count) {
        pool_run_bands(h->pool, fn, ctx, split);
        return;
    }
    const pool_band_set sets[2] = {{fn, ctx, split}, c->steps[c->next++]};
    pool_run_band_sets(h->pool, sets, 2);
}

void align_companion_finish(mfnr_handle *h) {
    align_companion *c = h->align.companion;
    // Later align_run_bands calls then run their bands alone, while c still reaches the remaining
    // steps.
    h->align.companion = nullptr;
    if (!c) return;
    for (; c->next < c->count; ++c->next) {
        const pool_band_set &s = c->steps[c->next];
        pool_run_bands(h->pool, s.fn, s.ctx, s.split);
    }
}
