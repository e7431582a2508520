/*
 * Both entry points build a band split and hand it to the pool.
 */
#include "post/post_bands.h"

void pp_run_ranges(pool_t *pool, pp_band_fn fn, void *ctx, const int (*ranges)[2], int n) {
    pool_band_split split{};
    // Ranges past the fourth are ignored: n = 6 runs ranges 0 to 3.
    split.count = n < 4 ? n : 4;
    for (int k = 0; k < split.count; ++k) {
        split.begin[k] = ranges[k][0];
        split.end[k] = ranges[k][1];
    }
    pool_run_bands(pool, fn, ctx, split);
}

void pp_run_bands(pool_t *pool, pp_band_fn fn, void *ctx, int rows, int band_rows) {
    pool_run_bands(pool, fn, ctx, pool_split_fixed(rows, band_rows, 4));
}
