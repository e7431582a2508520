// Synthetic bursts as a camera makes them, with their clean frames kept as
// ground truth: a scene tiled onto a canvas, a view per frame (whole-pixel
// shifts, or a hand-held camera's fractional shifts and small rotations,
// resampled), an optional patch that moves on its own, and sensor noise
// (independent per RGB sample, or on a Bayer mosaic then demosaiced).
// Frames are NV21. Everything follows from the seed.
#pragma once

#include <cstdint>
#include <vector>

#include "camera_motion.h"
#include "camera_noise.h"
#include "rgb_image.h"

enum class motion_kind {
    whole_pixel,  // integer shifts in -max_shift..max_shift, no rotation
    handheld,     // fractional shifts in the same range, rotation up to max_angle
};

enum class noise_kind {
    per_sample,  // independent on every R, G, B sample
    bayer,       // on an RGGB mosaic, then demosaiced
};

struct burst_recipe {
    const rgb_image *scene = nullptr;  // mirror-tiled at its own pixel pitch when smaller than the canvas
    int width = 1920, height = 1080;   // even
    int frames = 6;
    noise_model noise;
    uint64_t seed = 1;
    int max_shift = 12;            // pixels, either direction
    double max_angle = 0.004;      // radians (about 0.23 degrees), hand-held only
    motion_kind motion = motion_kind::handheld;
    noise_kind noise_type = noise_kind::per_sample;
    bool moving_object = true;
    double lens_sigma = 0.8;       // optical blur of the scene before sampling (lens and pixel area), pixels
    nv21_range range = nv21_range::full;
};

struct rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct burst {
    int w = 0, h = 0, n = 0, margin = 0;
    noise_model noise;
    std::vector<std::vector<uint8_t>> clean, noisy;  // NV21, w * h * 3 / 2 each
    std::vector<frame_motion> motion;                // camera of each frame
    std::vector<rect> object;                        // moving patch in each frame's own coordinates (w 0: none)
};

// Canvas margin a recipe needs around the frame: the largest shift plus
// what the rotation moves the corners, plus the resampling taps.
int burst_margin(const burst_recipe &recipe);

// Builds the burst of recipe (whose scene must be set).
burst make_burst(const burst_recipe &recipe);

// Pixels of the reference frame's luma where the moving patch lies in any
// frame once the frames are aligned on the background: where ghosts can show.
std::vector<uint8_t> ghost_mask(const burst &b, int ref);
