// The band and tile procedure shared by the fusion variants: tile origins and
// offsets, reference statistics, tile initialisation, candidate addressing,
// normalisation into the band, conversion into the picture and the count-map
// copy. A variant supplies its frame step and tile finish.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "align/subpixel.h"
#include "fusion/fusion_band.h"
#include "fusion/fusion_dsp.h"
#include "fusion/fusion_math.h"

enum {
    FUSION_TILE = 64,        // S
    FUSION_HALF = 32,        // S / 2
    FUSION_STEP = 32,        // t
    FUSION_BORDER = 16,      // b
};

// Scratch layout of one band's diff_scratch.
enum {
    SCRATCH_ROW_SUMS = 0,     // uint16, 32 x 32 row-wise 5-sample sums of the difference sum
    SCRATCH_DIFF_SUM = 4096,  // uint16, 32 x 32
    SCRATCH_BOX_SUM = 6144,   // uint16, 32 x 32
};

struct tile_state {
    int r, c, ti;
    int y0, x0;           // padded luma origin
    int idx, cidx;        // offsets into the padded planes
    int cidx_b;           // offset into the band's difference map (may be negative, see skip)
    int luma_skip;        // tile rows above the band's buffers: never written
    int chroma_skip;      // the same at half resolution
    int strength;         // lens strength s
    int mY, mU, mV, dev;  // reference means (quarter levels) and deviation
    int n;
    const uint8_t *y[MERGE_MAX_FRAMES];  // luma tiles, [0] the reference
    const uint8_t *u[MERGE_MAX_FRAMES];
    const uint8_t *v[MERGE_MAX_FRAMES];
    const uint8_t *half[MERGE_MAX_FRAMES];
    int cstride;  // row stride of the chroma tiles u and v: pw / 2, or FUSION_HALF when compact
};

// The scale and step a frame's weight table in the band context was last
// built with ({-1, -1}: none yet): a tile whose frame asks for the same table
// keeps it.
struct table_key {
    int32_t scale, step;
};

struct band_ctx {
    const merge_params *p;
    const band_aux *aux;
    uint16_t *wsum[3];
    int32_t *acc[3];
    uint16_t *band_out[3];  // rings: Y of MERGE_RING_ROWS rows (stride pw), U and V of half (stride pw / 2)
    uint8_t *diff_scratch;
    uint8_t *diff_map;
    int pw, ph;
    int y_b;  // first padded luma row of the band buffers
    // Finishing rows: the band's picture rows, where they go, and the first
    // padded luma row not finished yet.
    int first_tile_row, end_tile_row, first_row, end_row;
    uint8_t *fused_picture, *max_map, *min_map;
    int rows_done;
    int rows_written;  // padded luma rows from this one on were never written
    int lens_floor;
    uint8_t knee[256];
    // Half-resolution weights of each frame of the current tile; the luma
    // accumulation reads them all in one pass once the frames are done.
    uint8_t frame_wmap[MERGE_MAX_FRAMES][FUSION_HALF * FUSION_HALF];
    // Per-pixel chroma weight tables of each frame of the current tile, and
    // whether the variant filled them (modes 0 and 2): the chroma of all
    // frames is then accumulated in one pass, like the luma.
    uint8_t frame_chroma_table[MERGE_MAX_FRAMES][256];
    bool chroma_tables_filled;
    // Each frame's luma weight table, and the keys of both tables.
    uint8_t frame_luma_table[MERGE_MAX_FRAMES][256];
    table_key luma_table_key[MERGE_MAX_FRAMES], chroma_table_key[MERGE_MAX_FRAMES];
    int luma_falloff_end, chroma_falloff_end;  // falloff_live_end of the two falloffs
    const fusion_dsp *dsp;
    // Compact chroma tiles (U, then V) of the reference and the candidates on
    // the round-to-nearest path.
    uint8_t chroma_tiles[2][MERGE_MAX_FRAMES][FUSION_HALF * FUSION_HALF];
    // Sub-pixel refinement: each frame's last right-half sums, for the next
    // tile of the row (empty at the band's start).
    subpixel_half_sums subpixel_halves[MERGE_MAX_FRAMES];
};

static_assert(int(MERGE_RING_ROWS) == int(FUSION_TILE) && (MERGE_RING_ROWS & (MERGE_RING_ROWS - 1)) == 0,
              "a band ring holds the rows of one tile, indexed by a mask");

