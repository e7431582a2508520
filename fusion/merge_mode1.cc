#include <algorithm>
#include <cstdlib>

#include "fusion/outlier_finish.h"

namespace {

// Box sums above this mark a chroma position as changing between frames.
constexpr int kBusyBoxSum = 274;

void frame_step_mode1(band_ctx *bc, const tile_state *ts, int k, int cY, int cU, int cV) {
    const merge_params *p = bc->p;
    const uint8_t *LY = luma_table_mode0_kept(bc, ts, k, cY, cU, cV);

    // One chroma weight for the whole tile, from the agreement of the means.
    const int32_t hC = frame_agreement(p->mean_diff_chroma, ts, cY, cU, cV);
    const int32_t stepC = falloff_step(ts, p->sigma_c[k]);
    int32_t wC = ((hC * p->chroma_falloff[stepC] + 128) >> 8) & 255;
    const int cs = ts->cstride;
    for (int pl = 1; pl <= 2; ++pl) {
        const uint8_t *cand = pl == 1 ? ts->u[k] : ts->v[k];
        uint16_t *ws = bc->wsum[pl];
        int32_t *ac = bc->acc[pl];
        for (int y = 0; y < FUSION_HALF; ++y) {
            for (int x = 0; x < FUSION_HALF; ++x) {
                const int i = y * FUSION_HALF + x;
                ws[i] = uint16_t(ws[i] + wC);
                ac[i] += wC * cand[y * cs + x];
            }
        }
    }
    luma_frame_kernels(bc, ts, k, LY);
}

}  // namespace

void chroma_reinforce(band_ctx *bc, const tile_state *ts) {
    const merge_params *p = bc->p;
    const uint16_t *B = reinterpret_cast<const uint16_t *>(bc->diff_scratch + SCRATCH_BOX_SUM);
    int count = 0;
    for (int i = 0; i < FUSION_HALF * FUSION_HALF; ++i) count += B[i] > kBusyBoxSum;
    // A tenth of the chroma tile, formed in double precision: 102.
    if (count <= int(FUSION_HALF * 0.1 * FUSION_HALF)) return;

    const int cs = ts->cstride;
    // The added weight depends on the position alone: formed once for both
    // planes (at most 0xFFFF, so 16 bits hold it).
    // Every step fits 16 bits (d * 30 + 128 <= 7778, f * d + 128 <= 65153, the
    // product <= 30 * 254), so the loop runs on 16-bit lanes.
    uint16_t add[FUSION_HALF * FUSION_HALF];
    const uint8_t corner = p->lens_corner;
    for (int y = 0; y < FUSION_HALF; ++y) {
        uint8_t d8[FUSION_HALF];
        // The lens value at the chroma sample with its corner added back (8-bit wrap).
        for (int x = 0; x < FUSION_HALF; ++x) d8[x] = uint8_t(lens_at(bc->aux, ts->y0 + 2 * y, ts->x0 + 2 * x) + corner);
        for (int x = 0; x < FUSION_HALF; ++x) {
            const int i = y * FUSION_HALF + x;
            const uint16_t d = d8[x];
            const uint16_t f = uint16_t(local_mean_index(B[i]));
            add[i] = uint16_t(uint16_t((d * 30 + 128) >> 8) * uint16_t((f * d + 128) >> 8));
        }
    }
    for (int pl = 1; pl <= 2; ++pl) {
        const uint8_t *ref = pl == 1 ? ts->u[0] : ts->v[0];
        uint16_t *ws = bc->wsum[pl];
        int32_t *ac = bc->acc[pl];
        for (int y = 0; y < FUSION_HALF; ++y) {
            const uint8_t *r = ref + y * cs;
            for (int x = 0; x < FUSION_HALF; ++x) {
                const int i = y * FUSION_HALF + x;
                ws[i] = uint16_t(ws[i] + add[i]);
                ac[i] += int32_t(add[i]) * r[x];
            }
        }
    }
}

namespace {

void tile_finish_mode1(band_ctx *bc, const tile_state *ts) {
    luma_tile_finish(bc, ts);
    chroma_reinforce(bc, ts);
}

const fusion_variant mode1 = {1, true, frame_step_mode1, tile_finish_mode1};

}  // namespace

void core_merge_blks_mode1(const merge_params *p, int first_tile_row, int end_tile_row, int first_row, int end_row,
                           uint16_t *const tile_wsum[3], int32_t *const tile_acc[3], uint16_t *const band_out[3],
                           uint8_t *fused_picture, uint8_t *max_map, uint8_t *min_map, const band_aux *aux,
                           uint8_t *diff_scratch, uint8_t *diff_map) {
    fusion_band_run(&mode1, p, first_tile_row, end_tile_row, first_row, end_row, tile_wsum, tile_acc, band_out,
                    fused_picture, max_map, min_map, aux, diff_scratch, diff_map);
}
