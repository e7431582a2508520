/*
 * Lays out the block grid along one axis, from the coarsest level to the finest. align_axis_chain
 * seeds level 3, then derives each finer grid from its parent's count and phase, so the levels
 * must run downwards.
 */
#include "align/align_grid.h"

int grid_half(int v, int q) {
    int p = v / 2;
    if (v > 3) p = (p + q - 1) / q * q;
    return p;
}

void coarse_axis(int n, int o, int q, grid_axis *a) {
    const int left = n % o;
    int phase = grid_half(left, q);
    const int whole = n / o;
    // With n 48 and o 16 nothing is left over, so both end blocks go: count 1, phase 16.
    const bool skip_first = phase <= 0 && whole > 1;
    int count = whole - (skip_first ? 1 : 0);
    if (count > 1 && phase >= left) --count;
    if (skip_first) phase += o;
    *a = {count, phase, 0, 0, 0};
}

void refine_axis(int level, int n, int o, int k, int parent_count, int parent_phase, grid_axis *a) {
    const int scaled = parent_phase * 2;
    // Continuing with n 96, o 16, k 2: 2 before + 2 children + 2 after = 6 blocks, phase 0.
    const int before = scaled / o > 0 ? scaled / o : 0;
    const int rem = n - parent_count * k * o - scaled;
    const int after = rem / o > 0 ? rem / o : 0;
    const int partial = (level == 0 && rem > (rem / o) * o) ? 1 : 0;
    a->count = before + parent_count * k + after + partial;
    a->phase = scaled - (scaled / o) * o;
    a->before = before;
    a->rem = rem;
    a->partial = partial;
}

void align_axis_chain(int tiles, const uint8_t tile_scale[4], grid_axis axes[4]) {
    const int n0 = tiles * tile_scale[0];
    coarse_axis(n0 / 8, tile_scale[3], tile_scale[0] / 8, &axes[3]);
    for (int l = 2; l >= 0; --l) {
        const int k = int(unsigned(2 * tile_scale[l + 1]) / unsigned(tile_scale[l]));
        refine_axis(l, n0 >> l, tile_scale[l], k, axes[l + 1].count, axes[l + 1].phase, &axes[l]);
    }
}
