// The single-pixel form of the sharpness rule: the C kernel is this over the
// whole row, and the NEON kernel finishes its row with it.
#pragma once

#include <cstdint>

// |row[x] - above[x]| + |row[x] - row[x - 1]|. Static, as the helpers below:
// the AVX2 copy of the kernel file includes them, and an unoptimised build
// would otherwise emit one shared out-of-line copy for both instruction sets.
static inline uint32_t select_pixel_diff(const uint8_t *row, const uint8_t *above, int x) {
    const int dv = row[x] - above[x];
    const int dh = row[x] - row[x - 1];
    return uint32_t((dv < 0 ? -dv : dv) + (dh < 0 ? -dh : dh));
}

// Sum of select_pixel_diff over x in x0..n-1.
static inline uint32_t select_row_diff_from(const uint8_t *row, const uint8_t *above, int x0, int n) {
    uint32_t sum = 0;
    for (int x = x0; x < n; ++x) sum += select_pixel_diff(row, above, x);
    return sum;
}
