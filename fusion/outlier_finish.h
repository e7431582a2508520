// Steps shared by merge modes 0 and 1: the luma weight table of a frame and
// the tile finish (box sums, difference map, outlier rejection and ring
// reinforcement).
#pragma once

#include <algorithm>
#include <cstdint>

#include "fusion/band_frame.h"

// Index of a 5 x 5 box sum into the mismatch tables: about box / 25, in 1 .. 255.
inline int local_mean_index(int box_sum) { return std::min(std::max((box_sum * 41) >> 10, 1), 255); }

// LY[d] = (h * bD * luma_falloff[min(d * stepY, 1023)] + 32768) >> 16 with
// h from mean_diff_luma and bD = lum_table[mY / 4]; falloff_end is
// falloff_live_end(luma_falloff) (entries reaching the zero tail are 0).
void luma_table_mode0(const fusion_dsp *dsp, const merge_params *p, const tile_state *ts, int k, int cY, int cU,
                      int cV, int falloff_end, uint8_t *LY);
// The same table in bc's luma table of frame k, kept from the frame's last
// tile when its scale h * bD and step are the same.
const uint8_t *luma_table_mode0_kept(band_ctx *bc, const tile_state *ts, int k, int cY, int cU, int cV);
// Box sums into the scratch, difference map, reduce test, outlier rejection,
// unaligned test and ring reinforcement.
void luma_tile_finish(band_ctx *bc, const tile_state *ts);
// Mode 1, after luma_tile_finish: extra reference chroma weight in tiles
// where more than 102 of the 1024 box sums exceed 274.
void chroma_reinforce(band_ctx *bc, const tile_state *ts);
