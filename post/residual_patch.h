// Patch averaging of the pixels the merge left at (near) a single frame's
// noise: where the frames disagreed or the residual denoise fell back to the
// reference, the 5 x 5 local-linear filter alone leaves much of the noise. A
// non-local mean over the reference luma (3 x 3 patches compared over a
// 7 x 7 search) replaces part of such a pixel, in proportion to how far its
// noise level lies above the level of agreeing frames. Integer weights from
// per-call tables: the same bytes on every platform and pool size.
#pragma once

#include <cstdint>

#include "pool/pool.h"

enum {
    RESIDUAL_PATCH_RADIUS = 1,   // 3 x 3 patches
    RESIDUAL_SEARCH_RADIUS = 3,  // 7 x 7 candidates
    RESIDUAL_PATCH_SIDE = 2 * RESIDUAL_PATCH_RADIUS + 1,
    RESIDUAL_PATCH_TAPS = RESIDUAL_PATCH_SIDE * RESIDUAL_PATCH_SIDE,
    RESIDUAL_PATCH_WEIGHTS = 256,      // entries of the weight table
    RESIDUAL_PATCH_WEIGHT_ONE = 1024,  // weight of an identical patch
    RESIDUAL_PATCH_BINS = 16,          // brightness bins (value >> 4) of the noise
};

struct residual_patch_params {
    float strength;  // k, in the pixel's noise sigmas; > 0 (used within 0.001..1000)
    float sigma;     // a single frame's luma noise at mid-grey, levels
    float shot;      // share of the mid-grey noise variance that grows with brightness (0..1)
};

struct residual_patch_tables {
    // Weight index of a patch distance D (sum of 9 squared differences) at
    // brightness bin b: min(float(D) scale[b], 256) truncated, in single precision.
    float scale[RESIDUAL_PATCH_BINS];
    // round(1024 exp(-max(u - 2, 0) / k^2)) at the middle u of each entry,
    // u = D / (9 sigma_b^2): matching noisy patches lie near u = 2; the last
    // entry (beyond the table) is 0.
    int32_t weight[RESIDUAL_PATCH_WEIGHTS + 1];  // 32 bits: a SIMD set gathers them
    // weight[i] is 0 for every i >= zero_from (at most RESIDUAL_PATCH_WEIGHTS):
    // candidates that far weigh nothing, and a kernel may skip them.
    int32_t zero_from;
    // The least distance whose index at every bin is zero_from or more.
    int32_t zero_distance;
    // Share of the patch mean a pixel takes, in 256ths, at each noise level
    // (residual noise share, 255ths of a single frame's): 0 up to the
    // level of agreeing frames, 256 at 255.
    uint16_t blend[256];
    // blend[l] > 0 exactly for l >= first_active (256 where no level changes).
    int32_t first_active;
};

void residual_patch_tables_build(const residual_patch_params &p, uint8_t static_level, residual_patch_tables *t);

// Noise level of each column, for the patch step: the larger of the
// difference map's share (share_of_diff[diff[x / 2]]) and the fallback share.
void residual_patch_level_row(const uint8_t *diff, const uint8_t *share, const uint8_t *share_of_diff, int W,
                              uint8_t *level);

// Bytes of row storage of a call (POOL_MAX_BANDS bands) for width W.
long long residual_patch_scratch_bytes(int W);

// Reference rows a patch row reads: 2 REACH + 1 rows around it, each padded
// by REACH columns on both sides.
enum { RESIDUAL_PATCH_REACH = RESIDUAL_SEARCH_RADIUS + RESIDUAL_PATCH_RADIUS };

// One output row. rows[r] is reference row y + r - REACH with its border
// (rows and columns mirrored, held at the edge of planes narrower than the
// window) at rows[r][-REACH .. W + REACH - 1]. Where a = blend[level[x]] > 0:
// mean = the weighted mean of the 49 candidates' centres, rounded half up,
// each weighing weight[index] for the index of the 3 x 3 patch distance D
// between the candidate and (x, y) at the brightness bin out[x] >> 4 (the
// filtered value, not the noisy reference's), and
// out[x] = (out[x] (256 - a) + mean a + 128) >> 8; other pixels are left as
// they are. scratch: 5 W + 2 values of 32 bits.
void residual_patch_row(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], int W, const uint8_t *level,
                        const residual_patch_tables &t, uint8_t *out, int32_t *scratch);

// The step over a W x H plane in place (any W, H >= 1); levels: W x H;
// rows: residual_patch_scratch_bytes(W) bytes, 4-byte aligned.
void residual_patch_denoise(pool_t *pool, uint8_t *luma, const uint8_t *ref, int W, int H, const uint8_t *levels,
                            const residual_patch_params &p, uint8_t static_level, uint8_t *rows);
