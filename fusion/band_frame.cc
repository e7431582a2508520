#include "fusion/band_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "align/subpixel.h"
#include "fusion/chroma_tiles.h"
#include "fusion/outside_tiles.h"
#include "fusion/subpixel_tiles.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/numeric.h"
#include "platform/pixel.h"

void tile_means(const uint8_t *y, const uint8_t *u, const uint8_t *v, int pw, int cs, int *mY, int *mU, int *mV,
                int *dev) {
    const fusion_dsp *dsp = fusion_dsp_get();
    const int32_t sy = int32_t(dsp->block_sum(y, pw, FUSION_TILE, FUSION_TILE));
    const int32_t su = int32_t(dsp->block_sum(u, cs, FUSION_HALF, FUSION_HALF));
    const int32_t sv = int32_t(dsp->block_sum(v, cs, FUSION_HALF, FUSION_HALF));
    // Quarter levels, stored as 16-bit values.
    *mY = int16_t((4 * sy) / (FUSION_TILE * FUSION_TILE));
    *mU = int16_t((4 * su) / (FUSION_HALF * FUSION_HALF));
    *mV = int16_t((4 * sv) / (FUSION_HALF * FUSION_HALF));
    if (dev) {
        const uint8_t m = uint8_t(*mY / 4);
        *dev = int32_t(dsp->block_abs_dev(y, pw, FUSION_TILE, FUSION_TILE, m)) / (FUSION_TILE * FUSION_TILE);
    }
}

