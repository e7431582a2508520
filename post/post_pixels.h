// Single-pixel forms of the row kernels, shared by the C rows and the tails
// and edge columns of the NEON rows so that both stay the same rule.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "post/post_types.h"

namespace postpx {

static inline uint8_t gradient(const uint8_t *up, const uint8_t *cur, const uint8_t *down, int x, int w) {
    const int l = mirror_index(x - 1, w), r = mirror_index(x + 1, w);
    const int gx = (up[r] - up[l]) + 2 * (cur[r] - cur[l]) + (down[r] - down[l]);
    const int gy = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
    const int g = std::abs(gx) + std::abs(gy);
    return uint8_t(g > 255 ? 255 : g);
}

static inline uint8_t blur(const uint8_t *up, const uint8_t *cur, const uint8_t *down, int x, int w) {
    const int l = mirror_index(x - 1, w), r = mirror_index(x + 1, w);
    const int s = (up[l] + 2 * up[x] + up[r]) + 2 * (cur[l] + 2 * cur[x] + cur[r]) + (down[l] + 2 * down[x] + down[r]);
    return uint8_t((s + 8) >> 4);
}

static inline uint8_t max3(uint8_t a, uint8_t b, uint8_t c) {
    const uint8_t m = a > b ? a : b;
    return m > c ? m : c;
}

static inline uint8_t dilate(const uint8_t *up, const uint8_t *cur, const uint8_t *down, int x, int w) {
    // A missing column repeats the edge, which leaves the maximum unchanged.
    const int l = x > 0 ? x - 1 : x, r = x + 1 < w ? x + 1 : x;
    return max3(max3(up[l], up[x], up[r]), max3(cur[l], cur[x], cur[r]), max3(down[l], down[x], down[r]));
}

static inline int smooth(const uint8_t *u, const uint8_t *c, const uint8_t *d, int x, int w) {
    return smooth343(u, c, d, mirror_index(x - 1, w), x, mirror_index(x + 1, w));
}

static inline uint8_t downscale(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, int u, int w) {
    const int x0 = 2 * u, x1 = mirror_index(2 * u + 1, w);
    const int s = smooth(r0, r1, r2, x0, w) + smooth(r0, r1, r2, x1, w) + smooth(r1, r2, r3, x0, w) +
                  smooth(r1, r2, r3, x1, w);
    return uint8_t(s >> 2);
}

static inline uint8_t ghost(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                     const float *table, int x, int w, int float_end) {
    const int l = mirror_index(x - 1, w), r = mirror_index(x + 1, w);
    const int p = cur[x];
    const int lap = up[l] + up[x] + up[r] + cur[l] + cur[r] + down[l] + down[x] + down[r] - 8 * p;
    const float v = table[mask[x]] * float(lap);
    int32_t s;
    if (x >= 1 && x <= float_end) {
        s = sat_f2i32(float(16384 * p) + v);  // the sum in single precision, truncated
        if (s < 0) s = 0;
    } else {
        const int64_t t = int64_t(16384 * p) + sat_f2i32(v);  // v truncated first
        s = int32_t(t < INT32_MIN ? INT32_MIN : (t > INT32_MAX ? INT32_MAX : t));
    }
    // Large ratios push the step outside 0..255: clamp rather than wrap.
    return clamp_u8(s >> 14);
}

// The largest unsharp amount: a ratio of 4 in 1/32 units.
enum { SHARPEN_AMOUNT_MAX = 128 };

static inline uint8_t sharpen(uint8_t s, uint8_t g, int amount) {
    const int v = 32 * s + amount * (s - g);
    return clamp_u8(v >> 5);  // arithmetic shift: floor of the division by 32
}

// Pyramid reduction tap (1 4 6 4 1 + 8) >> 4; values 0..255 keep every sum in 16 bits.
static inline int16_t reduce5(int a, int b, int c, int d, int e) { return int16_t((a + 4 * b + 6 * c + 4 * d + e + 8) >> 4); }

// Horizontal reduction output x of a row with 2 border columns each side.
static inline int16_t reduce_h_at(const int16_t *s, int x) {
    return reduce5(s[2 * x - 2], s[2 * x - 1], s[2 * x], s[2 * x + 1], s[2 * x + 2]);
}

// Expansion taps: an even output (1 6 1 + 4) >> 3, an odd one (1 1 + 1) >> 1.
static inline int16_t expand_even(int a, int b, int c) { return int16_t((a + 6 * b + c + 4) >> 3); }
static inline int16_t expand_odd(int b, int c) { return int16_t((b + c + 1) >> 1); }

// Horizontal expansion output o from the bordered coarse row c.
static inline int16_t expand_h_at(const int16_t *c, int o) {
    const int j = o >> 1;
    return (o & 1) ? expand_odd(c[j], c[j + 1]) : expand_even(c[j - 1], c[j], c[j + 1]);
}

// Laplacian of a level (wraps in 16 bits) and its rebuild (clamped to 0..255).
static inline int16_t laplacian(int16_t g, int16_t expanded) { return int16_t(g - expanded); }
static inline int16_t rebuilt(int16_t lap, int16_t expanded) { return int16_t(clamp_u8(lap + expanded)); }

// Luminance add-back (lum_ref_enhance): only pixels outside the merge's
// bright / dark counts and brighter than ENHANCE_BRIGHT_FLOOR in the quarter
// luma v move toward the reference g; every float step in single precision.
enum { ENHANCE_COUNT_LIMIT = 2, ENHANCE_BRIGHT_FLOOR = 153 };
constexpr float ENHANCE_WEIGHT_SCALE = 16777216.0f;  // 2^24

static inline uint8_t enhance(uint8_t f, uint8_t g, int v, int lens, int grad, int max_count, int min_count,
                              const float *L) {
    if (max_count >= ENHANCE_COUNT_LIMIT || min_count >= ENHANCE_COUNT_LIMIT || v <= ENHANCE_BRIGHT_FLOOR) return f;
    const int prod = (v - ENHANCE_BRIGHT_FLOOR) * lens;
    float w = L[grad] * float(prod) / ENHANCE_WEIGHT_SCALE;
    if (w > 1.0f) w = 1.0f;
    if (w < 0.0f) w = 0.0f;
    const float ff = float(f), gf = float(g);
    float out = w * (gf - ff) + ff + 0.5f;
    if (out > 255.0f) out = 255.0f;
    return clamp_u8(sat_f2i32(out));
}

// Quarter-luma column of picture column x; columns past the quarter plane
// (W = 2 mod 4) read its last one.
static inline int quarter_col(int x, int qw) { return x / 4 < qw ? x / 4 : qw - 1; }

// Green add-back (green_ref_addback): only pixels whose half-size saturation
// exceeds GREEN_SAT_FLOOR move toward the reference g.
constexpr float GREEN_SAT_FLOOR = 0.21f;

static inline uint8_t green(uint8_t f, uint8_t g, float sat, int hue, int grad, const float *V, const float *Hw) {
    if (!(sat > GREEN_SAT_FLOOR)) return f;
    hue = hue < 0 ? 0 : (hue >= HUE_WEIGHT_ENTRIES ? HUE_WEIGHT_ENTRIES - 1 : hue);
    float w = Hw[hue] * V[grad];
    if (w > 1.0f) w = 1.0f;
    if (w < 0.0f) w = 0.0f;
    const float ff = float(f), gf = float(g);
    float out = (ff + 0.5f) + w * (gf - ff);
    if (out > 255.0f) out = 255.0f;
    return clamp_u8(sat_f2i32(out));
}

// Lens map value of column weight a in a row of weight b: trunc(b a), at most
// 255 (the low byte of the integer, as stored).
static inline uint8_t lens_value(float b, float a) {
    const float p = b * a;
    return uint8_t(p >= 255.0f ? 255 : sat_f2i32(p));
}

// Ghost mask enlargement: the dilated cells of two map rows blended with the
// row weight wy (out of 8), then two neighbouring columns with wx; >> 6 truncates.
static inline int ghost_mask_column(int upper, int lower, int wy) { return wy * upper + (8 - wy) * lower; }
static inline uint8_t ghost_mask_value(int left, int right, int wx) {
    return uint8_t((wx * left + (8 - wx) * right) >> 6);
}
// The four sub-pixel weights of one map cell.
static const int GHOST_SUBPIXEL_WEIGHTS[4] = {7, 5, 3, 1};

// Range-weighted 3 x 3 mean of the pyramid's range filter at column x of three
// bordered rows: weights T[|c - v|] (the last entry for larger differences),
// both sums from 0 in row-major order of the window, in single precision.
enum { RANGE_TABLE_ENTRIES = 65536 };

static inline int16_t range_mean(const int16_t *up, const int16_t *mid, const int16_t *dn, int x, const float *T) {
    const int c = mid[x];
    const int16_t *rows[3] = {up, mid, dn};
    float num = 0.0f, den = 0.0f;
    for (const int16_t *r : rows)
        for (int dx = -1; dx <= 1; ++dx) {
            const int v = r[x + dx];
            const int diff = c > v ? c - v : v - c;
            const float wgt = T[diff < RANGE_TABLE_ENTRIES ? diff : RANGE_TABLE_ENTRIES - 1];
            num = num + wgt * float(v);
            den = den + wgt;
        }
    float o = num / den + 0.5f;
    if (o > 255.0f) o = 255.0f;
    const int32_t iv = sat_f2i32(o);
    return int16_t(iv < 0 ? 0 : iv);
}

// Border filter at column x of three rows of the padded copy: the brightness
// scale s = Tb[min(c, BORDER_BRIGHT_LAST)] (values in 0..1, so every range
// index stays below 256), weights Tr[trunc(s |c - v|)], both sums from 0 in
// row-major order of the window, in single precision.
enum { BORDER_BRIGHT_LAST = 76 };

static inline uint8_t border_mean(const uint8_t *up, const uint8_t *mid, const uint8_t *dn, int x, const float *Tr,
                                  const float *Tb) {
    const int c = mid[x];
    const float s = Tb[c < BORDER_BRIGHT_LAST ? c : BORDER_BRIGHT_LAST];
    const uint8_t *rows[3] = {up, mid, dn};
    float num = 0.0f, den = 0.0f;
    for (const uint8_t *r : rows)
        for (int dx = -1; dx <= 1; ++dx) {
            const int v = r[x + dx];
            const float w = Tr[sat_f2i32(s * float(c > v ? c - v : v - c))];
            num = num + w * float(v);
            den = den + w;
        }
    float o = num / den + 0.5f;
    if (o < 0.0f) o = 0.0f;
    if (o > 255.0f) o = 255.0f;
    return uint8_t(sat_f2i32(o));
}

// Half-size R, G, B from luma Y and chroma (V, U), each clamped to 0..255.
static inline void rgb_of(int Y, int V, int U, uint8_t *R, uint8_t *G, uint8_t *B) {
    *R = clamp_u8(Y + ((359 * V) >> 8) - 179);
    *G = clamp_u8(Y - ((88 * U) >> 8) - ((183 * V) >> 8) + 135);
    *B = clamp_u8(Y + ((454 * U) >> 8) - 227);
}

// Hue in degrees (0..359) and saturation of one R, G, B triple, with the
// division table D[k] = 30720 / k and the reciprocal table I[k] = 1 / k.
static inline void hue_sat(int R, int G, int B, const uint16_t *D, const float *I, int16_t *hue, float *sat) {
    const int mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const int mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
    const int d = mx - mn;
    const int t = D[d];
    *sat = I[mx] * float(d);
    int h;
    if (R >= G && R >= B) {      // ties go to R, then G
        h = (t * (G - B)) >> 9;  // floor of the division by 512
        if (h < 0) h += 360;
    } else if (G == mx) {
        h = ((t * (B - R)) >> 9) + 120;
    } else {
        h = ((t * (R - G)) >> 9) + 240;
    }
    *hue = int16_t(h);
}

}  // namespace postpx
