// The C forms of the residual patch step's kernels (post/residual_patch_kernels.h):
// runs, single pixels and tiles. The loops take restrict pointers so the
// compiler vectorises them without changing any single-precision step; the C
// table uses them, and the baseline and NEON sets compile them again at their
// own width (post/residual_patch_kernels_neon.cc; the AVX2 copy has its own
// forms, post/residual_patch_avx2.h).
// Static: a shared inline copy could reach the baseline code from the AVX2 one.
#pragma once

#include <cstdint>
#include <cstring>

#include "post/residual_patch.h"
#include "post/residual_patch_kernels.h"

namespace residualpatchrows {

static inline void run(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], const uint8_t *out, int x0, int x1,
                       const residual_patch_tables &t, const residual_patch_run_rows &r) {
    constexpr int REACH = RESIDUAL_PATCH_REACH;
    // The noise follows the brightness of the pixel as the filter left it:
    // the noisy centre's own would widen the weights where noise brightened
    // it and narrow them where it darkened it, which moves a flat area's mean.
    for (int x = x0; x <= x1; ++x) {
        r.weights[x] = 0;
        r.values[x] = 0;
        r.scale[x] = t.scale[out[x] >> 4];
    }
    // A local copy of the weights: the compiler then knows the stores below
    // cannot reach it, and gathers from it.
    int32_t table[RESIDUAL_PATCH_WEIGHTS + 1];
    std::memcpy(table, t.weight, sizeof table);
    const int P = RESIDUAL_PATCH_RADIUS, R = RESIDUAL_SEARCH_RADIUS;
    static_assert(RESIDUAL_PATCH_RADIUS == 1, "the column sums are written for 3 x 3 patches");
    const uint8_t *up = rows[REACH - 1], *mid = rows[REACH], *dn = rows[REACH + 1];
    for (int dy = -R; dy <= R; ++dy) {
        const uint8_t *cu = rows[REACH + dy - 1], *cm = rows[REACH + dy], *cd = rows[REACH + dy + 1];
        for (int dx = -R; dx <= R; ++dx) {
            // col[x + 1]: the squared differences of column x over the patch's rows.
            int32_t *__restrict col = r.col;
            for (int x = x0 - P; x <= x1 + P; ++x) {
                const int32_t a = int32_t(up[x]) - int32_t(cu[x + dx]);
                const int32_t b = int32_t(mid[x]) - int32_t(cm[x + dx]);
                const int32_t c = int32_t(dn[x]) - int32_t(cd[x + dx]);
                col[x + 1] = a * a + b * b + c * c;
            }
            int32_t *__restrict index = r.index;
            const float *__restrict scale = r.scale;
            for (int x = x0; x <= x1; ++x) {
                const int32_t d2 = col[x] + col[x + 1] + col[x + 2];
                index[x] = residual_patch_index(d2, scale[x]);
            }
            const uint8_t *candidate = cm + dx;
            int32_t *__restrict weights = r.weights, *__restrict values = r.values;
            for (int x = x0; x <= x1; ++x) {
                const int32_t w = table[index[x]];
                weights[x] += w;
                values[x] += w * int32_t(candidate[x]);
            }
        }
    }
}

// The sums of one column x alone (as run gives them for x0 = x1 = x), for
// pixels that change far from others: the 49 distances of a pixel at 8
// candidates a step (the 8th of each row repeats the 7th, so the reads stay
// inside the padded rows), then their weights.
static inline void pixel(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], int x, float scale,
                         const residual_patch_tables &t, int32_t *weight_sum, int32_t *value_sum) {
    constexpr int REACH = RESIDUAL_PATCH_REACH, R = RESIDUAL_SEARCH_RADIUS, SIDE = 2 * R + 1, LANES = SIDE + 1;
    static_assert(RESIDUAL_PATCH_RADIUS == 1, "the distances are written for 3 x 3 patches");
    int32_t d2[SIDE][LANES];
    for (int dy = -R; dy <= R; ++dy) {
        int32_t *__restrict d = d2[dy + R];
        for (int i = 0; i < LANES; ++i) d[i] = 0;
        for (int py = -1; py <= 1; ++py) {
            const uint8_t *own = rows[REACH + py] + x, *cand = rows[REACH + dy + py] + x - R;
            for (int px = -1; px <= 1; ++px)
                for (int i = 0; i < LANES; ++i) {
                    const int32_t e = int32_t(own[px]) - int32_t(cand[(i < SIDE ? i : SIDE - 1) + px]);
                    d[i] += e * e;
                }
        }
    }
    int32_t ws = 0, vs = 0;
    for (int dy = -R; dy <= R; ++dy) {
        const uint8_t *cand = rows[REACH + dy] + x - R;
        for (int i = 0; i < SIDE; ++i) {
            const int32_t w = t.weight[residual_patch_index(d2[dy + R][i], scale)];
            ws += w;
            vs += w * int32_t(cand[i]);
        }
    }
    *weight_sum = ws;
    *value_sum = vs;
}

