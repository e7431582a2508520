// Candidate tiles of the outside matching whose origin lies outside the
// padded frames: their luma and half-resolution tiles, copied into the band's
// scratch with the padded planes' row strides, so that the kernels read them
// as any other candidate. Samples inside the picture are the frame's own; a
// sample the frame does not have (outside its picture) takes the reference's
// sample at the same place in the tile, so those pixels fuse the reference
// alone. (Such a candidate's chroma is the reference's tile: band_frame.cc.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "merge/merge_ctx.h"

// Bytes of one band's scratch: a luma tile (64 x 64, row stride pw) and a
// half-resolution tile (32 x 32, row stride pw / 2) for every non-reference
// frame.
size_t outside_tiles_band_bytes(int pw);

// The tiles of frame k (1 .. 7) at padded luma origin (yk, xk) into scratch,
// for the reference tile at (y0, x0); half_planes are the reference's [0] and
// frame k's. The half-resolution origin is the luma one halved toward minus
// infinity, as for origins inside the frame.
struct outside_candidate {
    const uint8_t *y, *half;
};
outside_candidate outside_tiles_fill(const merge_params *p, const uint8_t *const half_planes[], uint8_t *scratch,
                                     int k, int y0, int x0, int yk, int xk);
