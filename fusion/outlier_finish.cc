#include "fusion/outlier_finish.h"

#include <algorithm>
#include <cstdlib>

#include "platform/numeric.h"

void diff_table_build(band_ctx *bc) {
    const int n = bc->p->fuse_count;
    for (int j = 0; j <= FUSION_DIFF_MAX; ++j) bc->diff_div[j] = n > 1 ? uint8_t((j / (n - 1)) >> 2) : 0;
}

void luma_table_mode0(const merge_params *p, const tile_state *ts, int k, int cY, int cU, int cV, uint8_t *LY) {
    const int32_t h = frame_agreement(p->mean_diff_luma, ts, cY, cU, cV);
    const int32_t bD = p->lum_table[ts->mY / 4];
    const int32_t stepY = falloff_step(ts, p->sigma_y[k]);
    for (int d = 0; d < 256; ++d) LY[d] = uint8_t((h * bD * p->luma_falloff[std::min(d * stepY, 1023)] + 32768) >> 16);
}

void luma_frame_kernels(band_ctx *bc, const tile_state *ts, int k, const uint8_t *LY) {
    const int cs = bc->pw / 2;
    uint8_t *wmap = bc->aux->weight_map;
    uint16_t *dsum = reinterpret_cast<uint16_t *>(bc->diff_scratch + SCRATCH_DIFF_SUM);
    bc->dsp->half_weights(ts->half[k], ts->half[0], cs, LY, wmap, dsum, FUSION_HALF);
    bc->dsp->luma_accumulate(wmap, ts->y[k], bc->pw, bc->wsum[0], bc->acc[0], FUSION_HALF);
}

namespace {

inline bool in_ring(int y, int x) { return y < 16 || y >= 48 || x < 16 || x >= 48; }

}  // namespace

void luma_tile_finish(band_ctx *bc, const tile_state *ts) {
    const merge_params *p = bc->p;
    const band_aux *aux = bc->aux;
    const int pw = bc->pw, cs = pw / 2, n = ts->n;
    uint16_t *row_sums = reinterpret_cast<uint16_t *>(bc->diff_scratch + SCRATCH_ROW_SUMS);
    const uint16_t *A = reinterpret_cast<const uint16_t *>(bc->diff_scratch + SCRATCH_DIFF_SUM);
    uint16_t *B = reinterpret_cast<uint16_t *>(bc->diff_scratch + SCRATCH_BOX_SUM);
    box_sums_5x5(A, row_sums, B);

    for (int v = ts->chroma_skip; v < FUSION_HALF; ++v) {
        uint8_t *dm = bc->diff_map + (ts->cidx_b + v * cs);
        for (int u = 0; u < FUSION_HALF; ++u)
            dm[u] = uint8_t(dm[u] + bc->diff_div[std::min(int(A[v * FUSION_HALF + u]), int(FUSION_DIFF_MAX))]);
    }

    const int lc = aux->lens_map[ts->idx + FUSION_HALF * pw + FUSION_HALF];
    if (lc > p->reduce_len_thr && ts->mY / 4 > p->reduce_lum_thr && ts->dev > p->reduce_var_thr) return;

    uint16_t *ws = bc->wsum[0];
    int32_t *ac = bc->acc[0];
    int count = 0;
    uint8_t lo_row[FUSION_TILE], hi_row[FUSION_TILE];
    const uint8_t *rows[MERGE_MAX_FRAMES];
    for (int y = 0; y < FUSION_TILE; ++y) {
        const bool write_counts = y >= ts->luma_skip;
        for (int j = 0; j < n; ++j) rows[j] = ts->y[j] + y * pw;
        bc->dsp->row_extremes(rows, n, lo_row, hi_row, FUSION_TILE);
        for (int x = 0; x < FUSION_TILE; ++x) {
            const int lo = lo_row[x], hi = hi_row[x];
            if (hi < lo + 5) continue;
            const int p0 = rows[0][x];
            const int beta = B[(y / 2) * FUSION_HALF + x / 2];
            if (p0 == hi || p0 == lo) {
                const int R = p->outlier_table[std::min(beta, 9575)];
                const int i = y * FUSION_TILE + x;
                ws[i] = uint16_t(ws[i] - R);
                ac[i] -= R * p0;
                if (write_counts) {
                    uint8_t *cnt = (p0 == hi ? aux->max_count : aux->min_count) + (ts->idx_b + y * pw + x);
                    *cnt = uint8_t(*cnt + 1);
                }
            }
            if (beta > 1524 && in_ring(y, x)) ++count;
        }
    }

    // 3072 ring pixels: 64^2 - 32^2.
    if (count <= sat_f2i32(p->unaligned_thr * 3072.0f)) return;

    for (int y = 0; y < FUSION_TILE; ++y) {
        for (int x = 0; x < FUSION_TILE; ++x) {
            if (!in_ring(y, x)) continue;
            const int o = y * pw + x;
            const int32_t Rl = p->lens_knee[aux->lens_map[ts->idx + o]];
            const int f = local_mean_index(B[(y / 2) * FUSION_HALF + x / 2]);
            const int32_t delta =
                (((Rl * p->increase_ratio + 128) >> 8) * ((Rl * p->mismatch_gain[f] + 128) >> 8)) & 0xFFFF;
            const int i = y * FUSION_TILE + x;
            // The normaliser reads the sum as signed 16-bit: the added weight
            // stops at 32767 so the pixel stays a weighted mean.
            const int32_t room = std::max(32767 - int32_t(int16_t(ws[i])), 0);
            const int32_t d = std::min(delta, room);
            ws[i] = uint16_t(ws[i] + d);
            ac[i] += d * ts->y[0][o];
        }
    }
}
