/*
 * Paints test pictures pixel by pixel, with content decided by integer hashes of position and seed
 * instead of a running generator, so a pixel does not depend on the order of drawing. Small
 * painters take coordinates local to a cell, column or tile and write one pixel; the render
 * functions split the picture into such areas and pick the painter. The dark scene is built on top
 * of the chart, and a name lookup gives access to the four scenes.
 */
#include "scenes.h"

#include <algorithm>
#include <cmath>

namespace {
const double kPi = 3.14159265358979323846;

uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    // Each argument is multiplied by its own constant before the values are combined, so swapping
    // coordinates gives a different hash. Unsigned wrap-around is intended.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

uint8_t clamp8(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(v + 0.5);
}

// Bilinear value noise on a lattice of `scale` pixels, 0..255.
int value_noise(int x, int y, int scale, uint32_t seed) {
    // Coordinates must be non-negative, since division and remainder truncate towards zero.
    // Neighbouring lattice cells share their corner hashes, so the noise has no seams.
    int gx = x / scale, gy = y / scale;
    int fx = x % scale, fy = y % scale;
    int v00 = int(hash3(uint32_t(gx), uint32_t(gy), seed) & 255);
    int v10 = int(hash3(uint32_t(gx + 1), uint32_t(gy), seed) & 255);
    int v01 = int(hash3(uint32_t(gx), uint32_t(gy + 1), seed) & 255);
    int v11 = int(hash3(uint32_t(gx + 1), uint32_t(gy + 1), seed) & 255);
    int top = v00 * (scale - fx) + v10 * fx;
    int bottom = v01 * (scale - fx) + v11 * fx;
    // The four weights add up to scale * scale, so the result stays within the range of the corner
    // values.
    return (top * (scale - fy) + bottom * fy) / (scale * scale);
}

void hue_to_rgb(double h, double s, double v, uint8_t out[3]) {
    // Hue 1.0 wraps to 0 and gives red again. Hue 1/3 gives hp = 2, where x is 0 and the colour is
    // pure green at full saturation.
    double c = v * s, hp = std::fmod(h, 1.0) * 6.0;
    double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (hp < 1) r = c, g = x;
    else if (hp < 2) r = x, g = c;
    else if (hp < 3) g = c, b = x;
    else if (hp < 4) g = x, b = c;
    else if (hp < 5) r = x, b = c;
    else r = c, b = x;
    double m = v - c;
    out[0] = clamp8((r + m) * 255.0);
    out[1] = clamp8((g + m) * 255.0);
    out[2] = clamp8((b + m) * 255.0);
}

void set(uint8_t *p, int r, int g, int b) {
    p[0] = uint8_t(std::clamp(r, 0, 255));
    p[1] = uint8_t(std::clamp(g, 0, 255));
    p[2] = uint8_t(std::clamp(b, 0, 255));
}

struct cell {
    int x0, y0, w, h;
    bool contains(int x, int y) const { return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h; }
};

void fine_texture(int u, int v, uint32_t seed, uint8_t *p) {
    // The three octaves add at most 45 + 40 + 60, so i runs from 40 to 185, and from 22 to 203
    // after the weave. No channel reaches the clamp in set.
    int i = 40 + value_noise(u, v, 2, seed) * 45 / 255 + value_noise(u, v, 4, seed + 1) * 40 / 255 +
            value_noise(u, v, 9, seed + 2) * 60 / 255;
    i += (((u >> 1) + (v >> 1)) & 1) ? 18 : -18;  // woven pattern at 2 pixels
    set(p, i * 9 / 10, i, i * 5 / 10 + 20);
}

void edge_star(int u, int v, const cell &c, uint8_t *p) {
    // The half pixel puts the centre between pixels for even sizes: a width of 10 has its centre
    // at 4.5, midway along 0..9.
    double dx = u - c.w / 2.0 + 0.5, dy = v - c.h / 2.0 + 0.5;
    double r = std::sqrt(dx * dx + dy * dy), radius = std::min(c.w, c.h) * 0.45;
    if (r > radius) {
        set(p, 128, 128, 128);
        return;
    }
    // Adding pi moves the angle into 0..2 pi, so the sector index is not negative. The sectors
    // span 10 degrees; an angle of exactly 2 pi gives 36, which is even like sector 0 and so
    // leaves no seam.
    double a = std::atan2(dy, dx) + kPi;
    int sector = int(a / (2.0 * kPi / 36.0));
    int g = (sector & 1) ? 235 : 20;
    set(p, g, g, g);
}

// Glyphs made of three strokes each: bars and diagonals on a 5 x 7 grid.
bool glyph_dot(uint32_t glyph, int gx, int gy) {
    for (int s = 0; s < 3; s++) {
        // Each group of three bits selects a stroke, and repeats simply draw fewer strokes. Glyph
        // 344 holds 0, 3 and 5: left bar, top bar and bottom bar, a square C.
        switch ((glyph >> (3 * s)) & 7) {
        case 0: if (gx == 0) return true; break;
        case 1: if (gx == 4) return true; break;
        case 2: if (gx == 2) return true; break;
        case 3: if (gy == 0) return true; break;
        case 4: if (gy == 3) return true; break;
        case 5: if (gy == 6) return true; break;
        case 6: if (gx * 7 / 5 == gy) return true; break;
        default: if ((4 - gx) * 7 / 5 == gy) return true; break;
        }
    }
    return false;
}

void text_block(int u, int v, uint32_t seed, uint8_t *p) {
    set(p, 236, 232, 220);  // paper
    static const int scales[] = {1, 2, 1, 3, 2, 1};
    int y = 4;
    for (int line = 0;; line++) {
        int s = scales[line % 6];
        int lh = 10 * s;
        // Seven rows of glyph and three of spacing, times the scale; a v in the spacing falls out
        // at the next turn's v < y test.
        if (v < y) return;
        if (v < y + 7 * s) {
            int ly = (v - y) / s;
            if (u < 4) return;
            // A glyph slot is six units wide: five columns of glyph and a sixth left as paper.
            int k = (u - 4) / (6 * s), gx = ((u - 4) % (6 * s)) / s;
            if (gx == 5) return;
            // Words of 2 to 7 glyphs with a blank between.
            uint32_t h = hash3(uint32_t(k), uint32_t(line), seed);
            if (h % 6 == 0) return;
            // A second hash keeps the glyph shape independent of the blank test on h; nine bits
            // make three strokes.
            uint32_t glyph = hash3(h, 7, seed) & 511;
            if (glyph_dot(glyph, gx, ly)) set(p, 30, 30, 60 + int(line * 20 % 120));
            return;
        }
        y += lh;
    }
}

void colour_patches(int u, int v, const cell &c, uint8_t *p) {
    static const uint8_t colours[6][3] = {{230, 20, 20}, {20, 200, 30}, {25, 40, 230},
                                          {245, 225, 20}, {220, 30, 210}, {20, 215, 225}};
    int pw = std::max(1, c.w / 3), ph = std::max(1, c.h / 2);
    // Integer division can leave pixels over: with a cell 100 wide, pw is 33 and u = 99 would give
    // column 3, so the index is held to the last patch.
    int i = std::min(u / pw, 2), j = std::min(v / ph, 1);
    const uint8_t *col = colours[j * 3 + i];
    // The disc takes the colour of the diagonally opposite patch, so no disc matches its
    // surroundings: patch 0 is red with the cyan of patch 5 inside.
    const uint8_t *inner = colours[5 - (j * 3 + i)];
    double cx = i * pw + pw / 2.0, cy = j * ph + ph / 2.0;
    double r2 = (u + 0.5 - cx) * (u + 0.5 - cx) + (v + 0.5 - cy) * (v + 0.5 - cy);
    double rad = std::min(pw, ph) * 0.3;
    if (r2 < rad * rad) set(p, inner[0], inner[1], inner[2]);
    else set(p, col[0], col[1], col[2]);
}

void zone_plate(int u, int v, const cell &c, uint8_t *p) {
    double dx = u - c.w / 2.0, dy = v - c.h / 2.0;
    double rmax = std::sqrt(c.w * c.w + c.h * c.h) / 2.0 + 1.0;
    // Local frequency k r / pi reaches 0.35 cycles per pixel at the corners.
    double k = 0.35 * kPi / rmax;
    // An amplitude of 100 around 128 spans 28..228, so the rings are not flattened by clipping.
    int g = int(128.0 + 100.0 * std::cos(k * (dx * dx + dy * dy)));
    set(p, g, g, g);
}

void gradients(int u, int v, const cell &c, uint8_t *p) {
    // The lower bound of 1 avoids dividing by zero in a cell one pixel wide or high.
    double fu = double(u) / std::max(1, c.w - 1), fv = double(v) / std::max(1, c.h - 1);
    if (fv < 0.33) {
        int g = int(fu * 255.0 + 0.5);
        set(p, g, g, g);
    } else {
        // From the top of this band to the bottom, saturation rises from 0.35 to 1 while value
        // falls from 0.95 to about 0.68.
        hue_to_rgb(fu, 0.35 + 0.65 * (fv - 0.33) / 0.67, 0.95 - 0.4 * (fv - 0.33), p);
    }
}

// A grating of period `period` pixels along direction (cx, cy), 0..255.
int grating(int u, int v, double period, double cx, double cy, double phase) {
    // (cx, cy) must have unit length for the period to be in pixels. The output spans 18..238, so
    // it needs no clamp.
    return int(128.0 + 110.0 * std::cos(2.0 * kPi * (u * cx + v * cy) / period + phase));
}

}  // namespace

