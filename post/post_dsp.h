// Row kernels of the post-processing filters: a C form of each that reads as
// the rule, and a NEON form beside it. Rows are explicit pointers; column
// borders are mirrored inside the kernels where a kernel needs them.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"

struct post_dsp {
    // Sobel |gx| + |gy| capped at 255, mirrored columns; w >= 2.
    void (*gradient_row)(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w);
    // 3 x 3 binomial blur (1 2 1 / 2 4 2 / 1 2 1 + 8) >> 4, mirrored columns; w >= 2.
    void (*blur_row)(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w);
    // 3 x 3 maximum over the columns that exist; w >= 1.
    void (*dilate_row)(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w);
    // One output row of the 2x reduction from the four source rows 2v-1 .. 2v+2
    // (already mirrored): smoothing (weights 4 and 3, + 16) >> 5, then the 2 x 2
    // mean, truncated. Writes (w + 1) / 2 values; w >= 2.
    void (*downscale_row)(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *dst,
                          int w);
    // Ghost smoothing of one row: L = sum of 8 neighbours - 8p, v = table[mask] * L,
    // out = clamp((16384 p + v) >> 14, 0, 255). Columns 1 .. float_end add in
    // single precision, the others add trunc(v) as an integer. Mirrored columns.
    void (*ghost_row)(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                      const float *table, uint8_t *dst, int w, int float_end);
    // Border filter of n pixels from the padded copy (postpx::border_mean):
    // rows up, mid, dn start at the first pixel; columns -1 .. n readable.
    void (*border_row)(const uint8_t *up, const uint8_t *mid, const uint8_t *dn, const float *Tr, const float *Tb,
                       uint8_t *out, int n);
    // Lens map row of width w (even, >= 2): column i <= w / 2 and its mirror w - i
    // (i >= 1) take lens_value(b, A[i]).
    void (*lens_row)(const float *A, float b, uint8_t *row, int w);
    // Ghost mask enlargement of one mask row: cell q of the map rows d0, d1
    // (row weight wy) fills out[4q .. 4q + 3] from cells q and q + 1, for q < cells.
    void (*ghost_enlarge_row)(const uint8_t *d0, const uint8_t *d1, int wy, uint8_t *out, int cells);
    // Unsharp step: dst = clamp((32 s + a (s - g)) >> 5, 0, 255); dst may be g.
    void (*sharpen_row)(const uint8_t *src, const uint8_t *blur, uint8_t *dst, int w, int amount);
    // Pyramid reduction, horizontal: dst[x] = (s[2x-2] + 4 s[2x-1] + 6 s[2x] +
    // 4 s[2x+1] + s[2x+2] + 8) >> 4 for x < wout; src has 2 border columns each side.
    void (*reduce_h)(const int16_t *src, int16_t *dst, int wout);
    // Pyramid reduction, vertical: (r0 + 4 r1 + 6 r2 + 4 r3 + r4 + 8) >> 4.
    void (*reduce_v)(const int16_t *r0, const int16_t *r1, const int16_t *r2, const int16_t *r3,
                     const int16_t *r4, int16_t *dst, int w);
    // Range filter of one level row (postpx::range_mean) from three bordered
    // rows (columns -1 .. w readable) and the weight table T.
    void (*range_row)(const int16_t *up, const int16_t *mid, const int16_t *dn, const float *T, int16_t *out, int w);
    // Pyramid expansion, horizontal: dst[2j] = (c[j-1] + 6 c[j] + c[j+1] + 4) >> 3,
    // dst[2j+1] = (c[j] + c[j+1] + 1) >> 1, for outputs < wout; c has border columns.
    void (*expand_h)(const int16_t *src, int16_t *dst, int wout);
    // Expansion, vertical even row (a + 6 b + c + 4) >> 3, odd row (b + c + 1) >> 1.
    void (*expand_v_even)(const int16_t *a, const int16_t *b, const int16_t *c, int16_t *dst, int w);
    void (*expand_v_odd)(const int16_t *b, const int16_t *c, int16_t *dst, int w);
    // lap = g - lap (in place on the expanded row).
    void (*sub_row)(const int16_t *g, int16_t *lap, int w);
    // g = clamp(lap + g, 0, 255) (in place on the expanded row).
    void (*add_clamp_row)(const int16_t *lap, int16_t *g, int w);
    // Luminance add-back of one row in place (postpx::enhance): quarter is the
    // quarter-size luma row of qw >= 1 values, column x reading quarter_col(x, qw).
    void (*enhance_row)(uint8_t *luma, const uint8_t *ref, const uint8_t *lens, const uint8_t *grad,
                        const uint8_t *max_count, const uint8_t *min_count, const uint8_t *quarter, int qw,
                        const float *L, int w);
    // Green add-back of one row in place (postpx::green): column x reads the
    // half-size hue and saturation at x / 2.
    // Half-size R, G, B of one row (postpx::rgb_of): column x reads the (V, U)
    // pair x / 2 of the sampled chroma row.
    void (*rgb_row)(const uint8_t *luma, const uint8_t *pairs, uint8_t *R, uint8_t *G, uint8_t *B, int w);
    // Hue and saturation of one row of R, G, B (postpx::hue_sat).
    void (*hue_row)(const uint8_t *R, const uint8_t *G, const uint8_t *B, const uint16_t *D, const float *I,
                    int16_t *hue, float *sat, int w);
    void (*green_row)(uint8_t *luma, const uint8_t *ref, const uint8_t *grad, const int16_t *hue, const float *sat,
                      const float *V, const float *Hw, int w);

    // Round-to-nearest forms (the tuning's round_nearest_enable); the rules are
    // in post_pixels_nearest.h.
    // 2x reduction rounding the mean of the unrounded smoothing sums once.
    void (*downscale_row_nearest)(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3,
                                  uint8_t *dst, int w);
    // Ghost step rounded half up, in single precision for every column.
    void (*ghost_row_nearest)(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                              const float *table, uint8_t *dst, int w);
    // Blur and unsharp step in one, against the unrounded blur; dst is not a source row.
    void (*sharpen_row_nearest)(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w,
                                int amount);
    // Pyramid expansion without rounding: the horizontal pass gives 8 times
    // the value (even a + 6 b + c, odd 4 (b + c)), the vertical passes, on
    // those rows, 64 times; the Laplacian is kept at 64 times the level.
    void (*expand_h_x8)(const int16_t *src, int16_t *dst, int wout);
    void (*expand_v_even_x8)(const int16_t *a, const int16_t *b, const int16_t *c, int16_t *dst, int w);
    void (*expand_v_odd_x8)(const int16_t *b, const int16_t *c, int16_t *dst, int w);
    // lap = 64 g - lap (in place on the expanded row).
    void (*sub_row_x64)(const int16_t *g, int16_t *lap, int w);
    // g = clamp((lap + g) / 64 rounded to nearest, halves to even, 0, 255)
    // (in place on the expanded row).
    void (*add_clamp_row_x64)(const int16_t *lap, int16_t *g, int w);
};

void post_nearest_dsp_init_c(post_dsp *dsp);
void post_nearest_dsp_init_neon(post_dsp *dsp);

void post_dsp_init_c(post_dsp *dsp);
void post_dsp_init_neon(post_dsp *dsp);
// The same NEON forms compiled for AVX2 (x86-64 builds only).
void post_dsp_init_neon_avx2(post_dsp *dsp);
// The table of one kernel set (platform/kernel_set.h).
const post_dsp *post_dsp_for(kernel_set set);
// The table the library runs with: the active kernel set's.
const post_dsp *post_dsp_get();
