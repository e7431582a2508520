/*
 * Fuses a band by agreement weights alone: one agreement value scales both the luma and the chroma
 * table of a frame, and no tile finish adjusts the sums afterwards.
 */
#include <algorithm>
#include <cstdlib>

#include "fusion/band_frame.h"

namespace {

void frame_step_plain(band_ctx *bc, const tile_state *ts, int k, int cY, int cU, int cV) {
    const merge_params *p = bc->p;
    const int32_t h = frame_agreement(p->mean_diff_luma, ts, cY, cU, cV);
    uint8_t *LY = bc->frame_luma_table[k];
    // The scale is h without the lum_table factor of modes 0 and 1, so the shift is 8. The key
    // must stay paired with frame k's table, which is reused while scale and step repeat.
    falloff_table_kept(bc->dsp, &bc->luma_table_key[k], p->luma_falloff, bc->luma_falloff_end, h,
                       falloff_step(ts, p->sigma_y[k]), 8, LY);
    falloff_table_kept(bc->dsp, &bc->chroma_table_key[k], p->chroma_falloff, bc->chroma_falloff_end, h,
                       falloff_step(ts, p->sigma_c[k]), 8, chroma_frame_table(bc, k));
    luma_frame_kernels(bc, ts, k, LY);
}

const fusion_variant plain = {2, false, frame_step_plain, nullptr};

}  // namespace

void core_merge_blks_plain(const merge_params *p, int first_tile_row, int end_tile_row, int first_row, int end_row,
                           uint16_t *const tile_wsum[3], int32_t *const tile_acc[3], uint16_t *const band_out[3],
                           uint8_t *fused_picture, uint8_t *max_map, uint8_t *min_map, const band_aux *aux,
                           uint8_t *diff_scratch) {
    // The difference map is added to in luma_tile_finish, which this variant does not run, so null
    // is passed.
    fusion_band_run(&plain, p, first_tile_row, end_tile_row, first_row, end_row, tile_wsum, tile_acc, band_out,
                    fused_picture, max_map, min_map, aux, diff_scratch, nullptr);
}
