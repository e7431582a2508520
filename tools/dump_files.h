// The library's debug dump files: names and contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nv21_image.h"

struct picture_dump_name {
    int session = 0;
    std::string tag;  // "big", "select_big", "big_merge", "post_process"
    int width = 0, height = 0, index = 0;
};
// "<session>_<tag>_<w>_x_<h>_index<i>.yuv"
bool parse_picture_dump_name(const std::string &name, picture_dump_name *out);

struct align_dump_name {
    int session = 0;
    int rows = 0, cols = 0, frame = 0;
};
// "<session>_align_result_<rows>_x_<cols>_frame_<k>.bin"
bool parse_align_dump_name(const std::string &name, align_dump_name *out);

// Per-tile displacement of one aligned frame, level-0 pixels (positive = down / right).
struct tile_field {
    int rows = 0, cols = 0;
    std::vector<int> dy, dx;
};
// From the four int16 planes of an alignment dump: P1 and P3 hold the final
// matched block positions, vertical and horizontal; tile (r, c) sits at (32 r, 32 c).
tile_field field_from_align_planes(const int16_t *planes, int rows, int cols);

// Colour-wheel picture of the field (hue = direction, saturation = length,
// relative to the largest), cell pixels per tile, with a stroke along each vector.
rgb_picture render_field(const tile_field &field, int cell);
