// C forms of the round-to-nearest post-processing rows.
#include "post/post_dsp.h"
#include "post/post_pixels_nearest.h"

namespace {

using namespace postpx;

void downscale_row_nearest_c(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *dst,
                             int w) {
    for (int u = 0; u < (w + 1) / 2; ++u) dst[u] = downscale_nearest(r0, r1, r2, r3, u, w);
}

void ghost_row_nearest_c(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                         const float *table, uint8_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = ghost_nearest(up, cur, down, mask, table, x, w);
}

void sharpen_row_nearest_c(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w,
                           int amount) {
    for (int x = 0; x < w; ++x) dst[x] = sharpen_nearest(up, cur, down, x, w, amount);
}

void expand_h_x8_c(const int16_t *c, int16_t *dst, int wout) {
    for (int o = 0; o < wout; ++o) dst[o] = expand_h_x8_at(c, o);
}

void expand_v_even_x8_c(const int16_t *a, const int16_t *b, const int16_t *c, int16_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = expand_even_x8(a[x], b[x], c[x]);
}

void expand_v_odd_x8_c(const int16_t *b, const int16_t *c, int16_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = expand_odd_x8(b[x], c[x]);
}

void sub_row_x64_c(const int16_t *g, int16_t *lap, int w) {
    for (int x = 0; x < w; ++x) lap[x] = laplacian_x64(g[x], lap[x]);
}

void add_clamp_row_x64_c(const int16_t *lap, int16_t *g, int w) {
    for (int x = 0; x < w; ++x) g[x] = rebuilt_x64(lap[x], g[x]);
}

}  // namespace

void post_nearest_dsp_init_c(post_dsp *d) {
    d->expand_h_x8 = expand_h_x8_c;
    d->expand_v_even_x8 = expand_v_even_x8_c;
    d->expand_v_odd_x8 = expand_v_odd_x8_c;
    d->sub_row_x64 = sub_row_x64_c;
    d->add_clamp_row_x64 = add_clamp_row_x64_c;
    d->downscale_row_nearest = downscale_row_nearest_c;
    d->ghost_row_nearest = ghost_row_nearest_c;
    d->sharpen_row_nearest = sharpen_row_nearest_c;
}
