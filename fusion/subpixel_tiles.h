// Candidate tiles at a sub-pixel offset (the sub-pixel alignment): the luma
// tile resampled at a quarter-pixel offset, its half-resolution and chroma
// tiles at half of it (eighths of their samples, together with the half
// sample an odd luma origin lies off their grid), into a band scratch with
// the padded planes' row strides, so that the kernels read them as any other
// candidate. The filter is a six-tap windowed sinc in 1/64 per axis, each pass
// rounded to nearest (halves up) in 16-bit integers: flat areas come back
// exact, and so do ramps of 8 levels per sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "merge/merge_ctx.h"

// Taps (sum 64) for the offset of f eighths of a sample (0 .. 7), applied to
// the samples at -2 .. +3 around the whole part: Lanczos (three lobes)
// weights at f / 8, rounded to 1/64 so that each row sums to 64 and moves a
// ramp by exactly f / 8 (sum of tap * position = 8 f); rows f and 8 - f
// mirror each other.
enum { SUBPIXEL_TAPS = 6, SUBPIXEL_TAPS_BEFORE = 2 };
inline constexpr int16_t subpixel_taps[8][SUBPIXEL_TAPS] = {
    {0, 0, 64, 0, 0, 0},  {1, -6, 63, 8, -2, 0},  {2, -9, 57, 18, -5, 1}, {2, -10, 49, 29, -7, 1},
    {2, -9, 39, 39, -9, 2}, {1, -7, 29, 49, -10, 2}, {1, -5, 18, 57, -9, 2}, {0, -2, 8, 63, -6, 1},
};

// side x side samples (side <= 64) of src (row stride stride) at position
// (y8 / 8, x8 / 8) in eighths of a sample, relative to src, into dst (row
// stride dst_stride). Reads rows floor(y8 / 8) - 2 .. floor(y8 / 8) + side + 2,
// the same span of columns.
void subpixel_resample(const uint8_t *src, int stride, int y8, int x8, int side, uint8_t *dst, int dst_stride);
// The same result by the plain statement of the two passes (both at every
// fraction): the form subpixel_resample is checked against.
void subpixel_resample_plain(const uint8_t *src, int stride, int y8, int x8, int side, uint8_t *dst,
                             int dst_stride);

// Bytes of one band's scratch: luma, half-resolution, U and V tiles for every
// non-reference frame.
size_t subpixel_tiles_band_bytes(int pw);

// Whether the candidate at padded luma origin (yk, xk), offset (qy, qx)
// quarter pixels, reads only samples of the padded planes.
bool subpixel_tile_fits(const merge_params *p, int yk, int xk, int qy, int qx);

// Frame k's luma tile at padded origin (yk, xk) with one sample around it,
// for the refinement: the padded plane itself, or, where that sample lies
// outside the plane, a copy in local (SUBPIXEL_LUMA_WINDOW bytes) whose reads
// outside the plane take its nearest sample. Sets *stride.
enum { SUBPIXEL_LUMA_WINDOW = 66 * 66 };
const uint8_t *subpixel_luma_window(const merge_params *p, int k, int yk, int xk, uint8_t *local, int *stride);

// Frame k's tiles at padded luma origin (yk, xk) plus (qy, qx) quarter pixels
// into scratch; half_planes[k] is frame k's half-resolution plane. An origin
// inside the padded frames (0 .. ph - 64, 0 .. pw - 64) whose filter would
// read outside the planes reads there their nearest samples instead: rows
// and columns the picture does not reach.
struct subpixel_candidate {
    const uint8_t *y, *half, *u, *v;
};
subpixel_candidate subpixel_tiles_fill(const merge_params *p, const uint8_t *const half_planes[], uint8_t *scratch,
                                       int k, int yk, int xk, int qy, int qx);
