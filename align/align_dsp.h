// Kernels of the alignment: a C form of each, and a NEON form beside it.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"
#include "platform/pixel.h"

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
    // candidates frame + dy * fs + dx (the visit order and tie-break of
    // align_search_window below). Writes the best (dy, dx).
    // Every pixel; bw a multiple of 8, at most 2048.
    void (*search_full)(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                        int *best_dy, int *best_dx);
    // Pixels at even offsets in both directions only; bw a multiple of 16,
    // at most 4096 (all bw bytes of each sampled row may be read).
    void (*search_even)(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                        int *best_dy, int *best_dx);
    // Sum of squared differences of two rows x cols blocks (row strides as_
    // and bs), rows and cols at most 64 (the sub-pixel refinement's tile).
    uint64_t (*ssd_block)(const uint8_t *a, int as_, const uint8_t *b, int bs, int rows, int cols);
    // The nine ssd_block sums of a against b moved by (dy, dx), each of -1, 0
    // and +1: out[dy + 1][dx + 1] (reads one row and column around b).
    void (*ssd_nine)(const uint8_t *a, int as_, const uint8_t *b, int bs, int rows, int cols, uint64_t out[3][3]);
};

void align_dsp_init_c(align_dsp *dsp);
void align_dsp_init_neon(align_dsp *dsp);
// The same NEON forms compiled for AVX2 (x86-64 builds only).
void align_dsp_init_neon_avx2(align_dsp *dsp);
// The table of one kernel set (platform/kernel_set.h).
const align_dsp *align_dsp_for(kernel_set set);
// The table the library runs with: the active kernel set's.
const align_dsp *align_dsp_get();

// Single-pixel forms: the statement of each rule, used by the C kernels and
// by the NEON kernels for the pixels their vector body does not cover.

// Output x of the 2 x 2 box mean of rows r0, r1.
static inline uint8_t align_box_px(const uint8_t *r0, const uint8_t *r1, int x) {
    return uint8_t((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
}

// One smoothed pixel at column c of the row triple (above, row, below);
// columns outside [0, w) are mirrored.
static inline uint8_t align_smooth_px(const uint8_t *above, const uint8_t *row, const uint8_t *below, int c, int w) {
    return uint8_t(smooth343(above, row, below, mirror_index(c - 1, w), mirror_index(c, w), mirror_index(c + 1, w)));
}

// Output x of the filtered reduction: truncated mean of the four smoothed
// pixels (2y, 2x), (2y, 2x+1), (2y+1, 2x), (2y+1, 2x+1) of a w-wide source.
static inline uint8_t align_filter_px(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2,
                                      int x, int w) {
    const int c0 = 2 * x, c1 = 2 * x + 1;
    return uint8_t((align_smooth_px(rm, r0, r1, c0, w) + align_smooth_px(rm, r0, r1, c1, w) +
                    align_smooth_px(r0, r1, r2, c0, w) + align_smooth_px(r0, r1, r2, c1, w)) >>
                   2);
}

// The exhaustive search every form shares. The rule: candidates row outer,
// column inner from the window's top-left; only a strictly smaller SAD
// replaces the best, so the first of equal SADs wins.
// sad(dy, dx, limit) gives the SAD of candidate (dy, dx), or, once it knows
// the SAD is at least limit, any value not below limit. The middle candidate (usually the prediction) is measured
// first and bounds the others, so that candidates that cannot win stop
// early: one before it in the visit order needs a SAD of at most its SAD
// (it would win the tie), one after it less than the best so far. The
// result is the rule's.
template <typename Sad>
inline void align_search_window(const Sad &sad, int nx, int ny, int *best_dy, int *best_dx) {
    *best_dy = *best_dx = 0;
    if (nx <= 0 || ny <= 0) return;
    const int my = ny / 2, mx = nx / 2;
    const uint32_t middle = sad(my, mx, UINT32_MAX);
    uint32_t best = UINT32_MAX;
    int by = 0, bx = 0;
    bool before_middle = true;
    for (int dy = 0; dy < ny; ++dy)
        for (int dx = 0; dx < nx; ++dx) {
            uint32_t s = middle;
            if (dy == my && dx == mx) {
                before_middle = false;
            } else {
                const uint32_t limit = before_middle && middle < best ? middle + 1 : best;
                s = sad(dy, dx, limit);
                if (s >= limit) continue;
            }
            if (s < best) {
                best = s;
                by = dy;
                bx = dx;
            }
        }
    *best_dy = by;
    *best_dx = bx;
}
