// The residual denoise as a step of the post-processing chain: where its
// output and row storage lie in the call's memory plan.
#pragma once

#include <cstdint>

#include "post/post_types.h"

struct mfnr_handle;

// True when the level turns the step on.
bool residual_stage_on(const mfnr_handle *h);

// True when the patch step follows it (post/residual_patch.h).
bool residual_patch_on(const mfnr_handle *h);

// Bytes of row storage the step takes (0 when it is off).
long long residual_stage_row_bytes(const mfnr_handle *h);

// Falls back to the reference where the working luma strays from it and
// filters the result, in place; then the patch step where it is on
// (w.residual_levels holds the noise levels between the two).
void residual_stage_run(mfnr_handle *h, const pp_work &w, uint8_t *working);
