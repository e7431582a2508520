// Row kernels of the merge: padded planar copies and the 3 x 3 smoothing of
// the half-resolution planes. A C form of each, and a NEON form beside it.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"

struct merge_dsp {
    // Copies w luma bytes of src to dst + b and fills the b columns on each
    // side by reflection (dst[b - 1 - j] = dst[b + 1 + j],
    // dst[b + w + j] = dst[b + w - 2 - j]). Needs b < w.
    void (*pad_luma_row)(const uint8_t *src, int w, uint8_t *dst, int b);
    // Splits w interleaved NV21 chroma bytes (V, U pairs): the odd bytes go to
    // u + b, the even bytes to v + b; then reflects b columns on each side of
    // both rows of w / 2 samples. Needs b < w / 2.
    void (*pad_chroma_row)(const uint8_t *src, int w, uint8_t *u, uint8_t *v, int b);
    // One output row of the smoothing
    // (4 * (N + W + C + E + S) + 3 * (NW + NE + SW + SE) + 16) >> 5,
    // columns mirrored at 0 and w - 1. Needs w >= 2.
    void (*smooth3x3_row)(const uint8_t *above, const uint8_t *row, const uint8_t *below, int w, uint8_t *out);
};

// Samples x0 .. x1 - 1 of interleaved NV21 chroma: V to v[x], U to u[x].
// Static: the AVX2 copy of the kernel file includes it too (one shared
// out-of-line copy in an unoptimised build could run AVX2 code on any CPU).
static inline void merge_split_chroma(const uint8_t *src, int x0, int x1, uint8_t *u, uint8_t *v) {
    for (int x = x0; x < x1; ++x) {
        v[x] = src[2 * x];
        u[x] = src[2 * x + 1];
    }
}

// Reflects b columns on each side of the w samples at row + b (the border rule
// of pad_luma_row and pad_chroma_row). Needs b < w.
void merge_reflect_columns(uint8_t *row, int w, int b);

void merge_dsp_init_c(merge_dsp *dsp);
void merge_dsp_init_neon(merge_dsp *dsp);
// The same NEON forms compiled for AVX2 (x86-64 builds only).
void merge_dsp_init_neon_avx2(merge_dsp *dsp);
// The table of one kernel set (platform/kernel_set.h).
const merge_dsp *merge_dsp_for(kernel_set set);
// The table the library runs with: the active kernel set's.
const merge_dsp *merge_dsp_get();
