/*
 * Builds a centre-weighted map from two one-dimensional Gaussian tables, and runs the row-by-row
 * luma correction that takes a lens map as one of its inputs. Only the upper half of the map and
 * its centre row are computed; the other rows are copies. The correction works in place and
 * combines full-size planes, padded extrema maps and a quarter-size luma, each with its own
 * stride.
 */
#include "post/lens.h"

#include <cmath>
#include <cstring>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_dsp.h"
#include "post/post_types.h"

namespace {

struct lens_job {
    uint8_t *dst;
    int W, H;
    const float *A, *B;
};

void lens_band(void *ctx, int, int r0, int r1) {
    const lens_job *j = static_cast<const lens_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const int W = j->W, H = j->H;
    for (int y = r0; y < r1; ++y) {
        uint8_t *row = j->dst + size_t(y) * size_t(W);
        d->lens_row(j->A, j->B[y], row, W);
        // Row 0 would mirror to row H, outside the plane, and row H / 2 is its own mirror. With H
        // = 8, rows 1, 2 and 3 are copied to 7, 6 and 5, which no band computes, so bands never
        // write the same row.
        if (y >= 1 && y < H / 2) std::memcpy(j->dst + size_t(H - y) * size_t(W), row, size_t(W));
    }
}

struct enhance_job {
    uint8_t *luma;
    const uint8_t *luma16, *ref, *lens, *max_map, *min_map, *grad;
    int W, H, border;
    const float *L;
};

void enhance_band(void *ctx, int, int r0, int r1) {
    const enhance_job *j = static_cast<const enhance_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const int W = j->W, pw = W + 2 * j->border;
    const int qw = W / 4, qh = j->H / 4;
    for (int y = r0; y < r1; ++y) {
        const size_t row = size_t(y) * size_t(W);
        // Skips the top and left padding: with W = 100 and border 16 the first picture pixel sits
        // at 16 * 132 + 16 = 2128.
        const size_t mrow = size_t(j->border + y) * size_t(pw) + size_t(j->border);
        // The quarter-size luma has W/4 x H/4 samples; rows past it (H = 2 mod 4) read its last one.
        const int qy = y / 4 < qh ? y / 4 : qh - 1;
        d->enhance_row(j->luma + row, j->ref + row, j->lens + row, j->grad + row, j->max_map + mrow, j->min_map + mrow,
                       j->luma16 + size_t(qy) * size_t(qw), qw, j->L, W);
    }
}

}  // namespace

void get_Lens_map(pool_t *pool, uint8_t *dst, int W, int H, float *tables, float spread) {
    float *A = tables;
    float *B = tables + (W / 2 + 1);
    const float s = spread * 10000.0f;
    for (int i = 0; i <= W / 2; ++i) {
        const int d = W / 2 - i;
        A[i] = expf(-float(d * d) / s);
    }
    for (int j = 0; j <= H / 2; ++j) {
        const int d = H / 2 - j;
        // The scale puts a Gaussian value of 0.8 at 255, so the centre entry is 318.75, beyond a
        // byte.
        B[j] = expf(-float(d * d) / s) * 255.0f / 0.8f;
    }
    lens_job job{dst, W, H, A, B};
    const int rows = H / 2 + 1;
    const int q = ((H / 2 + 3) / 4 + 1) & ~1;
    // Bands of q rows, the last one taking every remaining row.
    pool_band_split split = pool_split_fixed(rows, q, PP_BANDS);
    // H = 32 has 17 rows but q = 4, so four plain bands would end at row 15 and leave out the
    // centre row.
    split.end[PP_BANDS - 1] = rows;
    pool_run_bands(pool, lens_band, &job, split);
}

void lum_ref_enhance(pool_t *pool, uint8_t *luma, const uint8_t *luma16, const uint8_t *ref_luma, int W, int H,
                     const uint8_t *lens, const uint8_t *max_map, const uint8_t *min_map, const uint8_t *dilated_grad,
                     int border, float ratio) {
    float L[256];
    // The ramp gives 51.5 * ratio at k = 10; from k = 51 on the table is flat.
    for (int k = 0; k < 256; ++k) L[k] = k <= 50 ? ratio * float(0.5 + 5.1 * k) : ratio * 255.0f;  // c_k rounded to single
    enhance_job job{luma, luma16, ref_luma, lens, max_map, min_map, dilated_grad, W, H, border, L};
    pool_run_bands(pool, enhance_band, &job, pool_split_fixed(H, ((H + 3) / 4 + 1) & ~1, PP_BANDS));
}
