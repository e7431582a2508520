// Steps of the merge driver that tests and tools reach one by one.
#pragma once

struct merge_ctx;

// Fills the geometry, frame and displacement fields of merge_params from the
// context header and the frame buffers (first step of zelt_sr_merge).
void merge_fill_params(merge_ctx *ctx);

// Releases the per-run block and destroys the merge pool.
void merge_release(merge_ctx *ctx);
