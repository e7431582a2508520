// Block grids of the four matching levels, one axis at a time (rows and
// columns follow the same rules).
#pragma once

#include <cstdint>

struct grid_axis {
    int count;    // blocks along the axis
    int phase;    // position of block 0, in level pixels
    int before;   // blocks ahead of the parent area
    int rem;      // level pixels left after the parent area
    int partial;  // level 0: one more block, placed to end at the level edge
};

// Phase rounding of the coarsest level: v / 2, rounded up to a multiple of q
// when v > 3.
int grid_half(int v, int q);

// Coarsest level of side n with blocks of o pixels; q is the phase quantum.
void coarse_axis(int n, int o, int q, grid_axis *a);

// A finer level of side n, blocks of o pixels, k children per parent block,
// from a parent grid of parent_count blocks placed at phase parent_phase
// (parent pixels; the reduction factor is 2).
void refine_axis(int level, int n, int o, int k, int parent_count, int parent_phase, grid_axis *a);

// All four levels along one axis of tiles tiles (aligned side 32 * tiles),
// with the block sides of tile_scale; axes[L] is level L.
void align_axis_chain(int tiles, const uint8_t tile_scale[4], grid_axis axes[4]);
