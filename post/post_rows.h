// Row loops of the post-processing C forms whose truncating and
// round-to-nearest rules differ only in the single-pixel form: one loop each,
// the pixel rule its template argument.
#pragma once

#include <cstdint>

namespace postrows {

template <int16_t (*Px)(const int16_t *, int)>
void expand_h_row(const int16_t *c, int16_t *dst, int wout) {
    for (int o = 0; o < wout; ++o) dst[o] = Px(c, o);
}

template <int16_t (*Px)(int, int, int)>
void expand_v_even_row(const int16_t *a, const int16_t *b, const int16_t *c, int16_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = Px(a[x], b[x], c[x]);
}

template <int16_t (*Px)(int, int)>
void expand_v_odd_row(const int16_t *b, const int16_t *c, int16_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = Px(b[x], c[x]);
}

// lap[x] = Px(g[x], lap[x]): the Laplacian written over the expansion.
template <int16_t (*Px)(int16_t, int16_t)>
void sub_row(const int16_t *g, int16_t *lap, int w) {
    for (int x = 0; x < w; ++x) lap[x] = Px(g[x], lap[x]);
}

// g[x] = Px(lap[x], g[x]): the level rebuilt over the expansion.
template <int16_t (*Px)(int16_t, int16_t)>
void add_clamp_row(const int16_t *lap, int16_t *g, int w) {
    for (int x = 0; x < w; ++x) g[x] = Px(lap[x], g[x]);
}

}  // namespace postrows
