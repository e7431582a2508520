// The run kernel of the residual patch step (post/residual_patch.h) as a
// table per kernel set: the C form, or the same loops compiled at the SIMD
// set's width (post/residual_patch_kernels_neon.cc), equal bit for bit.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"
#include "post/residual_patch.h"

// A run's scratch, indexed by column: col at W + 2 entries, the others W.
struct residual_patch_run_rows {
    int32_t *col;      // col[x + 1]: squared differences of column x over the patch rows
    int32_t *index;    // weight index of the current candidate
    int32_t *weights;  // sums of the weights
    int32_t *values;   // sums of weight times candidate
    float *scale;      // the index factor of each column's brightness bin
};

// The weight table's index of patch distance d2 under its bin's factor:
// min(float(d2) scale, WEIGHTS), truncated (scale is finite and >= 0). Every
// form and the tables' bounds use this one rule. Static, as the kernel files'
// helpers: an inline copy shared across sets could reach baseline code.
static inline int32_t residual_patch_index(int32_t d2, float scale) {
    float u = float(d2) * scale;
    u = u < float(RESIDUAL_PATCH_WEIGHTS) ? u : float(RESIDUAL_PATCH_WEIGHTS);
    return int32_t(u);
}

// A tile of h x w pixels whose sums the tile kernel gives all at once. Each
// pair of pixels p and q = p + o compares the same two patches as q and
// q - o: one distance serves both, and one weight where their brightness bins
// agree. The three planes share a layout: row y, column x at [y * stride + x]
// for y in [-R, h + R), x in [-PAD, w + PAD) (R the search radius), where
// pixels outside the tile take the sums of pairs with pixels inside it.
enum { RESIDUAL_PATCH_TILE_PAD = 8 };
// Offsets of the half window after the centre.
enum { RESIDUAL_PATCH_HALF = ((2 * RESIDUAL_SEARCH_RADIUS + 1) * (2 * RESIDUAL_SEARCH_RADIUS + 1) - 1) / 2 };
struct residual_patch_tile {
    int w, h;
    // ref[r]: reference row r - REACH of the tile, valid at columns
    // [-PAD, w + PAD), mirrored as residual_patch_row's rows; h + 2 REACH rows.
    const uint8_t *const *ref;
    int stride;
    const float *scale;  // the index factor of each pixel's bin; any finite value >= 0 outside the tile
    int32_t *weights;    // out: sums of the weights (inside the tile)
    int32_t *values;     // out: sums of weight times candidate
    int32_t *col;        // w + 2 PAD entries of scratch
    int32_t *spare;      // a fourth plane of scratch (the planes' layout)
    uint16_t *dist;      // RESIDUAL_PATCH_HALF (w + 2 PAD) entries of scratch
    // pairs[i * (WEIGHTS + 1) + j]: weight[i] | weight[j] << 16
    // (residual_patch_pairs_build): both weights of a pair in one look-up.
    const uint32_t *pairs;
};

enum { RESIDUAL_PATCH_PAIRS = (RESIDUAL_PATCH_WEIGHTS + 1) * (RESIDUAL_PATCH_WEIGHTS + 1) };
void residual_patch_pairs_build(const residual_patch_tables &t, uint32_t *pairs);

// Sums of the weights and of weight times centre over the 49 candidates of
// columns x0..x1 of one row (rows as residual_patch_row takes them; x0 >= 0,
// x1 < W), the weights as residual_patch_row states them, the bin from out[x].
struct residual_patch_dsp {
    void (*run)(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], const uint8_t *out, int x0, int x1,
                const residual_patch_tables &t, const residual_patch_run_rows &r);
    // The same sums for column x alone, with the index factor scale of its bin.
    void (*pixel)(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], int x, float scale,
                  const residual_patch_tables &t, int32_t *weight_sum, int32_t *value_sum);
    // The same sums for every pixel of a tile.
    void (*tile)(const residual_patch_tile &k, const residual_patch_tables &t);
};

void residual_patch_dsp_init_c(residual_patch_dsp *dsp);
void residual_patch_dsp_init_neon(residual_patch_dsp *dsp);
// The same NEON file compiled for AVX2 (x86-64 builds only).
void residual_patch_dsp_init_neon_avx2(residual_patch_dsp *dsp);
const residual_patch_dsp *residual_patch_dsp_for(kernel_set set);
const residual_patch_dsp *residual_patch_dsp_get();
