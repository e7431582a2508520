#include "scene.h"

#include <algorithm>
#include <cmath>

#include "image_io.h"

namespace {

const double kPi = 3.14159265358979323846;

uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// splitmix64: the burst's shifts and noise come from this stream only.
struct rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Approximately standard normal: four 32-bit uniforms summed (exact in
    // double, so the same on every platform), centred and scaled to unit variance.
    double gauss() {
        uint64_t a = next(), b = next();
        double s = double(a & 0xFFFFFFFFu) + double(a >> 32) + double(b & 0xFFFFFFFFu) + double(b >> 32);
        return (s / 4294967296.0 - 2.0) * 1.7320508075688772;
    }
    int range(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }
};

uint8_t clamp8(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(v + 0.5);
}

// Bilinear value noise on a lattice of `scale` pixels, 0..255.
int value_noise(int x, int y, int scale, uint32_t seed) {
    int gx = x / scale, gy = y / scale;
    int fx = x % scale, fy = y % scale;
    int v00 = int(hash3(uint32_t(gx), uint32_t(gy), seed) & 255);
    int v10 = int(hash3(uint32_t(gx + 1), uint32_t(gy), seed) & 255);
    int v01 = int(hash3(uint32_t(gx), uint32_t(gy + 1), seed) & 255);
    int v11 = int(hash3(uint32_t(gx + 1), uint32_t(gy + 1), seed) & 255);
    int top = v00 * (scale - fx) + v10 * fx;
    int bottom = v01 * (scale - fx) + v11 * fx;
    return (top * (scale - fy) + bottom * fy) / (scale * scale);
}

void hue_to_rgb(double h, double s, double v, uint8_t out[3]) {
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
    int i = 40 + value_noise(u, v, 2, seed) * 45 / 255 + value_noise(u, v, 4, seed + 1) * 40 / 255 +
            value_noise(u, v, 9, seed + 2) * 60 / 255;
    i += (((u >> 1) + (v >> 1)) & 1) ? 18 : -18;  // woven pattern at 2 pixels
    set(p, i * 9 / 10, i, i * 5 / 10 + 20);
}

void edge_star(int u, int v, const cell &c, uint8_t *p) {
    double dx = u - c.w / 2.0 + 0.5, dy = v - c.h / 2.0 + 0.5;
    double r = std::sqrt(dx * dx + dy * dy), radius = std::min(c.w, c.h) * 0.45;
    if (r > radius) {
        set(p, 128, 128, 128);
        return;
    }
    double a = std::atan2(dy, dx) + kPi;
    int sector = int(a / (2.0 * kPi / 36.0));
    int g = (sector & 1) ? 235 : 20;
    set(p, g, g, g);
}

// Glyphs made of three strokes each: bars and diagonals on a 5 x 7 grid.
bool glyph_dot(uint32_t glyph, int gx, int gy) {
    for (int s = 0; s < 3; s++) {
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
        if (v < y) return;
        if (v < y + 7 * s) {
            int ly = (v - y) / s;
            if (u < 4) return;
            int k = (u - 4) / (6 * s), gx = ((u - 4) % (6 * s)) / s;
            if (gx == 5) return;
            // Words of 2 to 7 glyphs with a blank between.
            uint32_t h = hash3(uint32_t(k), uint32_t(line), seed);
            if (h % 6 == 0) return;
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
    int i = std::min(u / pw, 2), j = std::min(v / ph, 1);
    const uint8_t *col = colours[j * 3 + i];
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
    int g = int(128.0 + 100.0 * std::cos(k * (dx * dx + dy * dy)));
    set(p, g, g, g);
}

void gradients(int u, int v, const cell &c, uint8_t *p) {
    double fu = double(u) / std::max(1, c.w - 1), fv = double(v) / std::max(1, c.h - 1);
    if (fv < 0.33) {
        int g = int(fu * 255.0 + 0.5);
        set(p, g, g, g);
    } else {
        hue_to_rgb(fu, 0.35 + 0.65 * (fv - 0.33) / 0.67, 0.95 - 0.4 * (fv - 0.33), p);
    }
}

}  // namespace

rgb_picture render_scene(int width, int height, uint64_t seed) {
    rgb_picture pic = make_rgb(width, height);
    uint32_t s32 = uint32_t(seed) ^ uint32_t(seed >> 32);
    int gutter = std::max(2, width / 100);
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

void add_signal_noise(const nv21_image &clean, double sigma_mid, uint64_t seed, nv21_image *noisy) {
    *noisy = clean;
    rng r{seed};
    const int w = clean.width, h = clean.height;
    // sigma^2 = sigma_mid^2 * (0.25 + 0.75 * Y / 128): read noise plus shot noise.
    auto sigma_at = [&](int y) { return sigma_mid * std::sqrt(0.25 + 0.75 * y / 128.0); };
    for (size_t i = 0; i < clean.luma_size(); i++) {
        int y = clean.data[i];
        noisy->data[i] = clamp8(y + sigma_at(y) * r.gauss());
    }
    // Chroma noise follows the luma of the block's top-left pixel, a little weaker.
    for (int cy = 0; cy < h / 2; cy++) {
        for (int cx = 0; cx < w / 2; cx++) {
            double s = 0.6 * sigma_at(clean.data[size_t(2 * cy) * size_t(w) + size_t(2 * cx)]);
            size_t o = clean.luma_size() + size_t(cy) * size_t(w) + size_t(2 * cx);
            noisy->data[o] = clamp8(clean.data[o] + s * r.gauss());
            noisy->data[o + 1] = clamp8(clean.data[o + 1] + s * r.gauss());
        }
    }
}

synthetic_burst make_burst(int width, int height, int frames, double sigma_mid, uint64_t seed) {
    synthetic_burst b;
    const int m = kMaxShift;
    rgb_picture canvas = render_scene(width + 2 * m, height + 2 * m, seed);
    rng r{seed ^ 0xA5A5A5A5DEADBEEFull};
    for (int k = 0; k < frames; k++) {
        frame_shift s;
        s.dx = r.range(-m, m);
        s.dy = r.range(-m, m);
        rgb_picture view = make_rgb(width, height);
        for (int y = 0; y < height; y++) {
            const uint8_t *src = canvas.at(m + s.dx, m + s.dy + y);
            std::copy(src, src + size_t(width) * 3, view.at(0, y));
        }
        b.clean.push_back(rgb_to_nv21(view));
        b.noisy.emplace_back();
        add_signal_noise(b.clean.back(), sigma_mid, r.next(), &b.noisy.back());
        b.shifts.push_back(s);
    }
    return b;
}
