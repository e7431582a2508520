// Residual luma denoise: after the merge, an edge-preserving filter whose
// strength follows the noise the merge left at each pixel. Where the frames
// disagreed (a high difference map) the merge kept little more than the noisy
// reference, so the filter works at a single frame's noise; where they
// agreed it works at the share of that noise the averaging left.
#pragma once

#include <cstdint>

#include "pool/pool.h"

struct residual_params {
    float sigma;         // a single frame's luma noise, levels; > 0
    float static_share;  // share of sigma left where the frames agreed
    float motion;        // difference-map level of full strength; <= 0: full strength everywhere
    float reject;        // fall back to the reference beyond reject * sigma from it; <= 0: never
    float shot;          // share of the mid-grey noise variance that grows with brightness (0..1)
};

// Where the merge's difference map lies: band k's slice starts at half-size
// padded row k R / 2 (picture row k R - border), stride (W + 2 border) / 2.
struct residual_diff_source {
    const uint8_t *const *bands;  // 4 band slices
    int band_rows;                // R
    int border;
};

// Where a call leaves each pixel's noise level (the share of a single
// frame's noise, 255ths, that the filter worked at) for the patch step
// (post/residual_patch.h), and the level of agreeing frames.
struct residual_levels {
    uint8_t *plane;  // W x H
    uint8_t static_level;
};

// Bytes of row storage for the 4 bands of a call.
long long residual_scratch_bytes(int W);

// Filters luma (W x H, W, H >= 4) in place; ref is the reference frame's
// luma the merge started from. rows: residual_scratch_bytes(W) bytes, 4-byte
// aligned. Same bytes for every pool size. levels, when given, receives the
// noise levels.
void residual_denoise(pool_t *pool, uint8_t *luma, const uint8_t *ref, int W, int H, const residual_diff_source &diff,
                      const residual_params &p, uint8_t *rows, residual_levels *levels = nullptr);
