// Border noise filter: the interior copied, a frame of margin pixels along the
// four edges replaced by a range-weighted 3 x 3 mean.
#pragma once

#include <cstdint>

struct mfnr_handle;

// Bytes of scratch the filter uses with this margin: its two tables, then
// mirrored strips along the four edges (at most (W + 4) (H + 4) + 1344).
long long single_noise_scratch_bytes(int W, int H, int margin);

// src and dst may be the same plane.
void single_noise(mfnr_handle *h, const uint8_t *src, uint8_t *dst, int W, int H, int margin, uint8_t *scratch,
                  float sigma_b);
