// The six weighting tables of the fusion, rebuilt for every merge.
#pragma once

#include <cstdint>

struct merge_params;

// table[i] = (int)(255 * exp(-i * i / D)) for i < n, in double precision, then
// at least floor. D <= 0 (a sigma of zero or below) takes the limit of
// D -> 0+: entry 0 keeps e = 1 and every other entry has e = 0.
void falloff_table(uint8_t *table, int n, double D, int floor);

// Fills luma_falloff, chroma_falloff, lum_table, mean_diff_luma,
// mean_diff_chroma and outlier_table from the tuning copies in p.
void merge_build_tables(merge_params *p);

// The fusion's Q8 gain of the full-resolution agreement test for the tuning's
// merge_detail_weight: round(256 w), 0 for w <= 0 or NaN, at most
// FUSION_DETAIL_GAIN_MAX (a weight of 16).
uint16_t merge_detail_gain(float weight);
// Its noise allowance for the tuning's merge_detail_floor (levels of the fine
// difference): round(4 f), 0 for f <= 0 or NaN, at most FUSION_DETAIL_FLOOR_MAX.
uint16_t merge_detail_floor(float floor);
