// Per-tile motion consistency and the noise levels derived from it.
#pragma once

#include <cstdint>

struct merge_params;

struct sigma_levels {
    int32_t t0, t1, t2, t3;  // thresholds on the motion range
    int32_t r0, r1, r2;      // levels, already clamped to 0 .. 255
};

// For every tile of one frame: M = spread of |mv_y| plus spread of |mv_x|
// over the 3 x 3 neighbourhood inside the grid, and the two strengths.
void sigma_blk_frame(const int16_t *mv_y, const int16_t *mv_x, int rows, int cols, const sigma_levels *lv,
                     int16_t *range, uint8_t *sigma_y, uint8_t *sigma_c);

// The strengths for one motion range.
void sigma_from_range(int32_t M, const sigma_levels *lv, uint8_t *sigma_y, uint8_t *sigma_c);

// Every non-reference frame of the merge (positions 1 .. n - 1).
void core_sigmaBLK(merge_params *p);
