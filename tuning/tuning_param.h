// The values of one tuning level, as read from the tuning file.
#pragma once

#include <cstdint>

struct tuning_param {
    uint8_t tile_scale0, tile_scale1, tile_scale2, tile_scale3;
    uint8_t merge_mode;
    uint8_t merge_prefilter;
    uint8_t ratio_resolution;
    uint8_t overlap_size;
    uint8_t multi_scale_denoise_enable;
    uint8_t reduce_lum_thr, reduce_len_thr, reduce_var_thr;
    uint8_t increase_ratio;
    uint8_t reserved1, reserved2, reserved3, reserved4;
    uint8_t reserved11, reserved12, reserved13;
    uint16_t mv_t0, mv_t1, mv_t2, mv_t3;
    uint16_t mv_r0, mv_r1, mv_r2;
    uint16_t reserved;
    float weight_sigma1, weight_sigma1_uv, weight_sigma2, reduce_outliers_sigma;
    float lens_denoise_ratio, ghost_denoise_ratio, ref_add_ratio, green_add_ratio, sharpen_ratio;
    float py_denoise_sigma, single_denoise_sigma;
    float noise_add_back_ratio;
    float single_denoise_sigma_boun;
    float lum_sigma;
    float unaligned_thr;
    float reserved5, reserved6, reserved7, reserved8, reserved9, reserved10;
    // Nonzero: the merge and post-processing round their stored values to
    // nearest instead of truncating them (0 keeps the truncating arithmetic).
    uint8_t round_nearest_enable;
    // Residual luma denoise after the merge (0 sigma: off). sigma: a single
    // frame's luma noise in levels; static: the share of it left where the
    // frames agreed; motion: the difference-map level from which a pixel
    // counts as unmerged (full strength); reject: the distance from the
    // reference, in sigmas, beyond which the merged luma falls back to it;
    // shot: the share of the mid-grey noise variance that grows with brightness.
    float residual_denoise_sigma, residual_denoise_static, residual_denoise_motion, residual_denoise_reject;
    float residual_denoise_shot;
    // Above 0 (with the residual denoise on): pixels left at more noise than
    // agreeing frames leave take part of a patch mean of the reference, with
    // this weight falloff in noise sigmas; 0 leaves them to the filter alone.
    float residual_denoise_patch;
    // Above 0: the final picture's chroma is denoised by a filter guided by its
    // luma, with these range sigmas (chroma and luma levels) and this spatial
    // sigma (chroma samples); 0 leaves it as is.
    float chroma_denoise_sigma;
    float chroma_denoise_luma_sigma;
    float chroma_denoise_spatial_sigma;
    // Above 0: where the final chroma strays from the reference frame's by
    // more than this many chroma levels it falls back towards it, wholly at
    // twice the distance; 0 leaves it as is.
    float chroma_denoise_reject;
    // Nonzero: the alignment matches border tiles at displacements that reach
    // outside the frame, and the merge fuses them (0 keeps every matched
    // block inside the picture).
    uint8_t outside_match_enable;
    // Nonzero: each tile's matched vector is refined to a quarter pixel and
    // the merge reads the candidate resampled there (0: whole pixels).
    uint8_t subpixel_align_enable;
    // Above 0: the merge's luma weight of each half-size sample also counts
    // the candidate's full-resolution difference from the reference inside
    // the sample's 2 x 2 pixels, less its mean, times this weight (0: the
    // half-size difference alone).
    float merge_detail_weight;
    // The part of that fine difference (in levels) left to noise: only what
    // exceeds it counts.
    float merge_detail_floor;
};

// Reads the level of the file at path chosen by gain (host gain / 128).
// 0: read; 1: file or node slot unavailable; 2: no level for the gain;
// -1: the chosen level is disabled.
int tuning_read(const char *path, float gain, tuning_param *out);
