// An NV21 picture owned by the tool: luma plane, then interleaved V/U at half size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct nv21_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;  // width * height * 3 / 2 bytes

    size_t luma_size() const { return size_t(width) * size_t(height); }
    uint8_t *luma() { return data.data(); }
    const uint8_t *luma() const { return data.data(); }
    uint8_t *chroma() { return data.data() + luma_size(); }
    const uint8_t *chroma() const { return data.data() + luma_size(); }
};

inline size_t nv21_bytes(int width, int height) { return size_t(width) * size_t(height) * 3 / 2; }

inline nv21_image make_nv21(int width, int height) {
    nv21_image img;
    img.width = width;
    img.height = height;
    img.data.assign(nv21_bytes(width, height), 0);
    return img;
}

// Packed 8-bit R, G, B.
struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes

    uint8_t *at(int x, int y) { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
    const uint8_t *at(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

inline rgb_picture make_rgb(int width, int height, uint8_t fill = 0) {
    rgb_picture p;
    p.width = width;
    p.height = height;
    p.rgb.assign(size_t(width) * size_t(height) * 3, fill);
    return p;
}
