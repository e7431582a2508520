// One comparison picture: reference, fused and clean side by side, with a
// zoomed crop of each underneath.
#pragma once

#include "nv21_image.h"

struct crop_rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The crop around the text-like strokes of the demo scene, clipped to the picture.
crop_rect demo_crop(int width, int height);

// Pictures must share one size; the crop lies inside them.
rgb_picture side_by_side(const rgb_picture &reference, const rgb_picture &fused, const rgb_picture &clean,
                         const crop_rect &crop);
