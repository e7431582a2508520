// Two reference denoisers scored on the same bursts as the library.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/burst.h"

// Per-sample mean of all frames (luma and chroma), no alignment, rounded.
std::vector<uint8_t> temporal_mean(const burst &b);

// The per-sample mean of all frames brought onto the reference frame with the
// cameras' true motion (known to the bench, not estimated): bicubic samples,
// each frame where it covers the reference's view. What perfect alignment and
// plain averaging give on a static scene (the moving patch ghosts).
std::vector<uint8_t> aligned_mean(const burst &b, int ref);

struct nlm_params {
    float h_luma = 0.0f;      // filter strength on the luma plane
    float h_chroma = 0.0f;    // filter strength on the V and U planes
    int template_window = 7;
    int search_window = 21;
    int temporal_window = 5;  // odd; the frames nearest the reference in arrival order
};

// OpenCV's non-local means over several frames (fastNlMeansDenoisingMulti)
// on the luma plane and on the two half-resolution chroma planes, centred on
// the reference frame ref.
std::vector<uint8_t> nlm_multi(const burst &b, int ref, const nlm_params &p);

// Strengths used for a noise model: h = factor * sigma at mid-grey.
nlm_params nlm_for_noise(const noise_model &m, double factor);
