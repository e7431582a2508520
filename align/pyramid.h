// The four-level luma pyramid of the alignment: 2 x 2 reductions.
#pragma once

#include <cstdint>

#include "align/align_types.h"

struct mfnr_handle;

enum { DOWNSCALE_BOX = 0, DOWNSCALE_FILTER = 1 };

#include "pool/pool_bands.h"

// The three pooled steps of one pyramid, in order: level 0 and level 1
// (band by band), level 2, level 3. Each step's bands are independent; a
// step reads what the one before it wrote.
enum { PYRAMID_STEPS = 3 };
struct pyramid_steps {
    struct first_levels {
        const uint8_t *luma;
        int luma_w, luma_h, border;
        const pyramid_level *l0, *l1;
    } first;
    struct reduction {
        const uint8_t *src;
        uint8_t *dst;
        int src_w, src_h, src_stride, out_w, out_h, dst_stride;
    } filtered[2];
    pool_band_set step[PYRAMID_STEPS];
    bool on_caller[PYRAMID_STEPS];  // pyramid_step_on_caller for each step's output
};

// Whether a step writing out_w x out_h samples runs on the caller alone: at
// 1920 x 1080 the two filtered levels' steps take a few tens of microseconds
// of work, less than handing them to the workers and waiting costs.
bool pyramid_step_on_caller(int out_w, int out_h);
// The pool that step j of s runs on: null when it runs on the caller.
pool_t *pyramid_step_pool(pool_t *pool, const pyramid_steps &s, int j);

// The steps of build_pyramid below, for a caller that runs them itself
// (beside other work); pyr and s must outlive them.
void pyramid_steps_init(const uint8_t *luma, int luma_w, int luma_h, int border, const align_pyramid *pyr,
                        pyramid_steps *s);
// Runs the steps of s in order, each on pool or on the caller (see above).
void pyramid_steps_run(pool_t *pool, const pyramid_steps &s);

// Fills all four levels (sizes, data pointers and strides already set):
// level 0 from the packed luma_w x luma_h picture, extended to the level's
// size by reflection and, when border > 0, given a reflected border of that
// many pixels on every side (the plane's stride leaves room for it); level 1
// by the box reduction of level 0, levels 2 and 3 by filtered reductions.
// Each step runs in bands on the session pool (on the caller without one).
void build_pyramid(mfnr_handle *h, const uint8_t *luma, int luma_w, int luma_h, int border, align_pyramid *pyr);

// Reduces src (w x h, stride) into dst (stride dst_stride); the output is
// ceil(w / factor) x ceil(h / factor). method DOWNSCALE_BOX or any other
// value for the filtered reduction; use_pool splits the output rows into
// bands on the session pool. Only factor 2 is supported.
void downscale_level(mfnr_handle *h, const uint8_t *src, int w, int ht, int stride, uint8_t *dst, int dst_stride,
                     int factor, int method, int use_pool);

// Output rows [first, end) of the 2 x 2 box mean. An odd source width makes
// the last column a copy of p(2y, src_w - 1); an odd source height makes the
// last row point-sampled: p(src_h - 1, min(2x, src_w - 1)).
void box_downscale_2x(const uint8_t *src, uint8_t *dst, int src_w, int src_h, int src_stride, int out_w, int out_h,
                      int dst_stride, int first, int end);

// Smooths with the 3-4-3 / 4-4-4 / 3-4-3 kernel (/32, rounded, mirrored
// border) and takes 2 x 2 truncated means: source rows [first, end), two at
// a time. Sources at least 3 x 3 (2 x 2 when even); a missing odd row or
// column of smoothed values mirrors like the source.
void filter_downscale_2x(const uint8_t *src, uint8_t *dst, int src_h, int src_w, int src_stride, int first, int end,
                         int out_w, int out_h, int dst_stride);
