// Frame ranking: block sharpness, reference choice and frames to fuse.
#pragma once

#include <cstdint>

struct mfnr_handle;

enum { SELECT_GRID_COLS = 13, SELECT_GRID_ROWS = 10, SELECT_GRID_BLOCKS = 130 };

// Ranks n frames; frame_order[0] becomes the reference. Returns the number of
// frames to fuse, or -1 when the work area cannot be allocated (frame_order
// then unchanged).
int select_reference_frames(mfnr_handle *h, int32_t *frame_order, uint8_t *const *frame_addrs, int n,
                            uint16_t roi_x, uint16_t roi_y, uint16_t roi_w, uint16_t roi_h, int stride,
                            uint8_t ratio);
