/*
 * Lays three pictures out in columns, each shrunk on top with its crop outlined, and the same crop
 * enlarged below. demo_crop picks the region and side_by_side does the layout with the helpers
 * above it. Both derive the shrink factor by the same formula, which keeps the crop's proportions
 * matched to the panel, so change them together.
 */
#include "side_by_side.h"

#include <algorithm>

namespace {

// Box average over factor x factor blocks (the last ones clipped).
void paste_scaled(const rgb_picture &src, int factor, rgb_picture *dst, int ox, int oy) {
    // Rounded up so that leftover columns and rows get a block of their own.
    int w = (src.width + factor - 1) / factor, h = (src.height + factor - 1) / factor;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int sum[3] = {0, 0, 0}, n = 0;
            for (int yy = y * factor; yy < std::min(src.height, (y + 1) * factor); yy++)
                for (int xx = x * factor; xx < std::min(src.width, (x + 1) * factor); xx++, n++)
                    for (int c = 0; c < 3; c++) sum[c] += src.at(xx, yy)[c];
            uint8_t *d = dst->at(ox + x, oy + y);
            // Adding half of n rounds to nearest. A block starts inside the picture, so n is at
            // least 1 even when the block is clipped.
            for (int c = 0; c < 3; c++) d[c] = uint8_t((sum[c] + n / 2) / n);
        }
    }
}

// Nearest-neighbour enlargement of the crop by zoom.
void paste_zoomed(const rgb_picture &src, const crop_rect &crop, int zoom, rgb_picture *dst, int ox, int oy) {
    for (int y = 0; y < crop.h * zoom; y++)
        for (int x = 0; x < crop.w * zoom; x++) {
            const uint8_t *s = src.at(crop.x + x / zoom, crop.y + y / zoom);
            std::copy(s, s + 3, dst->at(ox + x, oy + y));
        }
}

// Draws one pixel wide inside the box and does not clip, so the box must lie within dst.
void outline(rgb_picture *dst, int x0, int y0, int w, int h) {
    for (int x = x0; x < x0 + w; x++)
        for (int y : {y0, y0 + h - 1}) std::fill(dst->at(x, y), dst->at(x, y) + 3, uint8_t(255));
    for (int y = y0; y < y0 + h; y++)
        for (int x : {x0, x0 + w - 1}) std::fill(dst->at(x, y), dst->at(x, y) + 3, uint8_t(255));
}

}  // namespace

crop_rect demo_crop(int width, int height) {
    crop_rect c;
    // Smallest factor that brings the width to 640 or less: 1920 gives 2559 / 640 = 3.
    int factor = std::max(1, (width + 639) / 640);
    // Half the shrunk size, so the zoom comes out near 2: 1920 / 3 / 2 = 320 columns fill a 640
    // wide panel twice enlarged. The clamps below need a picture of at least 8 pixels each way.
    c.w = std::max(8, std::min(width, width / factor / 2));
    c.h = std::max(8, std::min(height, height / factor / 2));
    // The text cell is the top right one of the scene's 3 x 2 layout.
    c.x = std::clamp(width * 5 / 6 - c.w / 2, 0, width - c.w);
    c.y = std::clamp(height / 4 - c.h / 2, 0, height - c.h);
    return c;
}

rgb_picture side_by_side(const rgb_picture &reference, const rgb_picture &fused, const rgb_picture &clean,
                         const crop_rect &crop) {
    const int w = reference.width, h = reference.height;
    const int factor = std::max(1, (w + 639) / 640);
    const int pw = (w + factor - 1) / factor, ph = (h + factor - 1) / factor;
    // The largest whole zoom that fits the panel both ways, but at least 1. A crop larger than the
    // panel then widens the column through col_w.
    const int zoom = std::max(1, std::min(pw / crop.w, ph / crop.h));
    const int zw = crop.w * zoom, zh = crop.h * zoom;
    const int gap = 8;
    const int col_w = std::max(pw, zw);
    rgb_picture out = make_rgb(3 * col_w + 4 * gap, ph + zh + 3 * gap, 40);
    const rgb_picture *pics[3] = {&reference, &fused, &clean};
    for (int i = 0; i < 3; i++) {
        int ox = gap + i * (col_w + gap);
        paste_scaled(*pics[i], factor, &out, ox, gap);
        outline(&out, ox + crop.x / factor, gap + crop.y / factor, std::max(2, crop.w / factor),
                std::max(2, crop.h / factor));
        paste_zoomed(*pics[i], crop, zoom, &out, ox, 2 * gap + ph);
    }
    return out;
}
