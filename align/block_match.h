// Hierarchical block matching: coarse search on level 3, refinement around
// the parent's prediction on levels 2, 1, 0, and the final edge clamp.
#pragma once

#include <cstdint>

#include "align/align_dsp.h"
#include "align/align_grid.h"
#include "align/align_types.h"

struct mfnr_handle;
struct pool_t;

struct level_image {
    const uint8_t *data;
    int width, height, stride;
};

enum sad_variant {
    SAD_FULL,      // every pixel of the o x o block
    SAD_HALF,      // even offsets in both directions inside the block
    SAD_EXPANDED,  // 2o x 2o region centred on the block, every second pixel of every second row
};

// The picture's extent at one level (at level 0 the picture itself, not its
// aligned extension): the samples a frame has. The outside matching compares
// only those.
struct picture_extent {
    int height, width;
};

// Best position of the o x o reference block at (ry, rx) among the ny x nx
// candidates whose top-left corners start at (wy0, wx0) in frm. Reads that
// would leave a level image take the nearest pixel inside it. With an extent
// (the outside matching), a search whose reads leave it scores each candidate
// by its mean absolute difference over the samples both blocks have inside
// the extent; the merge likewise fuses only the samples a frame has.
void sad_search(const align_dsp *dsp, const level_image &ref, int ry, int rx, const level_image &frm, int wy0,
                int wx0, int ny, int nx, int o, sad_variant v, int *best_y, int *best_x,
                const picture_extent *extent = nullptr);

// Interior-block search: expanded half-density at level 2, full otherwise.
void block_sad_search(const align_dsp *dsp, const level_image &ref, int ry, int rx, const level_image &frm, int wy0,
                      int wx0, int ny, int nx, int o, int level, int *best_y, int *best_x,
                      const picture_extent *extent = nullptr);

// Level 3: places the grid, searches +-radius around every block's own
// position, writes matched positions into plane_y / plane_x (i * cols + j)
// and hands on offset (phase) and the grid size in rows[0], cols[0]. Block
// rows run in bands on pool (on the caller when it is null). A margin lets
// blocks lie that far outside the image (the outside matching).
void coarse_search(const align_dsp *dsp, const level_image &ref, const level_image &frm, int radius, int o,
                   int offset[2], int16_t *plane_y, int16_t *plane_x, int rows[2], int cols[2], int q, pool_t *pool,
                   int margin = 0);

// Block matching state handed from level to level.
struct match_state {
    int offset[2];        // phase (y, x) of the last level's grid
    int rows[2], cols[2]; // grid size per plane index
    int16_t *plane_y[2];  // matched vertical positions per plane index
    int16_t *plane_x[2];
};

// One finer level L (2, 1 or 0) writing plane index idx, its block rows in
// bands on the session pool; level 0 also writes the displacement tables of
// position k.
void refine_level(mfnr_handle *h, const level_image &ref, const level_image &frm, match_state *st, int level, int idx,
                  int k);

// One refined level: what its block rows read and write.
struct refine_job {
    const align_dsp *dsp;
    level_image ref, frm;
    int level, o, radius;
    grid_axis gy, gx;          // this level's grid
    int parent_rows, parent_cols, k;
    const int16_t *parent_y, *parent_x;
    int16_t *out_y, *out_x;
    int16_t *mv_y, *mv_x;      // level 0 only
    // Outside matching: how far blocks may lie outside the level image (0:
    // inside only), and the picture's extent at this level.
    int margin;
    picture_extent extent;
};
// Block rows [first, end) of one refined level.
void refine_band(const refine_job *job, int first, int end);

// Upper bound on the level-0 displacements of position k in the last three
// tile rows and columns: a matched block may not end below or right of the
// picture. With the outside matching, every tile's block is kept instead
// within the reach outside the picture on all four sides, which the merge's
// candidate reads cover.
void clamp_edge_vectors(mfnr_handle *h, int k);

// Margins (level pixels, levels 0 .. 3) by which the outside matching lets a
// block lie outside its level image: the search's whole reach from that level
// down to the coarsest, so that no border clamp cuts a motion the search can
// follow.
void outside_margins(const uint8_t radius[4], int margin[4]);

// Whether a level's search runs on the caller alone: blocks of side x side
// samples, each compared at (2 radius + 1)^2 candidates, fewer differences in
// all than handing the block rows to the workers and waiting costs (the
// coarse level at 1920 x 1080).
bool match_on_caller(long long blocks, int radius, int side);

// All levels for the frame at order position k (k >= 1).
void estimate_frame_motion(mfnr_handle *h, const align_pyramid *ref, const align_pyramid *cur, int t_rows, int t_cols,
                           int k);
