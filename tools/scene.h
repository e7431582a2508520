// A procedural test scene and synthetic bursts made from it.
#pragma once

#include <cstdint>
#include <vector>

#include "nv21_image.h"

// A detailed scene of width x height: fine texture, a star of edges,
// text-like strokes, saturated colour patches, a zone plate and smooth
// gradients. The same seed gives the same picture.
rgb_picture render_scene(int width, int height, uint64_t seed);

struct frame_shift {
    int dx = 0, dy = 0;  // camera offset of the frame, pixels
};

struct synthetic_burst {
    std::vector<nv21_image> clean;  // each frame's view of the scene, without noise
    std::vector<nv21_image> noisy;  // what the camera delivers
    std::vector<frame_shift> shifts;
};

// Largest per-frame shift in either direction.
constexpr int kMaxShift = 6;

// Luma noise sigma at mid grey for the named levels.
constexpr double kNoiseLow = 3.0, kNoiseMid = 6.0, kNoiseHigh = 10.0;

// frames views of one scene, each moved by a random integer shift, with
// signal-dependent Gaussian noise of sigma_mid at luma 128 (sigma^2 grows
// linearly with the signal). Deterministic from the seed.
synthetic_burst make_burst(int width, int height, int frames, double sigma_mid, uint64_t seed);

// Adds the same kind of noise to a clean NV21 picture.
void add_signal_noise(const nv21_image &clean, double sigma_mid, uint64_t seed, nv21_image *noisy);
