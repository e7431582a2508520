// The C form of the residual patch step's run kernel (post/residual_patch_kernels.h).
// The loops take restrict pointers so the compiler vectorises them without
// changing any single-precision step; the C table uses them, and each SIMD set
// compiles them again at its own width (post/residual_patch_kernels_neon.cc:
// 8 lanes and gathered table look-ups in the AVX2 copy).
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
                float u = float(d2) * scale[x];
                u = u < float(RESIDUAL_PATCH_WEIGHTS) ? u : float(RESIDUAL_PATCH_WEIGHTS);
                index[x] = int32_t(u);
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
            float u = float(d2[dy + R][i]) * scale;
            u = u < float(RESIDUAL_PATCH_WEIGHTS) ? u : float(RESIDUAL_PATCH_WEIGHTS);
            const int32_t w = t.weight[int32_t(u)];
            ws += w;
            vs += w * int32_t(cand[i]);
        }
    }
    *weight_sum = ws;
    *value_sum = vs;
}

}  // namespace residualpatchrows
