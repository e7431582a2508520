// The one way a stage spreads work over a pool: a split of rows (or items)
// into bands, one pool task per non-empty band, the dispatcher waiting until
// all are done. A task the pool cannot take runs on the calling thread, so a
// stage never loses work to a full queue or a missing pool.
#pragma once

#include "pool/pool.h"

enum { POOL_MAX_BANDS = 8 };

// Rows [begin[k], end[k]) for band k < count. Empty bands are skipped.
struct pool_band_split {
    int count;
    int begin[POOL_MAX_BANDS];
    int end[POOL_MAX_BANDS];
};

// Bands of band_rows rows each: band k covers [k * band_rows, (k + 1) * band_rows)
// clipped to [0, rows); count bands (at most POOL_MAX_BANDS).
pool_band_split pool_split_fixed(int rows, int band_rows, int count);
// count bands of rows / count rows each (rounded up), the last one shorter.
pool_band_split pool_split_even(int rows, int count);
// count one-item bands: band k is [k, k + 1) (per-frame or per-task stages).
pool_band_split pool_split_items(int count);

// Passes writing fewer samples than this run on the caller alone: at
// 1920 x 1080 the coarse pyramid levels' passes take a few tens of
// microseconds of work, less than handing them to the workers and waiting for
// the last one costs. pool_for_samples gives the pool such a pass runs on.
constexpr long long POOL_MIN_SAMPLES = 150000;
inline pool_t *pool_for_samples(pool_t *pool, long long samples) {
    return samples < POOL_MIN_SAMPLES ? nullptr : pool;
}

// Work of one band: rows [r0, r1) of the stage's output; band is k.
typedef void (*pool_band_fn)(void *ctx, int band, int r0, int r1);

// Runs fn once per non-empty band of split on pool (null: all on the caller)
// and returns when every band is done.
void pool_run_bands(pool_t *pool, pool_band_fn fn, void *ctx, const pool_band_split &split);

// Independent steps handed to the pool as one batch: their bands share the
// threads, and one wait covers them all. Bands are queued set by set; more
// than POOL_MAX_SETS sets run as several batches, in order.
enum { POOL_MAX_SETS = 2 };
struct pool_band_set {
    pool_band_fn fn;
    void *ctx;
    pool_band_split split;
};
void pool_run_band_sets(pool_t *pool, const pool_band_set *sets, int count);
