/*
 * Fuses a band with per-difference weight tables: the frame step refreshes a frame's luma and
 * chroma tables and runs the luma kernels, and the tile finish then rejects outliers and
 * reinforces the ring.
 */
#include <algorithm>
#include <cstdlib>

#include "fusion/outlier_finish.h"

namespace {

void frame_step_mode0(band_ctx *bc, const tile_state *ts, int k, int cY, int cU, int cV) {
    const merge_params *p = bc->p;
    const uint8_t *LY = luma_table_mode0_kept(bc, ts, k, cY, cU, cV);
    const int32_t h = frame_agreement(p->mean_diff_luma, ts, cY, cU, cV);
    // Chroma also takes h from the luma means, but without the lum_table factor, hence shift 8
    // instead of 16: h = 128 and a falloff of 200 give (25600 + 128) >> 8 = 100.
    falloff_table_kept(bc->dsp, &bc->chroma_table_key[k], p->chroma_falloff, bc->chroma_falloff_end, h,
                       falloff_step(ts, p->sigma_c[k]), 8, chroma_frame_table(bc, k));
    luma_frame_kernels(bc, ts, k, LY);
}

const fusion_variant mode0 = {0, true, frame_step_mode0, luma_tile_finish};

}  // namespace

void core_merge_blks_mode0(const merge_params *p, int first_tile_row, int end_tile_row, int first_row, int end_row,
                           uint16_t *const tile_wsum[3], int32_t *const tile_acc[3], uint16_t *const band_out[3],
                           uint8_t *fused_picture, uint8_t *max_map, uint8_t *min_map, const band_aux *aux,
                           uint8_t *diff_scratch, uint8_t *diff_map) {
    fusion_band_run(&mode0, p, first_tile_row, end_tile_row, first_row, end_row, tile_wsum, tile_acc, band_out,
                    fused_picture, max_map, min_map, aux, diff_scratch, diff_map);
}