rgb_image render_test_chart(int width, int height, uint64_t seed) {
    rgb_image pic = make_rgb_image(width, height);
    uint32_t s32 = uint32_t(seed) ^ uint32_t(seed >> 32);
    int gutter = std::max(2, width / 100);
    // Four gutters across and three down surround the cells. A 1000 x 700 picture has gutter 10
    // and cells of 320 x 335 starting at x = 10, 340 and 670; pixels lost to rounding become
    // background on the right and bottom.
    int cw = (width - 4 * gutter) / 3, ch = (height - 3 * gutter) / 2;
    cell cells[6];
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
            cells[j * 3 + i] = {gutter + i * (cw + gutter), gutter + j * (ch + gutter), cw, ch};
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t *p = pic.at(x, y);
            int which = -1;
            for (int k = 0; k < 6; k++)
                if (cells[k].contains(x, y)) which = k;
            if (which < 0) {  // smooth background between the cells
                set(p, 30 + 60 * x / width, 40 + 50 * y / height, 90 + 60 * (width - x) / width);
                continue;
            }
            const cell &c = cells[which];
            int u = x - c.x0, v = y - c.y0;
            switch (which) {
            case 0: fine_texture(u, v, s32, p); break;
            case 1: edge_star(u, v, c, p); break;
            case 2: text_block(u, v, s32, p); break;
            case 3: colour_patches(u, v, c, p); break;
            case 4: zone_plate(u, v, c, p); break;
            default: gradients(u, v, c, p); break;
            }
        }
    }
    return pic;
}

