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

}  // namespace residualpatchrows
