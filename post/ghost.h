// Ghost denoise: a Laplacian smoothing step whose strength follows the merge's
// difference map, from the fused luma into a new plane.
#pragma once

#include <cstdint>

#include "pool/pool.h"

// Band geometry and the storage of the per-band maps.
struct ghost_geom {
    int R;            // picture rows per band
    int pw;           // padded width W + 2 border
    int wq, hq;       // quarter-resolution map size
    long long mask_band, dil_band, mean_band;  // bytes per band
    long long Gm, Gd, Gmean;                   // the three regions
    long long total;                           // Gm + Gd + Gmean
};
ghost_geom ghost_geometry(int W, int H, int T_row_max, int border);

// sources[k]: band k's difference map from half-resolution padded row k R / 2
// on (stride pw / 2). regions: ghost_geometry(...).total bytes: the mask region
// (Gm), the dilation region (Gd) and a private mean map per band (Gmean).
// round_nearest rounds each smoothed value instead of truncating it.
void ghost_denoise(pool_t *pool, const uint8_t *luma, uint8_t *ghost_out, int W, int H,
                   const uint8_t *const sources[4], int T_row_max, int border, uint8_t *regions, float ratio,
                   bool round_nearest = false);
