// Block sharpness grid over the region of interest of each frame.
#pragma once

#include <cstddef>
#include <cstdint>

struct mfnr_handle;
struct pool_t;

// Mean gradient of one bw x bh block at p (row stride `stride`): the sum of
// |P(y,x) - P(y-1,x)| + |P(y,x) - P(y,x-1)| over y >= 1, x >= 1, divided by
// the full block area. 0 for an empty block.
int32_t select_block_value(const uint8_t *p, int stride, int bw, int bh);

// Block values of block rows row_begin..row_end-1 of one frame: `cols` blocks
// a row, written at values[r * cols + c]. origin is the region's first pixel.
void select_grid_rows(const uint8_t *origin, int stride, int32_t *values, int cols, int row_begin, int row_end,
                      int bw, int bh);

// One pool task per frame: frame k's grid (cols x rows values) goes to
// values + k * cols * rows. Reads only frames[k] + offset and the blocks after it.
void cal_T_ref_adapt(mfnr_handle *h, int n, uint8_t *const *frames, size_t offset, int stride, int32_t *values,
                     int cols, int rows, int bw, int bh);
