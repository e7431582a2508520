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

void ResizeBilinearFloat(const uint8_t *src, uint8_t *dst, int sw, int sh, int dw, int dh, bool round_nearest) {
    const float rx = float(dw) / float(sw);
    const float ry = float(dh) / float(sh);
    for (int i = 0; i < dh; ++i) {
        const float sy = float((double(i) + 0.5) / double(ry) - 0.5);
        int y0 = sat_f2i32(sy);
        if (y0 > sh - 2) y0 = sh - 2;
        if (y0 < 0) y0 = 0;
        const int y1 = y0 + 1 < sh ? y0 + 1 : sh - 1;
        const float c = sy - float(y0), d = float(y1) - sy;
        const uint8_t *s0 = src + size_t(y0) * size_t(sw);
        const uint8_t *s1 = src + size_t(y1) * size_t(sw);
        for (int jx = 0; jx < dw; ++jx) {
            const float sx = float((double(jx) + 0.5) / double(rx) - 0.5);
            int x0 = sat_f2i32(sx);
            if (x0 > sw - 2) x0 = sw - 2;
            if (x0 < 0) x0 = 0;
            const int x1 = x0 + 1 < sw ? x0 + 1 : sw - 1;
            const float a = sx - float(x0), b = float(x1) - sx;
            float v = d * (b * float(s0[x0]));
            v = v + d * (a * float(s0[x1]));
            v = v + c * (b * float(s1[x0]));
            v = v + c * (a * float(s1[x1]));
            int den = (x1 - x0) * (y1 - y0);
            if (den == 0) den = 1;  // a one-sample side: the sum is already the value
            v = v / float(den);
            // Halving samples at (2j + 0.5): quarters, whose exact halves round
            // to even so that they do not lift the mean.
            if (round_nearest) v = std::nearbyint(v);
            dst[size_t(i) * size_t(dw) + size_t(jx)] = clamp_u8(sat_f2i32(v));
        }
    }
}
