/*
 * Builds test bursts whose right answer is known. make_burst tiles a photograph onto an oversized
 * canvas, cuts one shifted window per frame, pastes the moving patch on it, and converts the
 * result to NV21 before and after adding noise. One generator seeded from the recipe supplies the
 * geometry in a fixed order, so inserting or reordering a draw changes the later ones. ghost_mask
 * uses the recorded offsets and rectangles to place the patches in a reference frame.
 */
#include "burst.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rng.h"
#include "stb_image.h"

namespace {

// Canvas margin around the picture: room for the largest camera shift.
int margin_for(int max_shift) { return max_shift + 4; }

// Mirror index into 0..n-1 with period 2n (edge sample repeated), so a tiled
// photograph has no seams.
int mirror(int i, int n) {
    const int p = 2 * n;
    // With n = 4 the indices 3, 4, 7, 8 give 3, 3, 0, 0. The remainder keeps the sign of i, so -1
    // needs the correction to 7 before it maps to 0.
    i %= p;
    if (i < 0) i += p;
    return i < n ? i : p - 1 - i;
}

uint8_t clamp8(double v) {
    // The negated test also sends NaN to 0 instead of letting it reach lround.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(std::lround(v));
}

// Adds noise to a clean RGB picture in place; seed picks the pattern.
void add_noise(std::vector<uint8_t> &rgb, const noise_model &m, uint64_t seed) {
    rng r;
    rng_seed(&r, seed);
    // Standard deviation by clean level, so the per-sample work is a look-up.
    float sd[256];
    // The floor at 0 keeps sqrt defined for a negative variance. With a = 0.04 and b = 0.25, level
    // 128 has variance 5.37 and deviation about 2.32.
    for (int i = 0; i < 256; ++i) sd[i] = float(std::sqrt(std::max(0.0, m.a * i + m.b)));
    const size_t n = rgb.size();
    size_t i = 0;
    while (i < n) {
        // One 64-bit draw serves four samples of 16 bits each; bits left over at the end of the
        // picture are dropped.
        uint64_t bits = rng_next(&r);
        for (int k = 0; k < 4 && i < n; ++k, ++i, bits >>= 16) {
            const uint8_t c = rgb[i];
            const float v = float(c) + sd[c] * gauss_quantile(uint16_t(bits & 0xFFFF));
            rgb[i] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(std::lround(v));
        }
    }
}

}  // namespace

noise_model noise_for_gain(double g) {
    noise_model m;
    m.a = 0.04 * g;
    m.b = 0.25 * g * g;
    return m;
}

double noise_sigma_mid(const noise_model &m) { return std::sqrt(m.a * 128.0 + m.b); }

bool load_photo(const std::string &path, rgb_image *out) {
    int w = 0, h = 0, c = 0;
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

// Both w and h must be even, because each chroma step reads a full 2 x 2 block, and nv21 must hold
// w * h * 3 / 2 bytes.
void rgb_to_nv21(const uint8_t *rgb, int w, int h, uint8_t *nv21) {
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const double r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        nv21[i] = clamp8(0.299 * r + 0.587 * g + 0.114 * b);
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
            // x steps by 2 and a V, U pair takes two bytes, so x is also the byte offset within
            // the chroma row; y = 6 lands in row 3.
            uint8_t *o = vu + size_t(y / 2) * w + x;
            o[0] = clamp8(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b);   // V
            o[1] = clamp8(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b);   // U
        }
    }
}