// The row of a luma ring (Y sums or a count map) that holds padded row y.
template <typename T>
inline T *luma_ring_row(T *ring, int pw, int y) {
    return ring + size_t(y & (MERGE_RING_ROWS - 1)) * size_t(pw);
}
// The row of a chroma ring that holds padded chroma row yc (stride pw / 2).
inline uint16_t *chroma_ring_row(uint16_t *ring, int cs, int yc) {
    return ring + size_t(yc & (MERGE_RING_ROWS / 2 - 1)) * size_t(cs);
}

struct fusion_variant {
    int tag;        // the number of the timer line ("plus %d")
    bool with_dev;  // the reference's mean absolute deviation is needed
    void (*frame_step)(band_ctx *bc, const tile_state *ts, int k, int cY, int cU, int cV);
    void (*tile_finish)(band_ctx *bc, const tile_state *ts);
};

void fusion_band_run(const fusion_variant *var, const merge_params *p, int first_tile_row, int end_tile_row,
                     int first_row, int end_row, uint16_t *const tile_wsum[3], int32_t *const tile_acc[3],
                     uint16_t *const band_out[3], uint8_t *fused_picture, uint8_t *max_map, uint8_t *min_map,
                     const band_aux *aux, uint8_t *diff_scratch, uint8_t *diff_map);

// Agreement of candidate tile means (cY, cU, cV) with the reference's: the
// product of the table values at the three differences, back to 8 bits
// (at most 253, so it needs no mask).
inline int32_t frame_agreement(const uint8_t *table, const tile_state *ts, int cY, int cU, int cV) {
    return (int32_t(table[std::abs(cY - ts->mY)]) * table[std::abs(cU - ts->mU)] * table[std::abs(cV - ts->mV)] +
            32768) >>
           16;
}

// Falloff step of a frame's tile: its noise level scaled by the lens strength.
inline int32_t falloff_step(const tile_state *ts, const uint8_t *sigma) {
    return ((ts->strength * sigma[ts->ti] + 128) >> 8) & 255;
}

// Index past the last nonzero entry of a 1024-entry falloff table.
inline int falloff_live_end(const uint8_t *falloff) {
    int end = 1024;
    while (end > 0 && falloff[end - 1] == 0) --end;
    return end;
}

// The weight table falloff_table gives for (scale, step) into w, built only
// when key holds other values (the same falloff, live end and shift every
// time for a given key and table); key then holds these.
inline void falloff_table_kept(const fusion_dsp *dsp, table_key *key, const uint8_t *falloff, int falloff_end,
                               int32_t scale, int32_t step, int shift, uint8_t *w) {
    if (key->scale == scale && key->step == step) return;
    dsp->falloff_table(falloff, falloff_end, scale, step, shift, w);
    *key = {scale, step};
}

// Half-resolution weights of frame k with LY into bc->frame_wmap[k] (and its
// differences into the difference sum); fusion_band_run accumulates the luma
// of all frames after the last one.
void luma_frame_kernels(band_ctx *bc, const tile_state *ts, int k, const uint8_t *LY);

// The chroma weight table of frame k for the one-pass chroma accumulation
// after the last frame; the variant fills it.
uint8_t *chroma_frame_table(band_ctx *bc, int k);

// Tile means in quarter levels over S x S luma (row stride pw) and (S/2)^2
// chroma (row stride cs); dev (when not null) is the luma mean absolute
// deviation from mY / 4.
void tile_means(const uint8_t *y, const uint8_t *u, const uint8_t *v, int pw, int cs, int *mY, int *mU, int *mV,
                int *dev);
// The same with the padded planes' chroma stride, pw / 2.
inline void tile_means(const uint8_t *y, const uint8_t *u, const uint8_t *v, int pw, int *mY, int *mU, int *mV,
                       int *dev) {
    tile_means(y, u, v, pw, pw / 2, mY, mU, mV, dev);
}
// L = clamp(trunc(255 * (1 - ratio)), 0, 255), single precision.
int lens_floor_from_ratio(float ratio);
// Lens strength of a tile: 255 when L > 254, else max(L, K[centre lens value]).
int tile_lens_strength(int lens_floor, const uint8_t *knee, uint8_t centre);
// K[x] = 256 x / (255 - corner) below 255 - corner, else 255.
void knee_table_build(uint8_t *knee, uint8_t corner);
