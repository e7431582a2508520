// Half-size hue and saturation maps, and the green add-back toward the reference.
#pragma once

#include <cstdint>

#include "pool/pool.h"
#include "post/post_types.h"

// Bytes get_ref_hmap needs at work_a (tables, then the R, G, B planes) and at
// work_b (the sampled chroma pairs).
long long hmap_work_a_bytes(int W, int H);
long long hmap_work_b_bytes(int W, int H);

// The division table D[k] = 30720 / k and the reciprocal table I[k] = 1 / k
// (both 0 at k = 0), 256 entries each.
void hmap_tables(uint16_t *D, float *I);
// Hue in degrees (0..359) and saturation of one R, G, B triple.
void hue_sat_of(int R, int G, int B, const uint16_t *D, const float *I, int16_t *hue, float *sat);

// hue_map: (W/2) x (H/2) degrees 0..359; sat_map: (W/2) x (H/2) in 0..1.
// chroma is the NV21 chroma plane of the W x H picture.
void get_ref_hmap(pool_t *pool, const uint8_t *half_luma, const uint8_t *chroma, int W, int H, uint8_t *work_a,
                  uint8_t *work_b, int16_t *hue_map, float *sat_map);

// Pulls luma toward ref_luma where the colour is saturated and near green, in
// place. hue_weights: HUE_WEIGHT_ENTRIES floats of caller storage for the table.
void green_ref_addback(pool_t *pool, uint8_t *luma, const uint8_t *ref_luma, const int16_t *hue_map,
                       const float *sat_map, int W, int H, const uint8_t *gradient, float ratio, float *hue_weights);
