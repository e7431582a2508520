// Kernels of the alignment: a C form of each, and a NEON form beside it.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"

struct align_dsp {
    // 2 x 2 box mean of two source rows: dst[x] = (r0[2x] + r0[2x+1] +
    // r1[2x] + r1[2x+1]) >> 2 for x < n (reads 2n bytes of each row).
    void (*box_row)(const uint8_t *r0, const uint8_t *r1, uint8_t *dst, int n);
    // One output row of the filtered reduction. rm, r0, r1, r2 are the source
    // rows 2y-1, 2y, 2y+1, 2y+2 (already mirrored by the caller). Each source
    // pixel of rows 2y and 2y+1 is smoothed with the 3-4-3 / 4-4-4 / 3-4-3
    // kernel (rounded shift by 5, columns mirrored at both ends), then the
    // 2 x 2 truncated mean of the smoothed pixels gives dst[x], x < out_w.
    // src_w >= 3 (>= 2 when even); out_w = (src_w + 1) / 2.
    void (*filter_row)(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, uint8_t *dst,
                       int src_w, int out_w);
    // Exhaustive SAD searches of a bw x bh block against the ny x nx
    // candidates frame + dy * fs + dx. Candidates are visited row outer,
    // column inner; only a strictly smaller SAD replaces the best, so the
    // first of equal SADs wins. Writes the best (dy, dx).
    // Every pixel; bw a multiple of 8.
    void (*search_full)(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                        int *best_dy, int *best_dx);
    // Pixels at even offsets in both directions only; bw a multiple of 16
    // (all bw bytes of each sampled row may be read).
    void (*search_even)(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                        int *best_dy, int *best_dx);
};

void align_dsp_init_c(align_dsp *dsp);
void align_dsp_init_neon(align_dsp *dsp);
// The same NEON forms compiled for AVX2 (x86-64 builds only).
void align_dsp_init_neon_avx2(align_dsp *dsp);
// The table of one kernel set (platform/kernel_set.h).
const align_dsp *align_dsp_for(kernel_set set);
// The table the library runs with: the active kernel set's.
const align_dsp *align_dsp_get();

// One smoothed pixel of the filtered reduction at column c of the row triple
// (above, row, below); columns outside [0, w) are mirrored. Shared by both
// forms for the columns next to the ends.
static inline uint8_t align_smooth_px(const uint8_t *above, const uint8_t *row, const uint8_t *below, int c, int w) {
    const int l = c - 1 < 0 ? 1 - c : c - 1;
    const int r = c + 1 >= w ? 2 * w - 3 - c : c + 1;
    const int m = c >= w ? 2 * w - 2 - c : c;
    const uint16_t center = uint16_t(above[m] + row[l] + row[m] + row[r] + below[m]);
    const uint16_t corner = uint16_t(above[l] + above[r] + below[l] + below[r]);
    return uint8_t(uint16_t(4 * center + 3 * corner + 16) >> 5);
}
