// Alignment state kept in the session handle.
#pragma once

#include <cstdint>

struct pyramid_level {
    uint8_t *data;   // first pixel of the level
    int32_t width;
    int32_t height;
    int32_t stride;  // bytes
};

struct align_pyramid {
    pyramid_level level[4];
};

struct align_state {
    align_pyramid ref;          // reference pyramid, built once per burst
    align_pyramid cur;          // pyramid of the frame being aligned
    uint8_t *scratch;           // per-burst scratch block
    int32_t scratch_size;
    uint8_t *ref_bordered;      // bordered reference level 0 (block start)
    int32_t ref_bordered_stride;
    int16_t *result;            // align_result: 16 * TT bytes, four int16 planes
};