bool make_burst(const burst_recipe &recipe, burst *out) {
    rgb_image photo;
    if (!load_photo(recipe.photo, &photo)) return false;
    const int W = recipe.width, H = recipe.height, M = margin_for(recipe.max_shift);
    const int cw = W + 2 * M, ch = H + 2 * M;
    rng r;
    rng_seed(&r, recipe.seed * 0x100000001B3ull + 17);

    // Canvas: the photograph mirror-tiled at its own pixel pitch, at a random phase.
    const int px0 = rng_range(&r, 0, 2 * photo.w - 1), py0 = rng_range(&r, 0, 2 * photo.h - 1);
    std::vector<uint8_t> canvas(size_t(cw) * ch * 3);
    for (int y = 0; y < ch; ++y) {
        const int sy = mirror(y + py0, photo.h);
        for (int x = 0; x < cw; ++x) {
            const int sx = mirror(x + px0, photo.w);
            const uint8_t *s = &photo.px[3 * (size_t(sy) * photo.w + sx)];
            uint8_t *d = &canvas[3 * (size_t(y) * cw + x)];
            d[0] = s[0]; d[1] = s[1]; d[2] = s[2];
        }
    }

    // Moving patch: a mirrored, colour-swapped piece of the photograph, so it
    // stands out from the background behind it.
    const int side = std::max(32, (std::min(W, H) / 6) & ~1);
    std::vector<uint8_t> patch(size_t(side) * side * 3);
    const int qx0 = rng_range(&r, 0, 2 * photo.w - 1), qy0 = rng_range(&r, 0, 2 * photo.h - 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint8_t *s = &photo.px[3 * (size_t(mirror(qy0 + y, photo.h)) * photo.w +
                                              mirror(qx0 + side - 1 - x, photo.w))];
            uint8_t *d = &patch[3 * (size_t(y) * side + x)];
            d[0] = s[2]; d[1] = s[0]; d[2] = s[1];
        }
    int vx = rng_range(&r, 6, 14), vy = rng_range(&r, 3, 9);
    if (rng_next(&r) & 1) vx = -vx;
    if (rng_next(&r) & 1) vy = -vy;
    const int n = recipe.frames;
    // Start so the whole path stays inside the picture.
    const int span_x = std::abs(vx) * (n - 1), span_y = std::abs(vy) * (n - 1);
    // For W = 1920, side = 180, vx = 14 and six frames, span_x is 70 and the bounds are 480 and
    // 1190. The max keeps the upper bound from dropping below the lower one.
    int ox = rng_range(&r, W / 4, std::max(W / 4, W - W / 4 - side - span_x));
    int oy = rng_range(&r, H / 4, std::max(H / 4, H - H / 4 - side - span_y));
    // A patch moving left starts at the far end of its span: 480 becomes 550, and frame 5 is back
    // at 480.
    if (vx < 0) ox += span_x;
    if (vy < 0) oy += span_y;

    out->w = W;
    out->h = H;
    out->n = n;
    out->noise = noise_for_gain(recipe.gain);
    out->clean.assign(n, std::vector<uint8_t>(size_t(W) * H * 3 / 2));
    out->noisy.assign(n, std::vector<uint8_t>(size_t(W) * H * 3 / 2));
    out->shift_x.assign(n, 0);
    out->shift_y.assign(n, 0);
    // A zero-width rectangle marks a frame without a patch, which ghost_mask skips.
    out->object.assign(n, rect{});
    std::vector<uint8_t> frame(size_t(W) * H * 3);
    for (int k = 0; k < n; ++k) {
        const int sx = rng_range(&r, -recipe.max_shift, recipe.max_shift);
        const int sy = rng_range(&r, -recipe.max_shift, recipe.max_shift);
        out->shift_x[k] = sx;
        out->shift_y[k] = sy;
        // The margin exceeds max_shift by 4, so the window stays on the canvas at either extreme
        // of the shift.
        for (int y = 0; y < H; ++y)
            std::copy_n(&canvas[3 * (size_t(y + M + sy) * cw + M + sx)], size_t(W) * 3, &frame[3 * size_t(y) * W]);
        if (recipe.moving_object) {
            const rect o{ox + k * vx, oy + k * vy, side, side};
            out->object[k] = o;
            for (int y = 0; y < side; ++y)
                std::copy_n(&patch[3 * size_t(y) * side], size_t(side) * 3, &frame[3 * (size_t(o.y + y) * W + o.x)]);
        }
        // The clean copy must be taken first, since add_noise overwrites frame. The noise is
        // seeded per frame and draws nothing from r.
        rgb_to_nv21(frame.data(), W, H, out->clean[k].data());
        add_noise(frame, out->noise, recipe.seed * 1000003ull + uint64_t(k) * 7919ull + 1);
        rgb_to_nv21(frame.data(), W, H, out->noisy[k].data());
    }
    return true;
}

// Marks the union of the frames' patches, the reference's own included, as 1 in a w * h map of
// zeros. Background at x in frame k lies at x + shift_x[k] - shift_x[ref] in the reference: with
// shifts 5 and -3, a patch at 100 moves to 108.
std::vector<uint8_t> ghost_mask(const burst &b, int ref) {
    std::vector<uint8_t> m(size_t(b.w) * b.h, 0);
    for (int k = 0; k < b.n; ++k) {
        const rect &o = b.object[k];
        if (o.w == 0) continue;
        // Frame k's patch seen in the reference frame's coordinates.
        const int x0 = std::max(0, o.x + b.shift_x[k] - b.shift_x[ref]);
        const int y0 = std::max(0, o.y + b.shift_y[k] - b.shift_y[ref]);
        const int x1 = std::min(b.w, o.x + o.w + b.shift_x[k] - b.shift_x[ref]);
        const int y1 = std::min(b.h, o.y + o.h + b.shift_y[k] - b.shift_y[ref]);
        for (int y = y0; y < y1; ++y) std::fill(&m[size_t(y) * b.w + x0], &m[size_t(y) * b.w + x1], uint8_t(1));
    }
    return m;
}
