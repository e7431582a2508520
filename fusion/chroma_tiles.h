// Chroma tiles of the round-to-nearest path, copied out of the padded planes
// into compact 32 x 32 tiles (row stride 32). A candidate whose luma origin
// is odd in a direction sits half a chroma sample off the chroma grid there;
// its tile is resampled at that half-sample position instead of taking the
// sample the truncated origin lands on.
#pragma once

#include <cstdint>

// n x n samples from src (row stride stride) into dst (row stride n).
void chroma_tile_copy(const uint8_t *src, int stride, uint8_t *dst, int n);

// n x n samples at half-sample offsets (odd_y, odd_x: 0 or 1) from src: the
// mean of the 2 or 4 samples around each position. A mean that falls between
// two levels rounds up and down in a checkerboard, so that the tile keeps its
// mean; whole means are exact. Reads one row and column beyond the tile in an
// odd direction.
void chroma_tile_half_sample(const uint8_t *src, int stride, int odd_y, int odd_x, uint8_t *dst, int n);