rgb_image render_text_page(int w, int h, uint64_t seed) {
    rgb_image pic = make_rgb_image(w, h);
    const uint32_t s32 = uint32_t(seed) ^ uint32_t(seed >> 32);
    // Columns of text blocks, each with its own line pattern and ink.
    const int col_w = std::max(64, w / 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int col = x / col_w;
            // x restarts in each column but y does not, so the line sizes agree across columns;
            // the seed offset gives each column different glyphs.
            text_block(x % col_w, y, s32 + uint32_t(col) * 977u, pic.at(x, y));
        }
    return pic;
}

rgb_image render_fine_texture(int w, int h, uint64_t seed) {
    rgb_image pic = make_rgb_image(w, h);
    const uint32_t s32 = uint32_t(seed) ^ uint32_t(seed >> 32);
    const int tile = std::max(32, std::min(w, h) / 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int tx = x / tile, ty = y / tile, u = x % tile, v = y % tile;
            // One hash settles everything about a tile. The kind comes from its low two bits and
            // the parameters from higher ones, so all pixels of a tile agree without stored state.
            const uint32_t t = hash3(uint32_t(tx), uint32_t(ty), s32);
            uint8_t *p = pic.at(x, y);
            switch (t % 4) {
            case 0: {  // grating, period 2..6 pixels, one of eight directions
                // Eight steps of pi / 8 cover half a turn, which is enough because opposite
                // directions give the same stripes.
                const double period = 2.0 + (t >> 3) % 9 * 0.5, a = ((t >> 8) % 8) * kPi / 8.0;
                const int g = grating(u, v, period, std::cos(a), std::sin(a), (t >> 12) % 7);
                set(p, g, g * 9 / 10 + 10, g * 8 / 10 + 20);
                break;
            }
            case 1: {  // checkerboard of 1 to 3 pixel squares in two colours
                const int s = 1 + int((t >> 3) % 3);
                const bool on = ((u / s) + (v / s)) & 1;
                if (on) set(p, 200, 190, 60);
                else set(p, 40, 60, 150);
                break;
            }
            case 2: fine_texture(u, v, s32 + t, p); break;
            default: {  // two crossed gratings: a fabric
                const double pa = 2.5 + (t >> 3) % 5 * 0.5, pb = 3.0 + (t >> 6) % 5 * 0.5;
                const int g = (grating(u, v, pa, 1.0, 0.0, 0.0) + grating(u, v, pb, 0.0, 1.0, 1.0)) / 2;
                set(p, g * 7 / 10 + 60, g / 2 + 30, g * 9 / 10);
                break;
            }
            }
        }
    return pic;
}

