#include "fusion/outlier_finish.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/numeric.h"

namespace {

// The scale h * bD and step of frame k's luma weight table (luma_table_mode0).
void luma_table_mode0_terms(const merge_params *p, const tile_state *ts, int k, int cY, int cU, int cV,
                            int32_t *scale, int32_t *step) {
    const int32_t h = frame_agreement(p->mean_diff_luma, ts, cY, cU, cV);
    const int32_t bD = p->lum_table[ts->mY / 4];
    *scale = h * bD;
    *step = falloff_step(ts, p->sigma_y[k]);
}

}  // namespace

void luma_table_mode0(const fusion_dsp *dsp, const merge_params *p, const tile_state *ts, int k, int cY, int cU,
                      int cV, int falloff_end, uint8_t *LY) {
    int32_t scale, step;
    luma_table_mode0_terms(p, ts, k, cY, cU, cV, &scale, &step);
    dsp->falloff_table(p->luma_falloff, falloff_end, scale, step, 16, LY);
}

const uint8_t *luma_table_mode0_kept(band_ctx *bc, const tile_state *ts, int k, int cY, int cU, int cV) {
    int32_t scale, step;
    luma_table_mode0_terms(bc->p, ts, k, cY, cU, cV, &scale, &step);
    uint8_t *LY = bc->frame_luma_table[k];
    falloff_table_kept(bc->dsp, &bc->luma_table_key[k], bc->p->luma_falloff, bc->luma_falloff_end, scale, step, 16, LY);
    return LY;
}

namespace {

// The ring of a tile: the samples outside its central 32 x 32.
enum { RING_INNER_BEGIN = 16, RING_INNER_END = 48 };
inline bool in_ring(int y, int x) {
    return y < RING_INNER_BEGIN || y >= RING_INNER_END || x < RING_INNER_BEGIN || x >= RING_INNER_END;
}

}  // namespace

void luma_tile_finish(band_ctx *bc, const tile_state *ts) {
    const merge_params *p = bc->p;
    const band_aux *aux = bc->aux;
    const int pw = bc->pw, cs = pw / 2, n = ts->n;
    uint16_t *row_sums = reinterpret_cast<uint16_t *>(bc->diff_scratch + SCRATCH_ROW_SUMS);
    const uint16_t *A = reinterpret_cast<const uint16_t *>(bc->diff_scratch + SCRATCH_DIFF_SUM);
    uint16_t *B = reinterpret_cast<uint16_t *>(bc->diff_scratch + SCRATCH_BOX_SUM);
    bc->dsp->box_sums(A, row_sums, B, FUSION_HALF);

    // With one frame every step is 0.
    if (n > 1 && ts->chroma_skip < FUSION_HALF)
        bc->dsp->diff_map_add(bc->diff_map + (ts->cidx_b + ts->chroma_skip * cs), cs, A + ts->chroma_skip * FUSION_HALF,
                              FUSION_HALF, FUSION_HALF - ts->chroma_skip, n - 1);

    const int lc = lens_at(aux, ts->y0 + FUSION_HALF, ts->x0 + FUSION_HALF);
    if (lc > p->reduce_len_thr && ts->mY / 4 > p->reduce_lum_thr && ts->dev > p->reduce_var_thr) return;

    uint16_t *ws = bc->wsum[0];
    int32_t *ac = bc->acc[0];
    // Per half-resolution sample: the weight an outlier loses, and whether
    // its box sum marks it misaligned.
    uint8_t reject[FUSION_HALF * FUSION_HALF], busy[FUSION_HALF * FUSION_HALF];
    static_assert(sizeof p->outlier_table >= FUSION_OUTLIER_INDEX_MAX + 4, "the kernels read four bytes at an index");
    bc->dsp->outlier_weights(B, p->outlier_table, reject, busy, FUSION_HALF * FUSION_HALF);
    int count = 0;
    uint8_t lo_row[FUSION_TILE], hi_row[FUSION_TILE];
    const uint8_t *rows[MERGE_MAX_FRAMES];
    for (int y = 0; y < FUSION_TILE; ++y) {
        for (int j = 0; j < n; ++j) rows[j] = ts->y[j] + y * pw;
        bc->dsp->row_extremes(rows, n, lo_row, hi_row, FUSION_TILE);
        // Rows above the band's buffers keep their counts (see tile_state).
        const bool write_counts = y >= ts->luma_skip;
        uint8_t *cmax = write_counts ? luma_ring_row(aux->max_count, pw, ts->y0 + y) + ts->x0 : nullptr;
        uint8_t *cmin = write_counts ? luma_ring_row(aux->min_count, pw, ts->y0 + y) + ts->x0 : nullptr;
        // Ring rows count every column; the others skip the inner columns.
        const bool ring_row = in_ring(y, RING_INNER_BEGIN);
        const int half_row = (y / 2) * FUSION_HALF;
        count += bc->dsp->outlier_row(rows[0], lo_row, hi_row, reject + half_row, busy + half_row, ws + y * FUSION_TILE,
                                      ac + y * FUSION_TILE, cmax, cmin, FUSION_TILE, ring_row ? 0 : RING_INNER_BEGIN,
                                      ring_row ? 0 : RING_INNER_END);
    }

    // 3072 ring pixels: 64^2 - 32^2.
    if (count <= sat_f2i32(p->unaligned_thr * 3072.0f)) return;

    // The mismatch gain of each half-resolution sample's box sum, and per row
    // the lens knee of its 64 columns (the lens map mirrors at its middle
    // column), so that the per-pixel loop is plain arithmetic.
    uint8_t gain[FUSION_HALF * FUSION_HALF];
    for (int i = 0; i < FUSION_HALF * FUSION_HALF; ++i) gain[i] = p->mismatch_gain[local_mean_index(B[i])];
    const uint8_t inc = p->increase_ratio;
    for (int y = 0; y < FUSION_TILE; ++y) {
        const int py = ts->y0 + y;
        const int qy = py <= aux->lens_mid_y ? py : 2 * aux->lens_mid_y - py;
        const uint8_t *lens_row = aux->lens_map + qy * aux->lens_stride;
        uint8_t knee[FUSION_TILE];
        for (int x = 0; x < FUSION_TILE; ++x) {
            const int px = ts->x0 + x;
            knee[x] = p->lens_knee[lens_row[px <= aux->lens_mid_x ? px : 2 * aux->lens_mid_x - px]];
        }
        const uint8_t *gain_row = gain + (y / 2) * FUSION_HALF;
        const uint8_t *ref = ts->y[0] + y * pw;
        uint16_t *ws_row = ws + y * FUSION_TILE;
        int32_t *ac_row = ac + y * FUSION_TILE;
        auto reinforce = [&](int x_begin, int x_end) {
            bc->dsp->reinforce_row(knee + x_begin, gain_row + x_begin / 2, ref + x_begin, inc, ws_row + x_begin,
                                   ac_row + x_begin, x_end - x_begin);
        };
        // Ring rows take every column; the others only those outside the centre.
        if (in_ring(y, RING_INNER_BEGIN)) {
            reinforce(0, FUSION_TILE);
        } else {
            reinforce(0, RING_INNER_BEGIN);
            reinforce(RING_INNER_END, FUSION_TILE);
        }
    }
}
