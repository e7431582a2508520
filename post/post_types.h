// Records of the post-processing chain: the multi-scale pyramid descriptor
// kept in the session handle, and the per-call work record.
#pragma once

#include <cstdint>

enum { PYR_MAX_LEVELS = 6, PYR_LEVELS = 4 };

// Every post-processing step splits its rows into this many tasks on the session pool.
enum { PP_BANDS = 4 };

// The merge mode that runs the whole chain; any other mode that reaches
// post-processing runs only the ghost pass and the border filter.
enum { PP_FULL_CHAIN_MODE = 0 };

// Hue weights of the green add-back, one per degree.
enum { HUE_WEIGHT_ENTRIES = 360 };

// A strength ratio at or below this (compared in single precision) turns its step off.
constexpr float PP_RATIO_OFF = 0.005f;

struct ms_pyramid_desc {
    int32_t pyr_levels;
    uint16_t pyr_width[PYR_MAX_LEVELS];
    uint16_t pyr_height[PYR_MAX_LEVELS];
    uint16_t pyr_stride[PYR_MAX_LEVELS];  // second copy of the widths, used as strides
    int16_t *pyr_gauss[PYR_MAX_LEVELS];   // level buffers with a 2-pixel border
    int16_t *pyr_laplace[PYR_MAX_LEVELS]; // level buffers without border
    int16_t *row_scratch[4];
    // Level 1 rebuilt beside the level itself: level 0 is never stored, and its
    // Laplacian is formed from level 1 as reduced in the last pass.
    int16_t *pyr_rebuilt1;
};

// One post_process call. All pointers are borrowed except block.
struct pp_work {
    uint8_t *block;
    int32_t block_size;
    uint8_t *dilated_grad;
    uint8_t *half_luma;
    uint8_t *scratch;
    uint8_t *work_a;
    uint8_t *work_b;
    uint8_t *ghost_out;
    uint8_t *ghost_regions;  // ghost mask, dilation, mean maps
    uint8_t *residual_rows;  // row storage of the residual denoise (null when it is off)
    uint8_t *residual_levels;  // its noise levels for the patch step, W x H (null when that is off)
    bool green_on;
    bool ref_on;
};
