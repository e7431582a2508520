/*
 * Creates packed RGB pictures, fills them from image files and converts them to a luma plane
 * followed by interleaved V and U. Conversion works on raw pointers, so the caller provides an
 * output buffer of w * h * 3 / 2 bytes.
 */
#include "rgb_image.h"

#include <cmath>
#include <cstdio>

#include <stb_image.h>

namespace {

uint8_t clamp8(double v) {
    // Written as a negation so that NaN also ends up as 0.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(std::lround(v));
}

}  // namespace

rgb_image make_rgb_image(int w, int h, uint8_t fill) {
    rgb_image p;
    p.w = w;
    p.h = h;
    p.px.assign(size_t(w) * size_t(h) * 3, fill);
    return p;
}

void rgb_to_nv21(const uint8_t *rgb, int w, int h, uint8_t *nv21, nv21_range range) {
    const bool studio = range == nv21_range::studio;
    // Studio range squeezes the scale before adding the offset: white gives 16 + 219 = 235.
    const double ys = studio ? 219.0 / 255.0 : 1.0, yo = studio ? 16.0 : 0.0, cs = studio ? 224.0 / 255.0 : 1.0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const double r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        nv21[i] = clamp8(yo + ys * (0.299 * r + 0.587 * g + 0.114 * b));
    }
    uint8_t *vu = nv21 + size_t(w) * h;
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t *p = rgb + 3 * (size_t(y + dy) * w + x + dx);
                    r += p[0]; g += p[1]; b += p[2];
                }
            r *= 0.25; g *= 0.25; b *= 0.25;
            // A chroma row holds w / 2 pairs and so is w bytes long, which lets the even x serve
            // directly as byte offset. With w = 8, the block at (6, 4) writes at 2 * 8 + 6 = 22.
            uint8_t *o = vu + size_t(y / 2) * w + x;
            o[0] = clamp8(128.0 + cs * (0.5 * r - 0.418688 * g - 0.081312 * b));   // V
            o[1] = clamp8(128.0 + cs * (-0.168736 * r - 0.331264 * g + 0.5 * b));   // U
        }
    }
}

bool load_photo(const std::string &path, rgb_image *out) {
    int w = 0, h = 0, c = 0;
    // The final 3 makes the decoder deliver RGB whatever the file holds; c receives the file's own
    // channel count and is not used.
    unsigned char *p = stbi_load(path.c_str(), &w, &h, &c, 3);
    if (!p) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), stbi_failure_reason());
        return false;
    }
    out->w = w;
    out->h = h;
    out->px.assign(p, p + size_t(w) * h * 3);
    stbi_image_free(p);
    return true;
}
