/*
 * Row-level steps of the luma filter, each working on one row and keeping no state between calls.
 * A picture row passes through them in order: squared differences, fallback towards the reference,
 * noise level, window coefficients, output. The last two and the squares forward to shared row
 * loops, while the dispatch at the end picks a table of kernels by instruction set.
 */
#include "post/residual_kernels.h"

#include <cmath>

#include "platform/numeric.h"
#include "post/residual_pixels.h"
#include "post/residual_rows.h"

// Both byte rings of 8 rows take 2 * 8 * W bytes, or 8 * W / 2 floats; the + 1 covers an odd W.
long long residual_band_floats(int W) {
    return 11LL * W + 4LL * (W + 4) + RESIDUAL_INPUT_RING * (W / 2 + 1LL) + RESIDUAL_SQUARE_RING * (W / 2 + 1LL);
}

void residual_stray_histogram_row(const uint8_t *fused, const uint8_t *ref, const int32_t *scale, int W,
                                  uint32_t *hist) {
    for (int x = 0; x < W; x += 2) {
        const int d = int(fused[x]) - int(ref[x]);
        // With scale 4096 a difference of 3 gives 12288 >> 8 = 48, or 3 levels in steps of 1/16.
        // Larger scales in dark bins can pass the last level, hence the clamp below.
        const int q = ((d < 0 ? -d : d) * scale[fused[x] >> 4]) >> 8;
        ++hist[q < RESIDUAL_STRAY_LEVELS ? q : RESIDUAL_STRAY_LEVELS - 1];
    }
}

void residual_square_row(const uint8_t *fused, const uint8_t *ref, int W, uint16_t *sq) {
    residualrows::square_row(fused, ref, W, sq);
}

void residual_fallback_row(const uint8_t *fused, const uint8_t *ref, const uint16_t *sq_up, const uint16_t *sq,
                           const uint16_t *sq_dn, const residual_tables &t, int W, uint8_t *out, uint8_t *share) {
    // Widened first, since three squares of up to 65025 overflow 16 bits.
    auto column = [&](int x) { return int32_t(sq_up[x]) + int32_t(sq[x]) + int32_t(sq_dn[x]); };
    int32_t left = column(W > 1 ? 1 : 0), here = column(0);
    for (int x = 0; x < W; ++x) {
        // Past the right edge column W - 2 stands in, matching column 1 on the left.
        const int32_t right = column(x + 1 < W ? x + 1 : (W > 1 ? W - 2 : 0));
        const int32_t S = left + here + right;
        left = here;
        here = right;
        // The merged value, the less noisy of the two, tells the brightness.
        const int b = fused[x] >> 4;
        residualpx::fallback_pixel(S, fused[x], ref[x], t.keep_all[b], t.keep_none[b], &out[x], &share[x]);
    }
}

void residual_noise_row(const uint8_t *diff, const uint8_t *share, const residual_tables &t, int W, int32_t *eps) {
    for (int x = 0; x < W; ++x) {
        const uint8_t m = t.share_of_diff[diff[x >> 1]];
        // The larger share wins, so a pixel that fell back to the noisy reference is smoothed
        // accordingly even where the difference map is low: shares 200 and 90 use entry 200.
        eps[x] = t.eps_of_share[share[x] > m ? share[x] : m];
    }
}

void residual_coeff_row(const uint8_t *const rows[RESIDUAL_SIDE], const int32_t *eps, float flat, float per_sum,
                        int W, float *a, float *b, int32_t *sum1, int32_t *sum2) {
    residualrows::coeff_row(rows, eps, flat, per_sum, W, a, b, sum1, sum2);
}

void residual_output_row(const float *const a_rows[RESIDUAL_SIDE], const float *const b_rows[RESIDUAL_SIDE],
                         const uint8_t *cur, int W, uint8_t *out, float *va, float *vb) {
    residualrows::output_row(a_rows, b_rows, cur, W, out, va, vb);
}

void residual_dsp_init_c(residual_dsp *d) {
    d->coeff_row = residual_coeff_row;
    d->output_row = residual_output_row;
    d->square_row = residual_square_row;
    d->fallback_row = residual_fallback_row;
}

const residual_dsp *residual_dsp_for(kernel_set set) {
    // Built once, on the first call, so the returned pointers stay valid afterwards.
    static const kernel_tables<residual_dsp> tables(residual_dsp_init_c, residual_dsp_init_neon,
                                                    MFNR_AVX2_COPY(residual_dsp_init_neon));
    return tables.of(set);
}

const residual_dsp *residual_dsp_get() { return residual_dsp_for(kernel_set_active()); }
