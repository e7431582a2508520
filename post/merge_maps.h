// Where the merge leaves its maps for post-processing, in the session's merge
// buffer (pw = W + 2 border, ph = H + 2 border, A = pw ph):
//   max_map at merge_buf + A, min_map at merge_buf + 2A (pw x ph bytes each),
//   the difference map at merge_buf + 3A: four band slices of Cb / 2 bytes,
//   Cb = (32 ((T_row_max + 3) / 8 + 2) + 16) pw; slice i starts at the half-size
//   padded row of luma row 32 max(i c4 - 1, 0), c4 = (T_row_max + 3) / 4.
#pragma once

#include <cstdint>

struct mfnr_handle;

struct pp_merge_maps {
    const uint8_t *max_map;
    const uint8_t *min_map;
    const uint8_t *diff_slice[4];
    const uint8_t *ghost_source[4];  // slice i from half-size padded row i R / 2 on
};

pp_merge_maps pp_merge_maps_of(const mfnr_handle *h);
