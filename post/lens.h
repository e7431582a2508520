// Lens weight map and the luminance add-back toward the reference frame.
#pragma once

#include <cstdint>

#include "pool/pool.h"

// Bytes of the two lens tables (W/2 + 1 and H/2 + 1 floats).
inline long long lens_tables_bytes(int W, int H) { return 4LL * (W / 2 + 1 + H / 2 + 1); }

// Centre-weighted W x H map, mirror-symmetric about (W/2, H/2). tables holds
// lens_tables_bytes(W, H) bytes.
void get_Lens_map(pool_t *pool, uint8_t *dst, int W, int H, float *tables, float spread);

// Pulls luma toward ref_luma in bright, textured areas near the centre, in place.
// max_map / min_map are padded by border on every side (stride W + 2 border).
void lum_ref_enhance(pool_t *pool, uint8_t *luma, const uint8_t *luma16, const uint8_t *ref_luma, int W, int H,
                     const uint8_t *lens, const uint8_t *max_map, const uint8_t *min_map, const uint8_t *dilated_grad,
                     int border, float ratio);
