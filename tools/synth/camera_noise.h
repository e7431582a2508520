// Sensor noise for synthetic frames. Variance a * I + b for a clean 8-bit
// sample I: shot noise growing with the light, read noise b.
#pragma once

#include <cstdint>
#include <vector>

#include "rgb_image.h"

struct noise_model {
    double a = 0.0, b = 0.0;
};

// Noise of a gain level (sensor gain g = host gain / 128): a = 0.04 g,
// b = 0.25 g^2, read noise growing faster than shot noise as light falls.
noise_model noise_for_gain(double g);
// The model whose deviation at mid grey is sigma_mid, a quarter of its
// variance read noise: sigma^2 = sigma_mid^2 (0.25 + 0.75 I / 128).
noise_model noise_for_sigma(double sigma_mid);
// Noise standard deviation at a mid-grey sample (I = 128).
double noise_sigma_mid(const noise_model &m);

// Independent noise on every R, G and B sample, in place; seed picks the pattern.
void add_sample_noise(rgb_image *rgb, const noise_model &m, uint64_t seed);

// As a camera makes a frame: the picture sampled on an RGGB Bayer mosaic,
// noise added to each mosaic sample, then bilinear demosaicing, so that
// neighbouring samples share noise. clean gets the same demosaicing without
// noise (the picture a noise-free camera would make); noisy the noisy one.
void bayer_frame(const rgb_image &scene, const noise_model &m, uint64_t seed, rgb_image *clean, rgb_image *noisy);
