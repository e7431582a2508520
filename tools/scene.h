// The tool's synthetic bursts: the procedural test chart through the shared
// camera model of synth/ (hand-held motion, Bayer-mosaic noise by default).
#pragma once

#include <cstdint>
#include <vector>

#include "nv21_image.h"
#include "synth/burst.h"

struct synthetic_burst {
    std::vector<nv21_image> clean;  // each frame's view of the scene, without noise
    std::vector<nv21_image> noisy;  // what the camera delivers
    std::vector<frame_motion> shifts;
};

// Largest per-frame shift in either direction.
constexpr int kMaxShift = 6;

// Noise deviation of a sensor sample at mid grey for the named levels.
constexpr double kNoiseLow = 3.0, kNoiseMid = 6.0, kNoiseHigh = 10.0;

// frames views of the test chart, with noise of deviation sigma_mid at mid
// grey (noise_for_sigma). Deterministic from the seed.
synthetic_burst make_burst(int width, int height, int frames, double sigma_mid, uint64_t seed,
                           motion_kind motion = motion_kind::handheld, noise_kind noise = noise_kind::bayer);