int lens_floor_from_ratio(float ratio) {
    int32_t v = sat_f2i32(255.0f * (1.0f - ratio));
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

int tile_lens_strength(int lens_floor, const uint8_t *knee, uint8_t centre) {
    return lens_floor > 254 ? 255 : std::max(lens_floor, int(knee[centre]));
}

void knee_table_build(uint8_t *knee, uint8_t corner) {
    const unsigned d = 255u - corner;
    for (unsigned x = 0; x < 256; ++x) knee[x] = x < d ? uint8_t((256u * x) / d) : 255;
}

namespace {

// The luma sums of every frame of the tile, from their weight maps.
void luma_frames_accumulate(band_ctx *bc, const tile_state *ts) {
    const uint8_t *wmaps[MERGE_MAX_FRAMES], *cands[MERGE_MAX_FRAMES];
    for (int k = 1; k < ts->n; ++k) {
        wmaps[k - 1] = bc->frame_wmap[k];
        cands[k - 1] = ts->y[k];
    }
    if (ts->n > 1)
        bc->dsp->luma_accumulate_frames(wmaps, cands, ts->n - 1, bc->pw, bc->wsum[0], bc->acc[0], FUSION_HALF);
}

// Round-to-nearest path: frame k's chroma tiles into the band's compact
// tiles, resampled at half a sample where its luma origin is odd.
// The chroma sums of every frame of the tile, from their weight tables.
void chroma_frames_accumulate(band_ctx *bc, const tile_state *ts) {
    if (!bc->chroma_tables_filled || ts->n < 2) return;
    const uint8_t *tables[MERGE_MAX_FRAMES], *cands[MERGE_MAX_FRAMES];
    for (int k = 1; k < ts->n; ++k) tables[k - 1] = bc->frame_chroma_table[k];
    for (int pl = 1; pl <= 2; ++pl) {
        for (int k = 1; k < ts->n; ++k) cands[k - 1] = pl == 1 ? ts->u[k] : ts->v[k];
        bc->dsp->chroma_accumulate_frames(cands, pl == 1 ? ts->u[0] : ts->v[0], ts->cstride, tables, ts->n - 1,
                                          bc->wsum[pl], bc->acc[pl], FUSION_HALF);
    }
}

void compact_chroma(band_ctx *bc, tile_state *ts, int k, int odd_y, int odd_x) {
    const int cs = bc->pw / 2;
    uint8_t *u = bc->chroma_tiles[0][k], *v = bc->chroma_tiles[1][k];
    if (odd_y || odd_x) {
        chroma_tile_half_sample(ts->u[k], cs, odd_y, odd_x, u, FUSION_HALF);
        chroma_tile_half_sample(ts->v[k], cs, odd_y, odd_x, v, FUSION_HALF);
    } else {
        chroma_tile_copy(ts->u[k], cs, u, FUSION_HALF);
        chroma_tile_copy(ts->v[k], cs, v, FUSION_HALF);
    }
    ts->u[k] = u;
    ts->v[k] = v;
    ts->cstride = FUSION_HALF;
}

// Sub-pixel alignment: frame k's candidate at padded luma origin (yk, xk),
// inside the padded frame, moved by the quarter-pixel refinement of its
// vector, into the band's scratch. False (the whole-pixel candidate is read
// as it is) without the key or when the refinement is zero. keep: frame k's
// half-tile sums from the tile before in the row.
bool subpixel_fetch(const merge_params *p, const band_aux *aux, subpixel_half_sums *keep, tile_state *ts, int k, int yk,
                    int xk) {
    if (!aux->subpixel_tiles) return false;
    uint8_t local[SUBPIXEL_LUMA_WINDOW];
    int stride = 0;
    const uint8_t *cand = subpixel_luma_window(p, k, yk, xk, local, &stride);
    // The match is judged on the reference tile's picture samples: a border
    // tile's rows and columns in the padding mirror the picture, and move the
    // other way.
    const int b = p->border;
    const int u0 = std::max(b - ts->y0, 0), u1 = std::min(b + p->height - ts->y0, int(FUSION_TILE));
    const int v0 = std::max(b - ts->x0, 0), v1 = std::min(b + p->width - ts->x0, int(FUSION_TILE));
    if (u1 <= u0 || v1 <= v0) return false;
    int qy = 0, qx = 0;
    const uint8_t *ref = ts->y[0] + (std::ptrdiff_t(u0) * p->pw + v0);
    const uint8_t *block = cand + (std::ptrdiff_t(u0) * stride + v0);
    if (cand == local + stride + 1)  // a copy: its samples change from tile to tile
        subpixel_refine(ref, p->pw, block, stride, u1 - u0, v1 - v0, &qy, &qx);
    else
        subpixel_refine_kept(ref, p->pw, block, stride, u1 - u0, v1 - v0, keep, &qy, &qx);
    if (qy == 0 && qx == 0) return false;
    const subpixel_candidate c = subpixel_tiles_fill(p, aux->half_planes, aux->subpixel_tiles, k, yk, xk, qy, qx);
    ts->y[k] = c.y;
    ts->half[k] = c.half;
    ts->u[k] = c.u;
    ts->v[k] = c.v;
    return true;
}

void tile_init(band_ctx *bc, const tile_state *ts) {
    const int cs = ts->cstride;
    uint16_t *ws = bc->wsum[0];
    int32_t *ac = bc->acc[0];
    for (int y = 0; y < FUSION_TILE; ++y) {
        const uint8_t *r = ts->y[0] + y * bc->pw;
        for (int x = 0; x < FUSION_TILE; ++x) {
            ws[y * FUSION_TILE + x] = 256;
            ac[y * FUSION_TILE + x] = int32_t(r[x]) * 256;
        }
    }
    for (int pl = 1; pl <= 2; ++pl) {
        const uint8_t *ref = pl == 1 ? ts->u[0] : ts->v[0];
        for (int y = 0; y < FUSION_HALF; ++y) {
            for (int x = 0; x < FUSION_HALF; ++x) {
                bc->wsum[pl][y * FUSION_HALF + x] = 256;
                bc->acc[pl][y * FUSION_HALF + x] = int32_t(ref[y * cs + x]) * 256;
            }
        }
    }
    std::memset(bc->diff_scratch + SCRATCH_DIFF_SUM, 0, FUSION_HALF * FUSION_HALF * sizeof(uint16_t));
}

void tile_blend(band_ctx *bc, const tile_state *ts) {
    const merge_params *p = bc->p;
    const int pw = bc->pw, cs = pw / 2;
    const auto normalize_row = p->round_nearest ? bc->dsp->normalize_row_nearest : bc->dsp->normalize_row;
    for (int y = ts->luma_skip; y < FUSION_TILE; ++y)
        normalize_row(luma_ring_row(bc->band_out[0], pw, ts->y0 + y) + ts->x0, bc->wsum[0] + y * FUSION_TILE,
                      bc->acc[0] + y * FUSION_TILE, p->luma_window + y * FUSION_TILE, FUSION_TILE);
    for (int pl = 1; pl <= 2; ++pl)
        for (int y = ts->chroma_skip; y < FUSION_HALF; ++y)
            normalize_row(chroma_ring_row(bc->band_out[pl], cs, ts->y0 / 2 + y) + ts->x0 / 2,
                          bc->wsum[pl] + y * FUSION_HALF, bc->acc[pl] + y * FUSION_HALF,
                          p->chroma_window + y * FUSION_HALF, FUSION_HALF);
}

void process_tile(const fusion_variant *var, band_ctx *bc, int r, int c) {
    const merge_params *p = bc->p;
    const band_aux *aux = bc->aux;
    const int pw = bc->pw, ph = bc->ph;
    const int A = pw * ph;
    tile_state ts;
    ts.r = r;
    ts.c = c;
    ts.ti = r * p->T_col_max + c;
    ts.n = p->fuse_count;
    ts.y0 = aux->row_origin[r];
    ts.x0 = aux->col_origin[c];
    ts.idx = ts.y0 * pw + ts.x0;
    ts.cidx = ((ts.y0 / 2) * pw) / 2 + ts.x0 / 2;
    ts.cidx_b = ts.cidx - ((bc->y_b / 2) * pw) / 2;
    // A shifted last tile row can start above the band's buffers; its rows
    // there belong to the band above and are left to it.
    ts.luma_skip = std::max(bc->y_b - ts.y0, 0);
    ts.chroma_skip = std::max(bc->y_b / 2 - ts.y0 / 2, 0);

    const uint8_t *ref = p->ref_planes;
    ts.y[0] = ref + ts.idx;
    ts.u[0] = p->chroma_planes[0] + ts.cidx;
    ts.v[0] = p->chroma_planes[0] + A / 4 + ts.cidx;
    ts.half[0] = aux->half_planes[0] + ts.cidx;

    ts.strength = tile_lens_strength(bc->lens_floor, bc->knee, lens_at(aux, ts.y0 + FUSION_HALF, ts.x0 + FUSION_HALF));
    ts.dev = 0;
    ts.cstride = pw / 2;
    if (p->round_nearest) compact_chroma(bc, &ts, 0, 0, 0);
    tile_means(ts.y[0], ts.u[0], ts.v[0], pw, ts.cstride, &ts.mY, &ts.mU, &ts.mV, var->with_dev ? &ts.dev : nullptr);

    // Candidate origins are kept inside the padded frames whatever the
    // displacement, or with the outside matching within its reach outside
    // them; the tables themselves stay as the alignment wrote them.
    const int y_max = p->height - FUSION_STEP, x_max = p->width - FUSION_STEP;
    const int reach = p->outside_reach;
    for (int k = 1; k < ts.n; ++k) {
        int yk = std::min(std::max(ts.y0 + p->mv_y[k][ts.ti], -reach), y_max + reach);
        int xk = std::min(std::max(ts.x0 + p->mv_x[k][ts.ti], -reach), x_max + reach);
        int odd_y = yk & 1, odd_x = xk & 1;
        if (yk < 0 || yk > y_max || xk < 0 || xk > x_max) {
            const outside_candidate c =
                outside_tiles_fill(p, aux->half_planes, aux->outside_tiles, k, ts.y0, ts.x0, yk, xk);
            ts.y[k] = c.y;
            ts.half[k] = c.half;
            // Its chroma is the reference's: a border tile's vector rests on
            // fewer samples, and the wide chroma falloffs would merge a
            // slightly wrong match that the luma's turn away.
            ts.u[k] = p->chroma_planes[0] + ts.cidx;
            ts.v[k] = ts.u[k] + A / 4;
            odd_y = odd_x = 0;
        } else if (subpixel_fetch(p, aux, bc->subpixel_halves + k, &ts, k, yk, xk)) {
            odd_y = odd_x = 0;  // the resampling places the chroma at its exact position
        } else {
            int ck = ((yk / 2) * pw) / 2 + xk / 2;
            const uint8_t *fp = p->frame_planes[k];
            ts.y[k] = fp + (yk * pw + xk);
            ts.u[k] = p->chroma_planes[k] + ck;
            ts.v[k] = ts.u[k] + A / 4;
            ts.half[k] = aux->half_planes[k] + ck;
        }
        if (p->round_nearest) compact_chroma(bc, &ts, k, odd_y, odd_x);
    }

    tile_init(bc, &ts);
    bc->chroma_tables_filled = false;
    for (int k = 1; k < ts.n; ++k) {
        int cY, cU, cV;
        tile_means(ts.y[k], ts.u[k], ts.v[k], pw, ts.cstride, &cY, &cU, &cV, nullptr);
        var->frame_step(bc, &ts, k, cY, cU, cV);
    }
    luma_frames_accumulate(bc, &ts);
    chroma_frames_accumulate(bc, &ts);
    if (var->tile_finish) var->tile_finish(bc, &ts);
    tile_blend(bc, &ts);
}

// Count-map rows [FUSION_STEP first_tile_row, count_rows_end) are the band's;
// a band past the last tile row has none.
int count_rows_end(const band_ctx *bc) {
    const int T = bc->p->T_row_max;
    if (bc->first_tile_row >= T) return 0;
    return bc->end_tile_row == T ? bc->ph : FUSION_STEP * bc->end_tile_row;
}

// Finishes padded luma rows [rows_done, end) of the band, and the chroma rows
// they cover: picture rows of the band are converted, count-map rows of the
// band copied into the whole-picture maps, and the ring rows that tiles wrote
// cleared for the rows that follow (a row no tile reached reads zero).
void finish_rows(band_ctx *bc, int end) {
    const merge_params *p = bc->p;
    const int W = p->width, H = p->height, pw = bc->pw, cs = pw / 2;
    const int b = FUSION_BORDER;
    const auto convert_luma_row = p->round_nearest ? bc->dsp->convert_luma_row_nearest : bc->dsp->convert_luma_row;
    const auto convert_chroma_row =
        p->round_nearest ? bc->dsp->convert_chroma_row_nearest : bc->dsp->convert_chroma_row;
    const int count_end = count_rows_end(bc);
    const size_t row_bytes = size_t(pw);
    for (int row = bc->rows_done; row < end; ++row) {
        uint16_t *sum = luma_ring_row(bc->band_out[0], pw, row);
        uint8_t *cmax = luma_ring_row(bc->aux->max_count, pw, row);
        uint8_t *cmin = luma_ring_row(bc->aux->min_count, pw, row);
        const int y = row - b;  // picture row
        if (y >= bc->first_row && y < bc->end_row)
            convert_luma_row(bc->fused_picture + std::ptrdiff_t(y) * W, sum + b,
                             bc->aux->den_y + (std::ptrdiff_t(row - bc->y_b) * pw + b), W);
        if (row >= FUSION_STEP * bc->first_tile_row && row < count_end) {
            std::memcpy(bc->max_map + size_t(row) * row_bytes, cmax, row_bytes);
            std::memcpy(bc->min_map + size_t(row) * row_bytes, cmin, row_bytes);
        }
        if (row >= bc->rows_written) continue;
        std::memset(sum, 0, row_bytes * sizeof(uint16_t));
        std::memset(cmax, 0, row_bytes);
        std::memset(cmin, 0, row_bytes);
    }
    uint8_t *chroma = bc->fused_picture + std::ptrdiff_t(W) * H;
    for (int crow = bc->rows_done / 2; crow < end / 2; ++crow) {
        uint16_t *u = chroma_ring_row(bc->band_out[1], cs, crow);
        uint16_t *v = chroma_ring_row(bc->band_out[2], cs, crow);
        const int yc = crow - b / 2;  // picture chroma row
        if (yc >= bc->first_row / 2 && yc < bc->end_row / 2)
            convert_chroma_row(chroma + std::ptrdiff_t(yc) * W, u + b / 2, v + b / 2,
                               bc->aux->den_c + (std::ptrdiff_t(crow - bc->y_b / 2) * cs + b / 2), W / 2);
        if (crow >= bc->rows_written / 2) continue;
        std::memset(u, 0, size_t(cs) * sizeof(uint16_t));
        std::memset(v, 0, size_t(cs) * sizeof(uint16_t));
    }
    bc->rows_done = end;
}

}  // namespace

uint8_t *chroma_frame_table(band_ctx *bc, int k) {
    bc->chroma_tables_filled = true;
    return bc->frame_chroma_table[k];
}

void luma_frame_kernels(band_ctx *bc, const tile_state *ts, int k, const uint8_t *LY) {
    uint16_t *dsum = reinterpret_cast<uint16_t *>(bc->diff_scratch + SCRATCH_DIFF_SUM);
    if (bc->p->detail_gain)
        bc->dsp->half_weights_detail(ts->half[k], ts->half[0], bc->pw / 2, ts->y[k], ts->y[0], bc->pw,
                                     bc->p->detail_gain, bc->p->detail_floor, LY, bc->frame_wmap[k], dsum,
                                     FUSION_HALF);
    else
        bc->dsp->half_weights(ts->half[k], ts->half[0], bc->pw / 2, LY, bc->frame_wmap[k], dsum, FUSION_HALF);
}

namespace {

// The band above stops before tile row r (this band's first): the
// difference-map rows that only r reaches among that band's tile rows (its
// lower half) are copied into that band's slice now, before the next tile
// row adds to them here. The band above never writes those rows.
void copy_seam_rows(const band_ctx *bc, int r) {
    const int cs = bc->pw / 2;
    const int first = bc->aux->row_origin[r] / 2 + FUSION_HALF / 2, end = bc->aux->row_origin[r] / 2 + FUSION_HALF;
    for (int hr = first; hr < end; ++hr)
        std::memcpy(bc->aux->seam_slice + std::ptrdiff_t(hr - bc->aux->seam_slice_row) * cs,
                    bc->diff_map + std::ptrdiff_t(hr - bc->y_b / 2) * cs, size_t(cs));
}

}  // namespace

void fusion_band_run(const fusion_variant *var, const merge_params *p, int first_tile_row, int end_tile_row,
                     int first_row, int end_row, uint16_t *const tile_wsum[3], int32_t *const tile_acc[3],
                     uint16_t *const band_out[3], uint8_t *fused_picture, uint8_t *max_map, uint8_t *min_map,
                     const band_aux *aux, uint8_t *diff_scratch, uint8_t *diff_map) {
    const double t0 = clock_ms();
    band_ctx bc;
    bc.p = p;
    bc.aux = aux;
    for (int i = 0; i < 3; ++i) {
        bc.wsum[i] = tile_wsum[i];
        bc.acc[i] = tile_acc[i];
        bc.band_out[i] = band_out[i];
    }
    bc.diff_scratch = diff_scratch;
    bc.diff_map = diff_map;
    bc.pw = p->pw;
    bc.ph = p->ph;
    bc.y_b = FUSION_STEP * std::max(first_tile_row - 1, 0);
    bc.lens_floor = lens_floor_from_ratio(p->lens_denoise_ratio);
    knee_table_build(bc.knee, p->lens_corner);
    bc.dsp = fusion_dsp_get();
    for (int k = 0; k < MERGE_MAX_FRAMES; ++k) bc.luma_table_key[k] = bc.chroma_table_key[k] = {-1, -1};
    bc.luma_falloff_end = falloff_live_end(p->luma_falloff);
    bc.chroma_falloff_end = falloff_live_end(p->chroma_falloff);

    bc.first_tile_row = first_tile_row;
    bc.end_tile_row = end_tile_row;
    bc.first_row = first_row;
    bc.end_row = end_row;
    bc.fused_picture = fused_picture;
    bc.max_map = max_map;
    bc.min_map = min_map;
    bc.rows_done = bc.y_b;
    bc.rows_written = bc.y_b;

    // After each tile row, the rows above every later tile row of the band
    // are complete: they are finished while they are still in cache. After
    // the band's last tile row every row is.
    // A band also runs the tile row above its first one, and the one below its
    // last, unless the band below converts the rows that row reaches.
    const int r_begin = std::max(first_tile_row - 1, 0);
    const int r_end = std::min(end_tile_row + (aux->seam_below ? 0 : 1), p->T_row_max);
    for (int r = r_begin; r < r_end; ++r) {
        for (int c = 0; c < p->T_col_max; ++c) process_tile(var, &bc, r, c);
        if (r == first_tile_row && aux->seam_slice) copy_seam_rows(&bc, r);
        bc.rows_written = std::max(bc.rows_written, std::min(int(aux->row_origin[r]) + FUSION_TILE, bc.ph));
        int reached = bc.ph;
        for (int later = r + 1; later < r_end; ++later) reached = std::min(reached, int(aux->row_origin[later]));
        if (reached < bc.ph && reached > bc.rows_done) finish_rows(&bc, reached);
    }
    // The rest: every row the band's tiles wrote, converts or copies.
    const int last = std::min(bc.ph, std::max({bc.rows_written, end_row + FUSION_BORDER, count_rows_end(&bc)}));
    if (last > bc.rows_done) finish_rows(&bc, last);

    LOGI("MFNR_5_TIMER: ----core_merge_blks %f ms. plus %d (%d to %d)\n", clock_ms() - t0, var->tag, first_tile_row,
         end_tile_row);
}
