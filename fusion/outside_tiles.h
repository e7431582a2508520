// Candidate tiles of the outside matching whose origin lies outside the
// padded frames. They are copied into the band's scratch, with the padded
// planes' row strides, so that the kernels read them as any other candidate.
// Samples inside the picture are the frame's own; a sample the frame does not
// have (outside its picture) takes the reference's sample at the same place
// in the tile, so those pixels fuse the reference alone instead of the
// mirrored border, which holds no true content there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "merge/merge_ctx.h"

// Bytes of one band's scratch: a luma tile (64 x 64, row stride pw) and
// U, V and half-resolution tiles (33 x 33, one more row and column for the
// half-sample chroma, row stride pw / 2) for every non-reference frame.
size_t outside_tiles_band_bytes(int pw);

// The tiles of frame k (1 .. 7) at padded luma origin (yk, xk) into scratch,
// for the reference tile at (y0, x0); half_planes are the reference's [0] and
// frame k's. Chroma and half-resolution origins are the luma ones halved
// toward minus infinity, as for origins inside the frame.
struct outside_candidate {
    const uint8_t *y, *u, *v, *half;
};
outside_candidate outside_tiles_fill(const merge_params *p, const uint8_t *const half_planes[], uint8_t *scratch,
                                     int k, int y0, int x0, int yk, int xk);
