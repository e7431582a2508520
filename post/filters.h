// Small filters on 8-bit planes (rows packed, stride = width) that derive the
// maps of the post-processing chain. Outputs never alias their inputs.
#pragma once

#include <cstdint>

#include "pool/pool.h"

// 2x reduction: smoothing (weights 4 / 3, mirrored borders), then 2 x 2 means.
// dst is ceil(W/2) x ceil(H/2). The mean truncates, or with round_nearest
// is taken of the unrounded smoothing sums and rounded once.
void downscale(pool_t *pool, const uint8_t *src, int W, int H, uint8_t *dst, bool round_nearest = false);
// Sobel magnitude |gx| + |gy| capped at 255, mirrored borders.
void cal_gradient_map(pool_t *pool, const uint8_t *src, uint8_t *dst, int W, int H);
// 3 x 3 binomial blur, mirrored borders.
void gauss_filter(pool_t *pool, const uint8_t *src, uint8_t *dst, int rows, int cols);
// Bilinear resize in single precision, in row bands on pool; the value
// truncates, or with round_nearest rounds to nearest (halves to even).
void ResizeBilinearFloat(pool_t *pool, const uint8_t *src, uint8_t *dst, int sw, int sh, int dw, int dh,
                         bool round_nearest = false);
// 3 x 3 grey dilation over the pixels inside the plane.
void imdilate(pool_t *pool, const uint8_t *src, uint8_t *dst, int H, int W);
