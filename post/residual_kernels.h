// Row kernels of the residual luma denoise (post/residual_denoise.h): a local
// linear model fitted in every 5 x 5 window, then averaged over the windows
// that cover a pixel. Plain C forms; the loops are written lane by lane so the
// compiler can vectorise them without changing any single-precision step.
#pragma once

#include <cstdint>

enum { RESIDUAL_RADIUS = 2, RESIDUAL_SIDE = 5, RESIDUAL_TAPS = 25 };

// Floats per band of row storage for width W: 5 rows of each coefficient,
// the noise row, and two padded sum rows (the integer sums share them).
long long residual_band_floats(int W);

// Coefficients of the windows centred on one row. rows: the 5 luma rows
// (mirrored at the picture edges), eps: 625 times the noise variance per
// column. With v = 25 S2 - S1 * S1 (625 times the window variance):
// a = (v - eps) / v when v > eps, else 0; b = (1 - a) S1 / 25. Columns are
// mirrored. sum1, sum2: W + 4 values of scratch each.
void residual_coeff_row(const uint8_t *const rows[RESIDUAL_SIDE], const float *eps, int W, float *a, float *b,
                        int32_t *sum1, int32_t *sum2);

// Output of one row: with A and B the sums of a and b over the 25 windows
// that cover a pixel p (rows and columns mirrored), out = round((A p + B) / 25),
// saturated to 0..255. va, vb: W + 4 floats of scratch each.
void residual_output_row(const float *const a_rows[RESIDUAL_SIDE], const float *const b_rows[RESIDUAL_SIDE],
                         const uint8_t *cur, int W, uint8_t *out, float *va, float *vb);