rgb_image render_dark_scene(int w, int h, uint64_t seed) {
    rgb_image pic = render_test_chart(w, h, seed);
    // Scales by 11 / 64 with 32 added for rounding, so 255 becomes 44. The lamps come afterwards,
    // or they would be dimmed too.
    for (uint8_t &v : pic.px) v = uint8_t((v * 11 + 32) / 64);
    // Lamps: small bright discs with a soft halo.
    const uint32_t s32 = uint32_t(seed) ^ uint32_t(seed >> 32);
    const int lamps = 4;
    for (int k = 0; k < lamps; k++) {
        const uint32_t t = hash3(uint32_t(k), 99u, s32);
        // Centres lie inside the picture, which needs w and h above zero, but halos may cross the
        // border; the loop bounds below clip them.
        const int cx = int(t % uint32_t(w)), cy = int((t >> 12) % uint32_t(h));
        const double r = 3.0 + std::min(w, h) / 80.0;
        const int reach = int(r * 4.0);
        for (int y = std::max(0, cy - reach); y < std::min(h, cy + reach); y++)
            for (int x = std::max(0, cx - reach); x < std::min(w, cx + reach); x++) {
                const double d = std::sqrt(double(x - cx) * (x - cx) + double(y - cy) * (y - cy));
                // At four radii, where the loop ends, the halo has dropped to 240 * exp(-3), about
                // 12, so its cut-off is faint. Taking the maximum with the existing pixel keeps
                // overlapping lamps from adding up.
                const double light = d < r ? 240.0 : 240.0 * std::exp(-(d - r) / r);
                uint8_t *p = pic.at(x, y);
                set(p, std::max<int>(p[0], int(light)), std::max<int>(p[1], int(light * 0.9)),
                    std::max<int>(p[2], int(light * 0.7)));
            }
    }
    return pic;
}

// For an unknown name, out is left as it was.
bool render_named_scene(const std::string &name, int w, int h, uint64_t seed, rgb_image *out) {
    if (name == "chart") *out = render_test_chart(w, h, seed);
    else if (name == "text") *out = render_text_page(w, h, seed);
    else if (name == "texture") *out = render_fine_texture(w, h, seed);
    else if (name == "dark") *out = render_dark_scene(w, h, seed);
    else return false;
    return true;
}
