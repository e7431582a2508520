/*
 * Computes one row of the denoised chroma in plain C, each V/U pair being a weighted mean over a
 * square window of padded rows.
 */
#include "post/chroma_denoise_rows.h"

void chroma_denoise_row_c(const uint8_t *const *guide, const uint8_t *const *chroma, uint8_t *out, int cw,
                          const chroma_denoise_tables *t) {
    const int R = CHROMA_DENOISE_RADIUS;
    for (int x = 0; x < cw; ++x) {
        // Output column x sits at padded column x + R, so the window spans x .. x + 2R and needs
        // no border test.
        const int gc = guide[R][x + R];
        const int vc = chroma[R][2 * (x + R)];
        const int uc = chroma[R][2 * (x + R) + 1];
        // V and U share one weight per neighbour, hence a single sum_w divides both means.
        uint32_t sum_w = 0, sum_v = 0, sum_u = 0;
        for (int dy = 0; dy < CHROMA_DENOISE_TAPS; ++dy) {
            const uint8_t *g = guide[dy] + x;
            const uint8_t *c = chroma[dy] + 2 * x;
            for (int dx = 0; dx < CHROMA_DENOISE_TAPS; ++dx) {
                const int v = c[2 * dx], u = c[2 * dx + 1];
                const int dg = g[dx] > gc ? g[dx] - gc : gc - g[dx];
                const int dc = (v > vc ? v - vc : vc - v) + (u > uc ? u - uc : uc - u);
                // Both range weights are 0..256: their rounded product is too.
                const uint32_t range = (uint32_t(t->luma_weight[dg]) * t->chroma_weight[dc] + 128) >> 8;
                const uint32_t w = t->spatial[dy][dx] * range;
                sum_w += w;
                sum_v += w * uint32_t(v);
                sum_u += w * uint32_t(u);
            }
        }
        // The centre weighs 16 * 256, so sum_w is never 0; the means round to nearest.
        out[2 * x] = uint8_t((sum_v + sum_w / 2) / sum_w);
        // Adding half the divisor rounds halves up: sums of 1005 over 10 give 1010 / 10 = 101.
        out[2 * x + 1] = uint8_t((sum_u + sum_w / 2) / sum_w);
    }
}
