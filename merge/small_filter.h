// Half-resolution luma planes for the fusion, made from the reduced images
// the alignment left: border by reflection, then a copy or a 3 x 3 smoothing.
#pragma once

#include <cstdint>

struct merge_ctx;

// sources[k]: pixel (0, 0) of reduced image k (its border is filled in
// place, one image a task on the merge pool); destinations[k]: half_planes[k].
// The filter runs 4 tasks on the merge pool; returns when all n frames are done.
void small_filter_adapt(merge_ctx *ctx, uint8_t *const *sources, uint8_t *const *destinations, int n);
