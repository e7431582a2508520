/*
 * Scalar row kernels and the lookup that hands callers a table of them. The kernels walk one row
 * and take their arithmetic from per-pixel rules in postpx. The NEON kernels finish their rows
 * with many of the same rules, so a changed rule needs the same change in the vector code, or
 * results would differ between columns of one row. post_dsp_init_c fills a table, post_dsp_for
 * picks the one for a given kernel set, and post_dsp_get does so for the active set.
 */
#include "platform/numeric.h"
#include "post/post_dsp.h"
#include "post/post_pixels.h"
#include "post/post_rows.h"

namespace {

using namespace postpx;

void gradient_row_c(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = gradient(up, cur, down, x, w);
}

void blur_row_c(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = blur(up, cur, down, x, w);
}

void dilate_row_c(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = dilate(up, cur, down, x, w);
}

void downscale_row_c(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *dst,
                     int w) {
    // An odd width rounds up: w = 5 writes 3 values, the last for the source pair starting at
    // column 4.
    for (int u = 0; u < (w + 1) / 2; ++u) dst[u] = downscale(r0, r1, r2, r3, u, w);
}

void ghost_row_c(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask, const float *table,
                 uint8_t *dst, int w, int float_end) {
    for (int x = 0; x < w; ++x) dst[x] = ghost(up, cur, down, mask, table, x, w, float_end);
}

void border_row_c(const uint8_t *up, const uint8_t *mid, const uint8_t *dn, const float *Tr, const float *Tb,
                  uint8_t *out, int n) {
    for (int x = 0; x < n; ++x) out[x] = border_mean(up, mid, dn, x, Tr, Tb);
}

void lens_row_c(const float *A, float b, uint8_t *row, int w) {
    // A needs w / 2 + 1 entries. With w = 8, i = 1 fills columns 1 and 7, and i = 4 writes column
    // 4 twice with the same value.
    for (int i = 0; i <= w / 2; ++i) {
        const uint8_t v = lens_value(b, A[i]);
        row[i] = v;
        // Column 0 has no mirror: row[w - 0] would land one past the row.
        if (i >= 1) row[w - i] = v;
    }
}

void ghost_enlarge_row_c(const uint8_t *d0, const uint8_t *d1, int wy, uint8_t *out, int cells) {
    for (int q = 0; q < cells; ++q) {
        // The right column reads cell q + 1, so d0 and d1 must hold cells + 1 readable entries.
        const int left = ghost_mask_column(d0[q], d1[q], wy), right = ghost_mask_column(d0[q + 1], d1[q + 1], wy);
        for (int rx = 0; rx < 4; ++rx) out[4 * q + rx] = ghost_mask_value(left, right, GHOST_SUBPIXEL_WEIGHTS[rx]);
    }
}

void sharpen_row_c(const uint8_t *src, const uint8_t *blur_in, uint8_t *dst, int w, int amount) {
    // Column x reads only column x of both inputs before writing it, which is what lets dst be the
    // blur row itself.
    for (int x = 0; x < w; ++x) dst[x] = sharpen(src[x], blur_in[x], amount);
}

void reduce_h_c(const int16_t *s, int16_t *dst, int wout) {
    for (int x = 0; x < wout; ++x) dst[x] = reduce_h_at(s, x);
}

void reduce_v_c(const int16_t *r0, const int16_t *r1, const int16_t *r2, const int16_t *r3, const int16_t *r4,
                int16_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = reduce5(r0[x], r1[x], r2[x], r3[x], r4[x]);
}

void range_row_c(const int16_t *up, const int16_t *mid, const int16_t *dn, const float *T, int16_t *out, int w) {
    for (int x = 0; x < w; ++x) out[x] = range_mean(up, mid, dn, x, T);
}

void enhance_row_c(uint8_t *luma, const uint8_t *ref, const uint8_t *lens, const uint8_t *grad,
                   const uint8_t *max_count, const uint8_t *min_count, const uint8_t *quarter, int qw, const float *L,
                   int w) {
    for (int x = 0; x < w; ++x)
        luma[x] = enhance(luma[x], ref[x], quarter[quarter_col(x, qw)], lens[x], grad[x], max_count[x], min_count[x], L);
}

void green_row_c(uint8_t *luma, const uint8_t *ref, const uint8_t *grad, const int16_t *hue, const float *sat,
                 const float *V, const float *Hw, int w) {
    // Two neighbouring pixels share one half-size sample: x = 6 and x = 7 both read hue[3] and
    // sat[3].
    for (int x = 0; x < w; ++x) luma[x] = green(luma[x], ref[x], sat[x / 2], hue[x / 2], grad[x], V, Hw);
}

void rgb_row_c(const uint8_t *luma, const uint8_t *pairs, uint8_t *R, uint8_t *G, uint8_t *B, int w) {
    // Halving and then doubling x lands on the start of a pair: x = 5 gives bytes 4 and 5, the
    // same pair as x = 4.
    for (int x = 0; x < w; ++x) rgb_of(luma[x], pairs[2 * (x / 2)], pairs[2 * (x / 2) + 1], &R[x], &G[x], &B[x]);
}

void hue_row_c(const uint8_t *R, const uint8_t *G, const uint8_t *B, const uint16_t *D, const float *I, int16_t *hue,
               float *sat, int w) {
    for (int x = 0; x < w; ++x) hue_sat(R[x], G[x], B[x], D, I, &hue[x], &sat[x]);
}

}  // namespace

void post_dsp_init_c(post_dsp *d) {
    d->gradient_row = gradient_row_c;
    d->blur_row = blur_row_c;
    d->dilate_row = dilate_row_c;
    d->downscale_row = downscale_row_c;
    d->ghost_row = ghost_row_c;
    d->sharpen_row = sharpen_row_c;
    d->ghost_enlarge_row = ghost_enlarge_row_c;
    d->lens_row = lens_row_c;
    d->border_row = border_row_c;
    d->reduce_h = reduce_h_c;
    d->reduce_v = reduce_v_c;
    d->range_row = range_row_c;
    // These five entries have no wrapper above; a row template takes the per-value rule as its
    // template argument.
    d->expand_h = postrows::expand_h_row<expand_h_at>;
    d->expand_v_even = postrows::expand_v_even_row<expand_even>;
    d->expand_v_odd = postrows::expand_v_odd_row<expand_odd>;
    d->sub_row = postrows::sub_row<laplacian>;
    d->add_clamp_row = postrows::add_clamp_row<rebuilt>;
    d->enhance_row = enhance_row_c;
    d->green_row = green_row_c;
    d->rgb_row = rgb_row_c;
    d->hue_row = hue_row_c;
    // Fills the round-to-nearest entries, which the assignments above leave unset.
    post_nearest_dsp_init_c(d);
}

const post_dsp *post_dsp_for(kernel_set set) {
    // Built once, on the first call, and kept for the life of the program, so later calls only
    // look up a set.
    static const kernel_tables<post_dsp> tables(post_dsp_init_c, post_dsp_init_neon,
                                                MFNR_AVX2_COPY(post_dsp_init_neon));
    return tables.of(set);
}

const post_dsp *post_dsp_get() { return post_dsp_for(kernel_set_active()); }
