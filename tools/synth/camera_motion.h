// Where each frame of a burst looks: a shift (fractional for a hand-held
// camera) and a small rotation about the picture centre, and the resampling
// of a larger canvas into a frame.
#pragma once

#include "rgb_image.h"

struct frame_motion {
    double dx = 0.0, dy = 0.0;  // camera offset, pixels
    double angle = 0.0;         // rotation, radians
};

// Canvas position seen by frame pixel (x, y) of a w x h frame whose (0, 0)
// sits at (margin, margin) of the canvas when the motion is zero.
void frame_to_canvas(const frame_motion &m, int w, int h, int margin, double x, double y, double *cx, double *cy);

// The inverse: the frame pixel that sees canvas position (cx, cy).
void canvas_to_frame(const frame_motion &m, int w, int h, int margin, double cx, double cy, double *x, double *y);

// The lens: a Gaussian blur of deviation sigma pixels (taps to 3 sigma,
// edges repeated), as optics and the pixels' own area soften what a sensor
// samples; nothing happens for sigma 0.
rgb_image lens_blur(const rgb_image &in, double sigma);

// Frame w x h of canvas under motion m: Catmull-Rom bicubic resampling,
// canvas edges repeated, rounded to nearest. Exact copies for whole-pixel
// shifts without rotation.
rgb_image resample_view(const rgb_image &canvas, const frame_motion &m, int w, int h, int margin);
