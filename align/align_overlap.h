// Overlap of frames on the session pool: the next frame's pyramid steps ride
// along with the steps of this frame's block matching, so that each batch
// holds the bands of both and the threads wait at fewer barriers.
#pragma once

#include "pool/pool_bands.h"

struct mfnr_handle;

// Steps waiting to ride along, taken in order, one per matching step.
struct align_companion {
    const pool_band_set *steps;
    int count, next;
};

// Runs the bands of split on the session pool, together with the next
// waiting companion step when there is one.
void align_run_bands(mfnr_handle *h, pool_band_fn fn, void *ctx, const pool_band_split &split);

// Runs the companion steps no matching step took, one batch each, and clears
// the handle's companion.
void align_companion_finish(mfnr_handle *h);
