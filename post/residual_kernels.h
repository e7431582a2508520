// Row kernels of the residual luma denoise (post/residual_denoise.h): a local
// linear model fitted in every 5 x 5 window, then averaged over the windows
// that cover a pixel. Plain C forms; the loops are written lane by lane so the
// compiler can vectorise them without changing any single-precision step.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"

enum { RESIDUAL_RADIUS = 2, RESIDUAL_SIDE = 5, RESIDUAL_TAPS = 25, RESIDUAL_INPUT_RING = 8, RESIDUAL_SQUARE_RING = 4 };

// The reference's brightness picks one of this many fallback tables (16 levels each).
enum { RESIDUAL_BRIGHTNESS_BINS = 16 };

// Per-call tables. Noise shares are in 255ths of a single frame's sigma at mid-grey.
struct residual_tables {
    uint8_t share_of_diff[256];  // share left at a difference-map level
    // Per brightness bin of the merged value (fused >> 4): the 3 x 3 sums of
    // (fused - ref)^2 up to which all of the merge is kept (keep_all) and
    // from which none is (keep_none): 9 t^2 and 9 (2 t)^2 for the threshold t.
    int32_t keep_all[RESIDUAL_BRIGHTNESS_BINS];
    int32_t keep_none[RESIDUAL_BRIGHTNESS_BINS];
    int32_t eps_of_share[256];  // 625 times the mid-grey noise variance at a share (25 v of a window)
    // The noise variance at window mean S1 / 25 is (flat + per_sum S1) times mid-grey's.
    float flat, per_sum;
};

// Floats per band of row storage for width W: 5 rows of each coefficient,
// the noise row, two padded sum rows (the integer sums share them), and a
// ring of 8 input rows with their shares and a ring of 4 rows of squared
// differences (bytes counted as floats).
long long residual_band_floats(int W);

// Levels of the stray histogram: 16 per luma level of the noise at mid-grey.
enum { RESIDUAL_STRAY_LEVELS = 4096, RESIDUAL_STRAY_STEPS = 16 };

// Counts, at every second column, how far the merge strays from the
// reference relative to the noise shape at its brightness:
// ++hist[min((|fused - ref| scale[fused >> 4]) >> 8, 4095)], where scale[b]
// is 4096 over the noise sigma at bin b relative to mid-grey's.
void residual_stray_histogram_row(const uint8_t *fused, const uint8_t *ref, const int32_t *scale, int W,
                                  uint32_t *hist);

// (fused - ref)^2 of one row.
void residual_square_row(const uint8_t *fused, const uint8_t *ref, int W, uint16_t *sq);

// Falls back toward the reference where the merged luma strays from it by
// more than the noise explains, judged on the 3 x 3 sum S of the squared
// differences (rows sq_up, sq, sq_dn; mirrored columns), so that noise alone
// rarely trips it: with b = fused >> 4, w = 1 for S <= keep_all[b], 0 for
// S >= keep_none[b], linear in S between; out = ref + round(w (fused - ref))
// (halves up), share = round(255 (1 - w)).
void residual_fallback_row(const uint8_t *fused, const uint8_t *ref, const uint16_t *sq_up, const uint16_t *sq,
                           const uint16_t *sq_dn, const residual_tables &t, int W, uint8_t *out, uint8_t *share);

// eps of each column: eps_of_share of the larger of the difference map's
// share (diff[x / 2]) and the pixel's fallback share.
void residual_noise_row(const uint8_t *diff, const uint8_t *share, const residual_tables &t, int W, int32_t *eps);

// Coefficients of the windows centred on one row. rows: the 5 input rows
// (mirrored at the picture edges). With v = 25 S2 - S1 * S1 (625 times the
// window variance) and e = round(eps (flat + per_sum S1)), the noise at the
// window's brightness: a = max(v - e, 0) / max(v, 1), b = (1 - a) S1 / 25, in
// single precision. Columns are mirrored. sum1, sum2: W + 4 values of scratch each.
void residual_coeff_row(const uint8_t *const rows[RESIDUAL_SIDE], const int32_t *eps, float flat, float per_sum,
                        int W, float *a, float *b, int32_t *sum1, int32_t *sum2);

// Output of one row: with A and B the sums of a and b over the 25 windows
// that cover a pixel p (rows and columns mirrored), out = (A p + B) / 25
// rounded half up, bounded to 0..255. va, vb: W + 4 floats of scratch each.
void residual_output_row(const float *const a_rows[RESIDUAL_SIDE], const float *const b_rows[RESIDUAL_SIDE],
                         const uint8_t *cur, int W, uint8_t *out, float *va, float *vb);

// The vectorised kernels as a table per kernel set: the C forms above, or
// their SIMD forms (post/residual_kernels_neon.cc), equal bit for bit.
struct residual_dsp {
    void (*coeff_row)(const uint8_t *const rows[RESIDUAL_SIDE], const int32_t *eps, float flat, float per_sum, int W,
                      float *a, float *b, int32_t *sum1, int32_t *sum2);
    void (*output_row)(const float *const a_rows[RESIDUAL_SIDE], const float *const b_rows[RESIDUAL_SIDE],
                       const uint8_t *cur, int W, uint8_t *out, float *va, float *vb);
    void (*square_row)(const uint8_t *fused, const uint8_t *ref, int W, uint16_t *sq);
    void (*fallback_row)(const uint8_t *fused, const uint8_t *ref, const uint16_t *sq_up, const uint16_t *sq,
                         const uint16_t *sq_dn, const residual_tables &t, int W, uint8_t *out, uint8_t *share);
};

void residual_dsp_init_c(residual_dsp *dsp);
void residual_dsp_init_neon(residual_dsp *dsp);
// The same NEON forms compiled for AVX2 (x86-64 builds only).
void residual_dsp_init_neon_avx2(residual_dsp *dsp);
const residual_dsp *residual_dsp_for(kernel_set set);
const residual_dsp *residual_dsp_get();
