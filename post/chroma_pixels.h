// The guided chroma denoise of one V/U pair: the rule, shared by the C row and
// the NEON row's tail columns.
#pragma once

#include <cstdint>

#include "post/chroma_denoise.h"

// Output column x of the padded rows guide[0..2R], chroma[0..2R] into out[0..1].
static inline void chroma_denoise_pair(const uint8_t *const *guide, const uint8_t *const *chroma, int x,
                                       const chroma_denoise_tables *t, uint8_t *out) {
    const int R = CHROMA_DENOISE_RADIUS;
    const int gc = guide[R][x + R];
    const int vc = chroma[R][2 * (x + R)];
    const int uc = chroma[R][2 * (x + R) + 1];
    uint32_t sum_w = 0, sum_v = 0, sum_u = 0;
    for (int dy = 0; dy < CHROMA_DENOISE_TAPS; ++dy) {
        const uint8_t *g = guide[dy] + x;
        const uint8_t *c = chroma[dy] + 2 * x;
        for (int dx = 0; dx < CHROMA_DENOISE_TAPS; ++dx) {
            const int v = c[2 * dx], u = c[2 * dx + 1];
            const int dg = g[dx] > gc ? g[dx] - gc : gc - g[dx];
            int dc = (v > vc ? v - vc : vc - v) + (u > uc ? u - uc : uc - u);
            if (dc > 255) dc = 255;
            int gi = dg >> t->luma_shift, ci = dc >> t->chroma_shift;
            if (gi > CHROMA_WEIGHT_ENTRIES - 1) gi = CHROMA_WEIGHT_ENTRIES - 1;
            if (ci > CHROMA_WEIGHT_ENTRIES - 1) ci = CHROMA_WEIGHT_ENTRIES - 1;
            const uint32_t range = (uint32_t(t->luma_weight[gi]) * t->chroma_weight[ci] + 128) >> 8;
            const uint32_t w = t->spatial[dy][dx] * range;
            sum_w += w;
            sum_v += w * uint32_t(v);
            sum_u += w * uint32_t(u);
        }
    }
    // The centre weighs 8 * 254, so sum_w is never 0.
    out[0] = uint8_t((sum_v + sum_w / 2) / sum_w);
    out[1] = uint8_t((sum_u + sum_w / 2) / sum_w);
}
