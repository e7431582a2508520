// Sub-pixel refinement of a tile's whole-pixel vector: the matching cost (sum
// of squared differences over the tile) at the vector and its eight
// neighbours, the quadratic surface through them (its cross term too, so that
// slanted edges do not pull one axis by the other's fraction), its minimum
// rounded to a quarter pixel and clamped to +-1/2. Integer arithmetic only,
// so every thread count and kernel set gives the same offsets.
#pragma once

#include <cstdint>

// Quarter pixels (-2 .. 2) of the parabola's minimum through the costs at -1,
// 0 and +1: 2 (minus - plus) / (minus - 2 centre + plus), rounded half away
// from zero and clamped. 0 when the triple does not curve upwards.
int subpixel_quarter(uint64_t minus, uint64_t centre, uint64_t plus);

// Quarter pixels (qy, qx) of the minimum of the quadratic through the 3 x 3
// costs c[dy + 1][dx + 1] around the vector, each rounded half away from zero
// and clamped to -2 .. 2; (0, 0) when the surface is not a bowl. Without a
// cross term each axis is subpixel_quarter of its own triple. Costs below
// 2^28 (a 64 x 64 tile's squared differences) keep every product exact.
void subpixel_quadratic(const uint64_t c[3][3], int *qy, int *qx);

// Sum of squared differences of two rows x cols blocks (row strides as_, bs;
// at most 64 x 64): the alignment kernels' ssd_block of the active set.
uint64_t subpixel_ssd(const uint8_t *a, int as_, const uint8_t *b, int bs, int rows, int cols);

// The quarter-pixel offsets (qy, qx) of the candidate block at frame (row
// stride fs) against the reference block ref (row stride rs), rows x cols
// (each at most 64); reads one row and column around the candidate.
void subpixel_refine(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int rows, int cols, int *qy, int *qx);

// The nine sums of a 64-column block's right half, kept for the next tile
// along the row: where that tile's vector is the same, its left half is the
// same pair of blocks (tiles step by half their width), and the sums are
// taken from here instead of again.
struct subpixel_half_sums {
    const uint8_t *ref = nullptr, *cand = nullptr;
    int rs = 0, fs = 0, rows = 0;
    uint64_t c[3][3] = {};
};

// subpixel_refine for blocks whose samples stay the same while keep is in
// use (the padded planes during a merge, not a copy): a 64-column block is
// taken as two halves, the left one from keep when keep holds it, the right
// one kept for the next tile. The same offsets as subpixel_refine.
void subpixel_refine_kept(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int rows, int cols,
                          subpixel_half_sums *keep, int *qy, int *qx);
