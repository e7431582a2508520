// Tile windows, their quarter sums and the per-band window-sum planes.
#pragma once

#include <cstdint>

struct hanwin_desc;

// w[k] = (int)(64 * expf(-(k - s/2)^2 / P)), P = (s / 64)^2 * 768, k < s.
void window_profile(int s, int32_t *w);
// window[y * s + x] = w[y] * w[x] (Q12 at the centre).
void window_outer(int s, uint16_t *window);
// The seven quarter sums of an s x s window: TL+TR, BL+BR, TL+BL, TR+BR and
// all four (s/2 x s/2 each), then the first two stacked (s x s/2) and the
// third and fourth side by side (s/2 x s).
void window_quarters(int s, const uint16_t *window, uint16_t *const quarter[7]);

// Tile rows whose windows band i sums (and blends): [*first, *end).
void hanwin_band_tile_rows(int tile_rows, int band, int *first, int *end);

// Window sums of band i: clears its luma and chroma planes, then adds the
// window of every tile of the band's tile rows (with their one-row margins).
void hanwin_band_sums(const hanwin_desc *hw, int band);
