// Fusion driver: the per-run geometry tables (tile origins, lens map and its
// curves), the half-resolution planes, and the four band tasks of the merge
// pool, each running the fusion variant of the current merge mode.
#pragma once

#include <cstdint>

struct merge_ctx;

// Fuses the burst described by ctx->params into out (NV21, W x H). Returns
// when every band is done. The merge pool of ctx->params.pool must be running
// and merge_get_buffer must have filled the buffers and tables.
void core_merge_blks(merge_ctx *ctx, uint8_t *out);

// Test hook: while off, every band also runs the tile row below its last one
// (no seams between bands), as bands did before the seams; on by default.
// The count of seams the last core_merge_blks call used.
void fusion_test_band_seams(bool on);
int fusion_test_seam_count();

// Lens profiles: gx[j] = expf(-(pw/2 - j)^2 / 4500000), j = 0 .. pw/2, and
// gy[j] the same over ph/2 scaled by 255 / 0.7.
void lens_profiles_build(float *gx, float *gy, int pw, int ph);
// Radial lens weight over the padded picture (pw x ph): rows first_row ..
// end_row (inclusive, at most ph / 2) of its upper-left quarter, columns 0 ..
// pw / 2 (stride lens_map_stride), from the profiles gx (pw / 2 + 1 entries)
// and gy (ph / 2 + 1 entries), minus the corner value. The rest of the
// picture mirrors it (lens_at). *corner receives the corner value.
void lens_map_build(uint8_t *map, int pw, int ph, int first_row, int end_row, const float *gx, const float *gy,
                    uint8_t *corner);
inline int lens_map_stride(int pw) { return pw / 2 + 1; }
inline int64_t lens_map_bytes(int pw, int ph) { return int64_t(lens_map_stride(pw)) * (ph / 2 + 1); }
// Stretch of the lens map back to 0 .. 255.
void lens_knee_build(uint8_t *table, uint8_t corner);
// 255 - 255 * exp(-i^2 / (ratio * 65025)), 256 entries.
void mismatch_gain_build(uint8_t *table, float ratio);
