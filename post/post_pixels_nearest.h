// Single-pixel forms of the round-to-nearest kernels (the tuning's
// round_nearest_enable), shared by the C rows and the NEON rows' edge columns
// and tails. Each rounds a value where the plain form truncates it, and keeps
// the unrounded intermediate sums so that no rounding is taken twice.
#pragma once

#include <cstdint>

#include "platform/numeric.h"
#include "platform/pixel.h"

namespace postpx {

// The 3 x 3 smoothing sum (3 4 3 / 4 4 4 / 3 4 3), 32 times the mean, unrounded.
static inline int smooth343_sum(const uint8_t *up, const uint8_t *mid, const uint8_t *dn, int x, int w) {
    const int l = mirror_index(x - 1, w), r = mirror_index(x + 1, w);
    const int cross = up[x] + mid[l] + mid[x] + mid[r] + dn[x];
    const int diag = up[l] + up[r] + dn[l] + dn[r];
    return 4 * cross + 3 * diag;
}

// 2x reduction: the mean of four unrounded smoothing sums (128 times the
// value), rounded half up once.
static inline uint8_t downscale_nearest(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, int u,
                                 int w) {
    const int x0 = 2 * u, x1 = mirror_index(2 * u + 1, w);
    const int s = smooth343_sum(r0, r1, r2, x0, w) + smooth343_sum(r0, r1, r2, x1, w) +
                  smooth343_sum(r1, r2, r3, x0, w) + smooth343_sum(r1, r2, r3, x1, w);
    return uint8_t((s + 64) >> 7);
}

// Ghost step p + v / 16384 rounded half up, in single precision for every
// column (16384 p + 8192 is exact), then clamped to 0..255.
static inline uint8_t ghost_nearest(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                             const float *table, int x, int w) {
    const int l = mirror_index(x - 1, w), r = mirror_index(x + 1, w);
    const int p = cur[x];
    const int lap = up[l] + up[x] + up[r] + cur[l] + cur[r] + down[l] + down[x] + down[r] - 8 * p;
    const float v = table[mask[x]] * float(lap);
    int32_t s = sat_f2i32(float(16384 * p + 8192) + v);
    if (s < 0) s = 0;
    return clamp_u8(s >> 14);
}

// The 3 x 3 binomial sum (1 2 1 / 2 4 2 / 1 2 1), 16 times the blur, unrounded.
static inline int blur_sum(const uint8_t *up, const uint8_t *cur, const uint8_t *down, int x, int w) {
    const int l = mirror_index(x - 1, w), r = mirror_index(x + 1, w);
    return (up[l] + 2 * up[x] + up[r]) + 2 * (cur[l] + 2 * cur[x] + cur[r]) + (down[l] + 2 * down[x] + down[r]);
}

// Unsharp step s + a (s - blur) / 32 against the unrounded blur:
// (512 s + a (16 s - sum) + 256) >> 9, clamped. At most 130560 + 128 x 4080:
// 32 bits hold it.
static inline uint8_t sharpen_nearest(const uint8_t *up, const uint8_t *cur, const uint8_t *down, int x, int w, int amount) {
    const int s = cur[x];
    const int v = 512 * s + amount * (16 * s - blur_sum(up, cur, down, x, w));
    return clamp_u8((v + 256) >> 9);
}

// Exact pyramid expansion (no rounding), so that the Laplacian and the rebuild
// take the same expansion and the rebuild rounds once. Horizontal taps give 8
// times the value, the vertical ones 64 times (at most 64 x 255, 16 bits).
static inline int16_t expand_even_x8(int a, int b, int c) { return int16_t(a + 6 * b + c); }
static inline int16_t expand_odd_x8(int b, int c) { return int16_t(4 * (b + c)); }
static inline int16_t expand_h_x8_at(const int16_t *c, int o) {
    const int j = o >> 1;
    return (o & 1) ? expand_odd_x8(c[j], c[j + 1]) : expand_even_x8(c[j - 1], c[j], c[j + 1]);
}
// The Laplacian at 64 times the level (|64 g - e| <= 64 x 255) and its rebuild
// rounded to nearest, halves to even, and clamped. A smoothed coarse level
// moves the expansion by multiples of 1/4 or 1/2 at many positions, so exact
// halves are common; rounding them all up would lift the picture.
static inline int16_t rebuilt_x64(int16_t lap64, int16_t e64) {
    const int s = lap64 + e64;
    return int16_t(clamp_u8((s + 31 + ((s >> 6) & 1)) >> 6));
}
static inline int16_t laplacian_x64(int16_t g, int16_t e64) { return int16_t(64 * g - e64); }

}  // namespace postpx
