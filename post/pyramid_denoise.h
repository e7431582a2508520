// Multi-scale denoise: a Laplacian pyramid whose two coarsest levels are
// smoothed with a range filter before the picture is rebuilt.
#pragma once

#include <cstdint>

#include "pool/pool.h"
#include "post/post_types.h"

struct mfnr_handle;

// Bytes of the level buffers in scratch: 4 * sum (w+4) (h+4) over the levels.
long long pyramid_scratch_bytes(int W, int H, int levels);
// Bytes of the row scratch (16-bit rows of the horizontal passes).
long long pyramid_row_scratch_bytes(int W, int H, int levels);

// Fills the descriptor: sizes halved with rounding up, buffers carved from
// scratch (G0, L0, G1, L1, ...), row scratch at work_b. levels clamped to 1..6.
void pyramid_describe(ms_pyramid_desc *pyr, int W, int H, int levels, uint8_t *scratch, uint8_t *work_b);

// work_a (W x H) in place, or into out when given (a plane that does not
// overlap work_a); scratch and work_b as sized above. With the
// handle's round_nearest the expansions are exact and the rebuild of each
// level rounds once, so that smoothing a level cannot shift the mean through
// the expansions' rounding.
void multi_scale_denoise(mfnr_handle *h, uint8_t *work_a, int W, int H, int levels, uint8_t *scratch,
                         uint8_t *work_b, float sigma, uint8_t *out = nullptr);

// Range-weighted 3 x 3 mean of one level (w x h, stride w + 4, border 2 around
// it), in row bands on pool. Returns false when its memory is not available
// (the level is then left as it was).
bool pyramid_range_filter(pool_t *pool, int16_t *level, int w, int h, float sigma);
