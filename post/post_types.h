// Multi-scale denoise pyramid descriptor kept in the session handle.
#pragma once

#include <cstdint>

struct ms_pyramid_desc {
    int32_t pyr_levels;
    uint16_t pyr_width[6];
    uint16_t pyr_height[6];
    uint16_t pyr_stride[6];      // second copy of the widths, used as strides
    uint8_t *pyr_gauss[6];
    int16_t *pyr_laplace[6];
    uint8_t *row_scratch[4];
};
