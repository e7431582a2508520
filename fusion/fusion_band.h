// Band records of the fusion and the three fusion variants. A band is a run
// of tile rows; its buffers (den_y / den_c, diff_map) start one tile row above
// its first tile row. Its sums (band_out) and count maps (max_count /
// min_count) are rings of one tile's rows, indexed by padded row: the band
// finishes each row as soon as no later tile of the band reaches it.
#pragma once

#include <cstdint>

#include "merge/merge_ctx.h"

// Pointers of one band that the variants read besides merge_params.
struct band_aux {
    uint8_t *weight_map;  // the band's weight-map block of the memory plan (the fusion
                          // keeps each frame's weights in its band context instead)
    uint16_t *den_y;      // band's luma window sums, stride pw
    uint16_t *den_c;      // band's chroma window sums, stride pw / 2
    uint8_t *max_count;   // band rings of the count maps, luma layout
    uint8_t *min_count;
    const int32_t *row_origin;                     // T_row_max tile-row origins (padded luma rows)
    const int32_t *col_origin;                     // T_col_max tile-column origins
    const uint8_t *half_planes[MERGE_MAX_FRAMES];  // [0] is the reference
    // The lens map mirrors about the picture's centre row and column: only
    // its rows 0 .. lens_mid_y and columns 0 .. lens_mid_x are stored
    // (ph / 2 and pw / 2), at stride lens_stride.
    const uint8_t *lens_map;
    int32_t lens_stride, lens_mid_y, lens_mid_x;
    uint8_t *outside_tiles;  // outside matching: the band's candidate-tile scratch (else null)
    uint8_t *subpixel_tiles;  // sub-pixel alignment: the band's resampled-tile scratch (else null)
    // Seams between bands. A band whose last picture rows the band below
    // converts (its picture rows end a border above the next band's first
    // tile row) does not run that tile row: seam_below is 1. The band below
    // then copies its difference-map rows that only that tile row reaches
    // into the band above's slice (seam_slice, whose first half-size padded
    // row is seam_slice_row); null when it has no such seam.
    int32_t seam_below;
    uint8_t *seam_slice;
    int32_t seam_slice_row;
};

// The lens weight at padded luma position (y, x): row mid + i reads row
// mid - i, and likewise for columns.
inline uint8_t lens_at(const band_aux *a, int y, int x) {
    const int qy = y <= a->lens_mid_y ? y : 2 * a->lens_mid_y - y;
    const int qx = x <= a->lens_mid_x ? x : 2 * a->lens_mid_x - x;
    return a->lens_map[qy * a->lens_stride + qx];
}

// One band task's record, built by the fusion driver.
struct merge_band {
    int32_t first_tile_row, end_tile_row;  // end exclusive
    int32_t first_row, end_row;            // picture rows written, end exclusive
    merge_params *params;
    int32_t pw, ph;
    int32_t width;
    uint16_t **acc_slot;  // address of the band_out Y base field
    int32_t tile_side, tile_step;
    pool_t *pool;
    int32_t *tile_acc[3];  // Y 64 x 64, U and V 32 x 32
    uint16_t *tile_wsum[3];
    uint16_t *band_out[3];  // rings: Y stride pw, U and V stride pw / 2
    uint8_t *fused_picture;
    uint8_t *diff_scratch;  // 4 * 64 * 64 bytes
    uint8_t *max_map, *min_map;
    uint8_t *diff_map;  // half-resolution slice, stride pw / 2
    band_aux *aux;
};

// Merge mode 0: per-pixel luma and chroma weights, difference map, outlier
// rejection and ring reinforcement of badly aligned tiles.
void core_merge_blks_mode0(const merge_params *p, int first_tile_row, int end_tile_row, int first_row, int end_row,
                           uint16_t *const tile_wsum[3], int32_t *const tile_acc[3], uint16_t *const band_out[3],
                           uint8_t *fused_picture, uint8_t *max_map, uint8_t *min_map, const band_aux *aux,
                           uint8_t *diff_scratch, uint8_t *diff_map);
// Merge mode 1: mode 0 with one chroma weight per tile and frame, and chroma
// reinforcement of tiles with much inter-frame difference.
void core_merge_blks_mode1(const merge_params *p, int first_tile_row, int end_tile_row, int first_row, int end_row,
                           uint16_t *const tile_wsum[3], int32_t *const tile_acc[3], uint16_t *const band_out[3],
                           uint8_t *fused_picture, uint8_t *max_map, uint8_t *min_map, const band_aux *aux,
                           uint8_t *diff_scratch, uint8_t *diff_map);
// Every other merge mode: the plain per-pixel fusion.
void core_merge_blks_plain(const merge_params *p, int first_tile_row, int end_tile_row, int first_row, int end_row,
                           uint16_t *const tile_wsum[3], int32_t *const tile_acc[3], uint16_t *const band_out[3],
                           uint8_t *fused_picture, uint8_t *max_map, uint8_t *min_map, const band_aux *aux,
                           uint8_t *diff_scratch);
