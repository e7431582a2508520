// Packed 8-bit RGB pictures for the synthetic bursts, the one conversion of
// them to NV21 (the "clean" and "noisy" frames) and the photograph reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct rgb_image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // packed R, G, B

    uint8_t *at(int x, int y) { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 3; }
    const uint8_t *at(int x, int y) const { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 3; }
};

rgb_image make_rgb_image(int w, int h, uint8_t fill = 0);

// Sample range of the NV21 pictures: full (0..255, as camera pictures and
// JPEG use) or studio swing (luma 16..235, chroma 16..240, as the mfnr tool's
// PNG reader and writer convert).
enum class nv21_range { full, studio };

// BT.601 RGB -> NV21 (Y = 0.299 R + 0.587 G + 0.114 B, chroma from the 2 x 2
// mean of RGB), rounded to nearest. w and h even.
void rgb_to_nv21(const uint8_t *rgb, int w, int h, uint8_t *nv21, nv21_range range = nv21_range::full);

// Loads a PNG or JPEG photograph as RGB; false (with a message on stderr)
// when it cannot be read.
bool load_photo(const std::string &path, rgb_image *out);
