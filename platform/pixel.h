// Pixel rules shared by every stage.
#pragma once

#include <cstdint>

// Mirrored border without repeating the edge sample: -1 reads 1, n reads n - 2.
static inline int mirror_index(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

// Repeated-edge border: -1 reads 0, -2 reads 1, n reads n - 1, n + 1 reads n - 2.
static inline int repeat_index(int i, int n) { return i < 0 ? -i - 1 : (i >= n ? 2 * n - 1 - i : i); }

// The 3 x 3 smoothing (3 4 3 / 4 4 4 / 3 4 3) / 32, rounded, at column x of the
// row triple (up, mid, dn), with l and r the (already mirrored) neighbours.
static inline int smooth343(const uint8_t *up, const uint8_t *mid, const uint8_t *dn, int l, int x, int r) {
    const int cross = up[x] + mid[l] + mid[x] + mid[r] + dn[x];
    const int diag = up[l] + up[r] + dn[l] + dn[r];
    return (4 * cross + 3 * diag + 16) >> 5;
}
