#include "align/subpixel.h"

#include <cstddef>

#include "align/align_dsp.h"

namespace {

inline int clamp_quarter(int64_t q) { return int(q < -2 ? -2 : (q > 2 ? 2 : q)); }

// num / den (den > 0) rounded half away from zero, without forming 2 num.
int64_t round_ratio(int64_t num, int64_t den) {
    const int64_t q = num / den, r = num % den;
    const int64_t mag_r = r < 0 ? -r : r;
    if (mag_r >= den - mag_r) return num < 0 ? q - 1 : q + 1;
    return q;
}

}  // namespace

int subpixel_quarter(uint64_t minus, uint64_t centre, uint64_t plus) {
    const int64_t den = int64_t(minus) + int64_t(plus) - 2 * int64_t(centre);
    if (den <= 0) return 0;
    return clamp_quarter(round_ratio(2 * (int64_t(minus) - int64_t(plus)), den));
}

void subpixel_quadratic(const uint64_t c[3][3], int *qy, int *qx) {
    *qy = *qx = 0;
    const int64_t c0 = int64_t(c[1][1]);
    // The surface a x^2 + b y^2 + e x y + d x + f y + c0 through the costs:
    // A = 2a, B = 2b, E = 4e, D = 2d, F = 2f.
    const int64_t A = int64_t(c[1][2]) + int64_t(c[1][0]) - 2 * c0;
    const int64_t B = int64_t(c[2][1]) + int64_t(c[0][1]) - 2 * c0;
    const int64_t E = int64_t(c[2][2]) - int64_t(c[0][2]) - int64_t(c[2][0]) + int64_t(c[0][0]);
    const int64_t D = int64_t(c[1][2]) - int64_t(c[1][0]);
    const int64_t F = int64_t(c[2][1]) - int64_t(c[0][1]);
    // Its minimum, in quarter pixels: 4 x = (8 E F - 32 B D) / (16 A B - E^2),
    // and 4 y alike; a bowl needs A > 0 and a positive determinant.
    const int64_t det = 16 * A * B - E * E;
    if (A <= 0 || B <= 0 || det <= 0) return;
    *qx = clamp_quarter(round_ratio(8 * E * F - 32 * B * D, det));
    *qy = clamp_quarter(round_ratio(8 * E * D - 32 * A * F, det));
}

uint64_t subpixel_ssd(const uint8_t *a, int as_, const uint8_t *b, int bs, int rows, int cols) {
    return align_dsp_get()->ssd_block(a, as_, b, bs, rows, cols);
}

void subpixel_refine(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int rows, int cols, int *qy, int *qx) {
    uint64_t c[3][3];
    align_dsp_get()->ssd_nine(ref, rs, frame, fs, rows, cols, c);
    subpixel_quadratic(c, qy, qx);
}