// A tile's sums (residual_patch_tile): the centre's weight, then for every
// pixel p from R rows above the tile to its last row and from R columns left
// of it to R right of it, and each offset o of the half window after the
// centre (dy > 0, or dy = 0 and dx > 0), the distance between p's patch and
// q = p + o's, weighed at p's bin for p (candidate q) and at q's for q
// (candidate p). Sums of pixels outside the tile are left as they come.
static inline void tile(const residual_patch_tile &k, const residual_patch_tables &t) {
    constexpr int REACH = RESIDUAL_PATCH_REACH, R = RESIDUAL_SEARCH_RADIUS, PAD = RESIDUAL_PATCH_TILE_PAD;
    static_assert(RESIDUAL_PATCH_RADIUS == 1, "the column sums are written for 3 x 3 patches");
    static_assert(PAD >= 2 * R + 1, "the pairs of the tile's left and right neighbours read their patches");
    const int w = k.w, h = k.h, S = k.stride;
    for (int y = -R; y < h + R; ++y)
        for (int x = -PAD; x < w + PAD; ++x) {
            k.weights[y * S + x] = 0;
            k.values[y * S + x] = 0;
        }
    // The centre compares with itself: distance 0.
    for (int y = 0; y < h; ++y) {
        const uint8_t *mid = k.ref[y + REACH];
        for (int x = 0; x < w; ++x) {
            const int32_t wc = t.weight[residual_patch_index(0, k.scale[y * S + x])];
            k.weights[y * S + x] = wc;
            k.values[y * S + x] = wc * int32_t(mid[x]);
        }
    }
    int32_t *__restrict col = k.col + PAD;  // col[x]: column x's squared differences over the patch rows
    for (int py = -R; py < h; ++py) {
        const uint8_t *up = k.ref[py + REACH - 1], *mid = k.ref[py + REACH], *dn = k.ref[py + REACH + 1];
        for (int dy = 0; dy <= R; ++dy) {
            if (py + dy < 0) continue;  // both pixels above the tile
            const uint8_t *cu = k.ref[py + dy + REACH - 1], *cm = k.ref[py + dy + REACH],
                          *cd = k.ref[py + dy + REACH + 1];
            const float *sp = k.scale + py * S, *sq = k.scale + (py + dy) * S;
            int32_t *wp = k.weights + py * S, *vp = k.values + py * S;
            int32_t *wq = k.weights + (py + dy) * S, *vq = k.values + (py + dy) * S;
            for (int dx = dy == 0 ? 1 : -R; dx <= R; ++dx) {
                for (int x = -R - 1; x < w + R + 1; ++x) {
                    const int32_t a = int32_t(up[x]) - int32_t(cu[x + dx]);
                    const int32_t b = int32_t(mid[x]) - int32_t(cm[x + dx]);
                    const int32_t c = int32_t(dn[x]) - int32_t(cd[x + dx]);
                    col[x] = a * a + b * b + c * c;
                }
                for (int x = -R; x < w + R; ++x) {
                    const int32_t d2 = col[x - 1] + col[x] + col[x + 1];
                    const int32_t ip = residual_patch_index(d2, sp[x]), iq = residual_patch_index(d2, sq[x + dx]);
                    // Most pairs of textured or moving areas weigh nothing.
                    if (ip >= t.zero_from && iq >= t.zero_from) continue;
                    const int32_t w_p = t.weight[ip], w_q = t.weight[iq];
                    wp[x] += w_p;
                    vp[x] += w_p * int32_t(cm[x + dx]);
                    wq[x + dx] += w_q;
                    vq[x + dx] += w_q * int32_t(mid[x]);
                }
            }
        }
    }
}

}  // namespace residualpatchrows
