// Synthetic bursts: a photograph tiled onto a canvas, one integer camera
// shift per frame, an optional patch that moves on its own, and
// signal-dependent Gaussian noise (variance a * I + b per RGB sample).
// Clean frames are kept as ground truth. Frames are NV21.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct rgb_image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // packed RGB
};

struct noise_model {
    double a = 0.0, b = 0.0;  // variance = a * I + b, I the clean 8-bit sample
};

// Noise of a gain level (sensor gain g = host gain / 128): a = 0.04 g,
// b = 0.25 g^2, read noise growing faster than shot noise as light falls.
noise_model noise_for_gain(double g);
// Noise standard deviation at a mid-grey sample (I = 128).
double noise_sigma_mid(const noise_model &m);

struct burst_recipe {
    std::string photo;      // path of a PNG or JPEG
    int width = 1920, height = 1080;
    int frames = 6;
    double gain = 1.0;      // sensor gain; the noise follows noise_for_gain
    uint64_t seed = 1;
    int max_shift = 12;     // camera shift per frame, pixels, in -max..max
    bool moving_object = true;
};

struct rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct burst {
    int w = 0, h = 0, n = 0;
    noise_model noise;
    std::vector<std::vector<uint8_t>> clean, noisy;  // NV21, w * h * 3 / 2 each
    std::vector<int> shift_x, shift_y;               // camera offset of each frame
    std::vector<rect> object;                        // moving patch in each frame's own coordinates
};

// Loads an RGB photograph; false (with a message) when it cannot be read.
bool load_photo(const std::string &path, rgb_image *out);

// Builds the burst of recipe; false when the photograph cannot be read.
bool make_burst(const burst_recipe &recipe, burst *out);

// Pixels of the reference frame's luma where the moving patch lies in any
// frame once the frames are aligned on the background: where ghosts can show.
std::vector<uint8_t> ghost_mask(const burst &b, int ref);

// BT.601 full-range RGB -> NV21 (chroma from the 2 x 2 mean of RGB).
void rgb_to_nv21(const uint8_t *rgb, int w, int h, uint8_t *nv21);
