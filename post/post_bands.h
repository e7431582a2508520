// Row bands of a post-processing step on the session pool.
#pragma once

#include "platform/pixel.h"
#include "pool/pool_bands.h"

// Work of one band: rows [r0, r1) of the step's output.
typedef void (*pp_band_fn)(void *ctx, int band, int r0, int r1);

// Runs fn over bands k = 0..3 of rows [k * band_rows, min((k + 1) * band_rows, rows)),
// one pool task each; empty bands are not queued. A task the pool cannot take
// runs on the calling thread. Returns when every band is done.
void pp_run_bands(pool_t *pool, pp_band_fn fn, void *ctx, int rows, int band_rows);

// The same with explicit ranges (n <= 4 bands).
void pp_run_ranges(pool_t *pool, pp_band_fn fn, void *ctx, const int (*ranges)[2], int n);

// Mirrored index without repeating the edge: -1 reads 1, n reads n - 2.
inline int pp_mirror(int i, int n) { return mirror_index(i, n); }
// Repeated-edge index: -1 reads 0, -2 reads 1, n reads n - 1, n + 1 reads n - 2.
inline int pp_repeat(int i, int n) { return repeat_index(i, n); }
