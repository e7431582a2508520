#include "post/filters.h"

#include <cmath>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_dsp.h"
#include "post/post_types.h"

namespace {

struct plane_job {
    const uint8_t *src;
    uint8_t *dst;
    int w, h;
    bool round_nearest;
};

void downscale_band(void *ctx, int, int r0, int r1) {
    const plane_job *j = static_cast<const plane_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const int ow = (j->w + 1) / 2;
    for (int v = r0; v < r1; ++v) {
        const uint8_t *rows[4];
        for (int i = 0; i < 4; ++i) rows[i] = j->src + size_t(mirror_index(2 * v - 1 + i, j->h)) * size_t(j->w);
        uint8_t *out = j->dst + size_t(v) * size_t(ow);
        if (j->round_nearest)
            d->downscale_row_nearest(rows[0], rows[1], rows[2], rows[3], out, j->w);
        else
            d->downscale_row(rows[0], rows[1], rows[2], rows[3], out, j->w);
    }
}

// Rows above and below a row with mirrored borders.
inline void three_rows(const plane_job *j, int y, const uint8_t **u, const uint8_t **c, const uint8_t **dn) {
    *u = j->src + size_t(mirror_index(y - 1, j->h)) * size_t(j->w);
    *c = j->src + size_t(y) * size_t(j->w);
    *dn = j->src + size_t(mirror_index(y + 1, j->h)) * size_t(j->w);
}

void gradient_band(void *ctx, int, int r0, int r1) {
    const plane_job *j = static_cast<const plane_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    for (int y = r0; y < r1; ++y) {
        const uint8_t *u, *c, *dn;
        three_rows(j, y, &u, &c, &dn);
        d->gradient_row(u, c, dn, j->dst + size_t(y) * size_t(j->w), j->w);
    }
}

void blur_band(void *ctx, int, int r0, int r1) {
    const plane_job *j = static_cast<const plane_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    for (int y = r0; y < r1; ++y) {
        const uint8_t *u, *c, *dn;
        three_rows(j, y, &u, &c, &dn);
        d->blur_row(u, c, dn, j->dst + size_t(y) * size_t(j->w), j->w);
    }
}

void dilate_band(void *ctx, int, int r0, int r1) {
    const plane_job *j = static_cast<const plane_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    for (int y = r0; y < r1; ++y) {
        // A missing row repeats the edge row: the maximum stays that of the rows inside.
        const uint8_t *c = j->src + size_t(y) * size_t(j->w);
        const uint8_t *u = y > 0 ? c - j->w : c;
        const uint8_t *dn = y + 1 < j->h ? c + j->w : c;
        d->dilate_row(u, c, dn, j->dst + size_t(y) * size_t(j->w), j->w);
    }
}

struct resize_job {
    const uint8_t *src;
    uint8_t *dst;
    int sw, sh, dw, dh;
    float rx, ry;
    bool round_nearest;
};

// Source row or column pair of output index i at scale r: the lower index
// capped at n - 2 and raised to 0, the upper one next to it inside [0, n).
struct resize_tap {
    int i0, i1;
    float s;
};
inline resize_tap resize_tap_of(int i, float r, int n) {
    resize_tap t;
    t.s = float((double(i) + 0.5) / double(r) - 0.5);
    t.i0 = sat_f2i32(t.s);
    if (t.i0 > n - 2) t.i0 = n - 2;
    if (t.i0 < 0) t.i0 = 0;
    t.i1 = t.i0 + 1 < n ? t.i0 + 1 : n - 1;
    return t;
}

// Output rows [r0, r1), in chunks of columns whose taps are worked out once.
void resize_band(void *ctx, int, int r0, int r1) {
    const resize_job *j = static_cast<const resize_job *>(ctx);
    enum { CHUNK = 256 };
    resize_tap cols[CHUNK];
    for (int c0 = 0; c0 < j->dw; c0 += CHUNK) {
        const int n = j->dw - c0 < CHUNK ? j->dw - c0 : CHUNK;
        for (int k = 0; k < n; ++k) cols[k] = resize_tap_of(c0 + k, j->rx, j->sw);
        for (int i = r0; i < r1; ++i) {
            const resize_tap ty = resize_tap_of(i, j->ry, j->sh);
            const float c = ty.s - float(ty.i0), d = float(ty.i1) - ty.s;
            const uint8_t *s0 = j->src + size_t(ty.i0) * size_t(j->sw);
            const uint8_t *s1 = j->src + size_t(ty.i1) * size_t(j->sw);
            uint8_t *out = j->dst + size_t(i) * size_t(j->dw) + size_t(c0);
            for (int k = 0; k < n; ++k) {
                const resize_tap &tx = cols[k];
                const int x0 = tx.i0, x1 = tx.i1;
                const float a = tx.s - float(x0), b = float(x1) - tx.s;
                float v = d * (b * float(s0[x0]));
                v = v + d * (a * float(s0[x1]));
                v = v + c * (b * float(s1[x0]));
                v = v + c * (a * float(s1[x1]));
                // A one-sample side (den 0) leaves the sum as the value; so does a
                // division by 1, which is exact, so only other sides divide.
                const int den = (x1 - x0) * (ty.i1 - ty.i0);
                if (den != 0 && den != 1) v = v / float(den);
                // Halving samples at (2j + 0.5): quarters, whose exact halves
                // round to even so that they do not lift the mean.
                if (j->round_nearest) v = std::nearbyint(v);
                out[k] = clamp_u8(sat_f2i32(v));
            }
        }
    }
}

}  // namespace

void downscale(pool_t *pool, const uint8_t *src, int W, int H, uint8_t *dst, bool round_nearest) {
    plane_job j{src, dst, W, H, round_nearest};
    const int dh = (H + 1) / 2;
    pool_run_bands(pool, downscale_band, &j, pool_split_fixed(dh, (dh + 3) / 4, PP_BANDS));
}

void cal_gradient_map(pool_t *pool, const uint8_t *src, uint8_t *dst, int W, int H) {
    plane_job j{src, dst, W, H, false};
    pool_run_bands(pool, gradient_band, &j, pool_split_fixed(H, (H + 3) / 4, PP_BANDS));
}

void gauss_filter(pool_t *pool, const uint8_t *src, uint8_t *dst, int rows, int cols) {
    plane_job j{src, dst, cols, rows, false};
    pool_run_bands(pool, blur_band, &j, pool_split_fixed(rows, ((rows + 3) / 4 + 1) & ~1, PP_BANDS));
}

void imdilate(pool_t *pool, const uint8_t *src, uint8_t *dst, int H, int W) {
    plane_job j{src, dst, W, H, false};
    pool_run_bands(pool, dilate_band, &j, pool_split_fixed(H, (H + 3) / 4, PP_BANDS));
}

void ResizeBilinearFloat(pool_t *pool, const uint8_t *src, uint8_t *dst, int sw, int sh, int dw, int dh,
                         bool round_nearest) {
    resize_job j{src, dst, sw, sh, dw, dh, float(dw) / float(sw), float(dh) / float(sh), round_nearest};
    pool_run_bands(pool, resize_band, &j, pool_split_even(dh, PP_BANDS));
}
