#include "camera_noise.h"

#include <algorithm>
#include <cmath>

#include "rng.h"

namespace {

// Adds noise to n 8-bit samples in place, each with the deviation of its own level.
void noise_samples(uint8_t *v, size_t n, const noise_model &m, uint64_t seed) {
    rng r;
    rng_seed(&r, seed);
    // Standard deviation by clean level, so the per-sample work is a look-up.
    float sd[256];
    for (int i = 0; i < 256; ++i) sd[i] = float(std::sqrt(std::max(0.0, m.a * i + m.b)));
    size_t i = 0;
    while (i < n) {
        uint64_t bits = rng_next(&r);
        for (int k = 0; k < 4 && i < n; ++k, ++i, bits >>= 16) {
            const uint8_t c = v[i];
            const float s = float(c) + sd[c] * gauss_quantile(uint16_t(bits & 0xFFFF));
            v[i] = s <= 0.0f ? 0 : s >= 255.0f ? 255 : uint8_t(std::lround(s));
        }
    }
}

// Colour of mosaic site (x, y) in RGGB order: 0 red, 1 green, 2 blue.
int bayer_colour(int x, int y) { return (y & 1) ? ((x & 1) ? 2 : 1) : ((x & 1) ? 1 : 0); }

// Reflection that keeps the mosaic's parity at the borders: -1 -> 1, n -> n - 2.
int reflect(int i, int n) {
    if (i < 0) return -i;
    if (i >= n) return 2 * n - 2 - i;
    return i;
}

// s / 2 and s / 4 rounded half to even, so the interpolated samples keep the
// mean of the mosaic.
int half_even(int s) { return (s >> 1) + ((s & 1) & (s >> 1)); }
int quarter_even(int s) {
    const int q = s >> 2, r = s & 3;
    return q + (r > 2 || (r == 2 && (q & 1)));
}

// Bilinear demosaicing of a w x h RGGB mosaic (w, h >= 2).
rgb_image demosaic(const std::vector<uint8_t> &mos, int w, int h) {
    rgb_image out = make_rgb_image(w, h);
    auto at = [&](int x, int y) { return int(mos[size_t(reflect(y, h)) * w + reflect(x, w)]); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = bayer_colour(x, y);
            const int cross = at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1);
            const int diag = at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
            const int horiz = at(x - 1, y) + at(x + 1, y), vert = at(x, y - 1) + at(x, y + 1);
            uint8_t *p = out.at(x, y);
            p[c] = uint8_t(at(x, y));
            if (c == 1) {
                // Green site: red and blue neighbours lie along the row or the column.
                const int row_colour = (y & 1) ? 2 : 0;
                p[row_colour] = uint8_t(half_even(horiz));
                p[2 - row_colour] = uint8_t(half_even(vert));
            } else {
                p[1] = uint8_t(quarter_even(cross));
                p[2 - c] = uint8_t(quarter_even(diag));
            }
        }
    return out;
}

}  // namespace

noise_model noise_for_gain(double g) {
    noise_model m;
    m.a = 0.04 * g;
    m.b = 0.25 * g * g;
    return m;
}

noise_model noise_for_sigma(double sigma_mid) {
    noise_model m;
    m.a = 0.75 * sigma_mid * sigma_mid / 128.0;
    m.b = 0.25 * sigma_mid * sigma_mid;
    return m;
}

double noise_sigma_mid(const noise_model &m) { return std::sqrt(m.a * 128.0 + m.b); }

void add_sample_noise(rgb_image *rgb, const noise_model &m, uint64_t seed) {
    noise_samples(rgb->px.data(), rgb->px.size(), m, seed);
}

void bayer_frame(const rgb_image &scene, const noise_model &m, uint64_t seed, rgb_image *clean, rgb_image *noisy) {
    const int w = scene.w, h = scene.h;
    std::vector<uint8_t> mos(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mos[size_t(y) * w + x] = scene.at(x, y)[bayer_colour(x, y)];
    *clean = demosaic(mos, w, h);
    noise_samples(mos.data(), mos.size(), m, seed);
    *noisy = demosaic(mos, w, h);
}
