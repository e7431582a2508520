/*
 * Gates the residual filter and the patch pass that can follow it, sizes their row storage and
 * runs them in place on the working luma. Both passes compare against the luma of the reference
 * frame. They share w.residual_rows, so that storage must hold residual_stage_row_bytes for the
 * same handle settings.
 */
#include "post/residual_stage.h"

#include "api/handle.h"
#include "post/merge_maps.h"
#include "post/residual_denoise.h"
#include "post/residual_patch.h"

bool residual_stage_on(const mfnr_handle *h) { return h->residual_sigma > 0.0f; }

bool residual_patch_on(const mfnr_handle *h) { return residual_stage_on(h) && h->residual_patch > 0.0f; }

long long residual_stage_row_bytes(const mfnr_handle *h) {
    if (!residual_stage_on(h)) return 0;
    const long long filter = residual_scratch_bytes(h->width);
    // The patch step runs after the filter, in the same rows.
    const long long patch = residual_patch_on(h) ? residual_patch_scratch_bytes(h->width) : 0;
    return filter > patch ? filter : patch;
}

void residual_stage_run(mfnr_handle *h, const pp_work &w, uint8_t *working) {
    const int W = h->width, H = h->height;
    const pp_merge_maps maps = pp_merge_maps_of(h);
    // The quarter of T_row_max is rounded up: 10 gives 13 / 4 = 3.
    const residual_diff_source diff{maps.ghost_source, 2 * h->border * ((h->T_row_max + 3) / 4), h->border};
    const residual_params p{h->residual_sigma, h->residual_static, h->residual_motion, h->residual_reject,
                            h->residual_shot};
    const uint8_t *ref = h->input_records[h->ref_index].buffer;
    if (!residual_patch_on(h)) {
        residual_denoise(h->pool, working, ref, W, H, diff, p, w.residual_rows);
        return;
    }
    // The filter hands its noise levels to the patch pass through this struct, so the two calls
    // cannot be swapped.
    residual_levels levels{w.residual_levels, 0};
    residual_denoise(h->pool, working, ref, W, H, diff, p, w.residual_rows, &levels);
    const residual_patch_params pp{h->residual_patch, h->residual_sigma, h->residual_shot};
    residual_patch_denoise(h->pool, working, ref, W, H, levels.plane, pp, levels.static_level, w.residual_rows);
}
