#include "post/ghost.h"

#include <cstring>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_dsp.h"
#include "post/post_pixels.h"
#include "post/post_types.h"

namespace {

inline long long align64(long long v) { return (v + 63) & ~63LL; }
inline uint8_t min3(uint8_t a, uint8_t b, uint8_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
inline uint8_t max3(uint8_t a, uint8_t b, uint8_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

struct ghost_job {
    const uint8_t *luma;
    uint8_t *out;
    int W, H, border;
    ghost_geom g;
    const uint8_t *const *sources;
    uint8_t *regions;
    const float *table;
    bool round_nearest;
};

void ghost_band(void *ctx, int k, int r0, int r1) {
    const ghost_job *j = static_cast<const ghost_job *>(ctx);
    const ghost_geom &g = j->g;
    const int wq = g.wq, hq = g.hq, sw = g.pw / 2;
    const uint8_t *src = j->sources[k];
    uint8_t *mask = j->regions + k * g.mask_band;
    uint8_t *eroded = mask;  // dead once dilated, then overwritten by the mask
    uint8_t *dilated = j->regions + g.Gm + k * g.dil_band;
    uint8_t *mean = j->regions + g.Gm + g.Gd + k * g.mean_band;

    for (int i = 0; i < hq; ++i) {
        const uint8_t *s0 = src + size_t(2 * i) * size_t(sw);
        const uint8_t *s1 = s0 + sw;
        for (int q = 0; q < wq; ++q) {
            const int v = (s0[2 * q] + s0[2 * q + 1] + s1[2 * q] + s1[2 * q + 1] + 2) >> 2;
            mean[size_t(i) * size_t(wq) + size_t(q)] = uint8_t(v > 255 ? 255 : v);
        }
    }
    // The outer ring of the eroded map is not computed; the dilation reads it
    // only for mask cells the smoothing never reads. Zero keeps those defined.
    std::memset(eroded, 0, size_t(wq));
    std::memset(eroded + size_t(hq - 1) * size_t(wq), 0, size_t(wq));
    // Both window filters are separable: the column extreme first, into a row
    // that is free at that point (the dilation row of the same index for the
    // erosion, the dead mean row for the dilation), then the row extreme from
    // it into the output row. Out of place, both passes are plain loops the
    // compiler turns into vector code.
    for (int i = 1; i + 1 < hq; ++i) {
        uint8_t *e = eroded + size_t(i) * size_t(wq);
        uint8_t *col = dilated + size_t(i) * size_t(wq);  // written by the dilation only after every erosion row
        const uint8_t *m = mean + size_t(i) * size_t(wq);
        for (int q = 0; q < wq; ++q) col[q] = min3(m[q - wq], m[q], m[q + wq]);
        for (int q = 1; q + 1 < wq; ++q) e[q] = min3(col[q - 1], col[q], col[q + 1]);
        e[0] = 0;
        e[wq - 1] = 0;
    }
    for (int i = 2; i + 2 < hq; ++i) {
        uint8_t *dl = dilated + size_t(i) * size_t(wq);
        uint8_t *col = mean + size_t(i) * size_t(wq);  // the mean map is dead once eroded
        const uint8_t *e = eroded + size_t(i) * size_t(wq);
        for (int q = 0; q < wq; ++q) col[q] = max3(max3(e[q - 2 * wq], e[q - wq], e[q]), e[q + wq], e[q + 2 * wq]);
        // Columns 0, 1, wq - 2 and wq - 1 keep the column maxima; the enlargement never reads them.
        dl[0] = col[0];
        dl[1] = col[1];
        for (int q = 2; q + 2 < wq; ++q) dl[q] = max3(max3(col[q - 2], col[q - 1], col[q]), col[q + 1], col[q + 2]);
        dl[wq - 2] = col[wq - 2];
        dl[wq - 1] = col[wq - 1];
    }
    // Bilinear enlargement; the row weights applied first give the same integers.
    const post_dsp *dsp = post_dsp_get();
    for (int i = 3; i + 3 < hq; ++i) {
        const uint8_t *d0 = dilated + size_t(i) * size_t(wq), *d1 = d0 + wq;
        for (int ry = 0; ry < 4; ++ry) {
            uint8_t *row = mask + size_t(4 * i + 2 + ry) * size_t(g.pw) + 2;
            dsp->ghost_enlarge_row(d0 + 3, d1 + 3, postpx::GHOST_SUBPIXEL_WEIGHTS[ry], row + 12, wq - 6);
        }
    }

    const int W = j->W, H = j->H;
    const int float_end = 8 * ((W - 2) / 8);
    for (int y = r0; y < r1; ++y) {
        const uint8_t *u = j->luma + size_t(mirror_index(y - 1, H)) * size_t(W);
        const uint8_t *c = j->luma + size_t(y) * size_t(W);
        const uint8_t *dn = j->luma + size_t(mirror_index(y + 1, H)) * size_t(W);
        const uint8_t *mrow = mask + size_t(j->border + y - k * g.R) * size_t(g.pw) + size_t(j->border);
        uint8_t *out = j->out + size_t(y) * size_t(W);
        if (j->round_nearest)
            dsp->ghost_row_nearest(u, c, dn, mrow, j->table, out, W);
        else
            dsp->ghost_row(u, c, dn, mrow, j->table, out, W, float_end);
    }
}

}  // namespace

ghost_geom ghost_geometry(int W, int H, int T_row_max, int border) {
    (void)H;
    ghost_geom g;
    g.R = 2 * border * ((T_row_max + 3) / 4);
    g.pw = W + 2 * border;
    g.wq = g.pw / 4;
    g.hq = (g.R / 2 + border) / 2;
    g.mask_band = (long long)(g.R + 2 * border) * g.pw;
    g.dil_band = (long long)(g.R / 2 + border) * (g.pw / 2);
    g.mean_band = align64((long long)g.hq * g.wq);
    g.Gm = 4 * g.mask_band;
    g.Gd = 4 * g.dil_band;
    g.Gmean = 4 * g.mean_band;
    g.total = g.Gm + g.Gd + g.Gmean;
    return g;
}

void ghost_denoise(pool_t *pool, const uint8_t *luma, uint8_t *ghost_out, int W, int H,
                   const uint8_t *const sources[4], int T_row_max, int border, uint8_t *regions, float ratio,
                   bool round_nearest) {
    float table[256];
    const float k = float(sat_f2i32(ratio * 64.0f));
    for (int i = 0; i < 256; ++i) {
        float c = 255.0f;
        if (i < 52) {
            c = float(i * 255) / 51.0f + 0.5f;
            if (c < 0.0f) c = 0.0f;
            if (c > 255.0f) c = 255.0f;
        }
        table[i] = c * k / 9.0f;
    }
    const ghost_geom geom = ghost_geometry(W, H, T_row_max, border);
    ghost_job job{luma, ghost_out, W, H, border, geom, sources, regions, table, round_nearest};
    // The merge's bands of R rows; one whose rows start below the picture has
    // nothing to smooth and is skipped.
    pool_run_bands(pool, ghost_band, &job, pool_split_fixed(H, job.g.R, PP_BANDS));
}
