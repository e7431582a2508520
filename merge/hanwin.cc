/*
 * Builds the bell-shaped blending windows for luma and half-size chroma tiles, their folded sums,
 * and per-band planes holding the total window weight that lands on each sample. The windows come
 * first, since every band then adds them up tile by tile; bands share the windows read-only and
 * write only their own planes.
 */
#include <cmath>
#include <cstring>

#include "api/handle.h"
#include "merge/hanwin.h"
#include "merge/hanwin_tables.h"
#include "merge/merge.h"
#include "merge/merge_ctx.h"
#include "pool/pool_bands.h"

void window_profile(int s, int32_t *w) {
    const float ratio = float(s) / 64.0f;
    const float P = ratio * ratio * 768.0f;
    for (int k = 0; k < s; ++k) {
        // The peak of 64 sits at k = s / 2, so the profile is not symmetric: for s = 64 the first
        // entry is 16 and the last 18. P scales with s squared, so s = 32 also starts at 16.
        const int32_t d = k - s / 2;
        const float e = std::exp(-float(d * d) / P);  // expf
        w[k] = int32_t(64.0f * e);
    }
}

void window_outer(int s, uint16_t *window) {
    // Limits s to 64; products peak at 64 * 64 = 4096.
    int32_t w[64];
    window_profile(s, w);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) window[y * s + x] = uint16_t(w[y] * w[x]);
}

// Folds the window's halves onto each other: 0 to 4 are h x h, 5 keeps all s rows at stride h, 6
// keeps all s columns at stride s. Four weights total at most 16384, which fits 16 bits.
void window_quarters(int s, const uint16_t *window, uint16_t *const quarter[7]) {
    const int h = s / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < h; ++x) {
            const int tl = window[y * s + x], tr = window[y * s + x + h];
            const int bl = window[(y + h) * s + x], br = window[(y + h) * s + x + h];
            const int i = y * h + x;
            quarter[0][i] = uint16_t(tl + tr);
            quarter[1][i] = uint16_t(bl + br);
            quarter[2][i] = uint16_t(tl + bl);
            quarter[3][i] = uint16_t(tr + br);
            quarter[4][i] = uint16_t(tl + tr + bl + br);
            quarter[5][i] = uint16_t(tl + tr);
            quarter[5][(y + h) * h + x] = uint16_t(bl + br);
            quarter[6][y * s + x] = uint16_t(tl + bl);
            quarter[6][y * s + x + h] = uint16_t(tr + br);
        }
    }
}

void hanwin_band_tile_rows(int tile_rows, int band, int *first, int *end) {
    const int chunk = (tile_rows + 3) / 4;
    // One extra tile row on each side, because neighbours' windows overlap the band: 10 tile rows
    // give 0..4, 2..7, 5..10 and 8..10, ends exclusive. A band past the last row gets an empty
    // range.
    const int lo = band * chunk - 1;
    const int hi = (band + 1) * chunk + 1;
    *first = lo > 0 ? lo : 0;
    *end = hi < tile_rows ? hi : tile_rows;
}

namespace {

// Extent 100, count 4 and t 32 give 0, 32, 64, 68.
int tile_origin(int index, int count, int extent, int t) { return index < count - 1 ? index * t : extent - t; }

// Adds the k x k window at plane row oy (relative to the plane), column ox;
// rows outside [0, rows) are not part of the plane and are skipped.
void add_window(uint16_t *plane, int stride, int rows, const uint16_t *window, int k, int oy, int ox) {
    for (int y = 0; y < k; ++y) {
        const int py = oy + y;
        if (py < 0 || py >= rows) continue;
        uint16_t *dst = plane + size_t(py) * stride + ox;
        const uint16_t *src = window + y * k;
        // Columns are not clipped, so ox + k must stay within the stride.
        for (int x = 0; x < k; ++x) dst[x] = uint16_t(dst[x] + src[x]);
    }
}

void hanwin_band(void *ctx, int band, int, int) { hanwin_band_sums(static_cast<const hanwin_desc *>(ctx), band); }

}  // namespace

void hanwin_band_sums(const hanwin_desc *hw, int band) {
    const int t = hw->tile_size, K = hw->window_size, Kc = K / 2;
    const int W = hw->width, H = hw->height, pw = hw->padded_width;
    const int rows_total = hw->tile_rows, cols = hw->tile_cols;
    const int c4 = (rows_total + 3) / 4;
    // Up to c4 + 2 tile rows, the last reaching two steps down when the window spans two.
    const int y_rows = t * (c4 + 3);
    const int c_rows = t * ((rows_total + 3) / 8 + 2) + t / 2;
    uint16_t *den_y = hw->den_y[band];
    uint16_t *den_c = hw->den_c[band];
    // Cleared first because add_window accumulates.
    std::memset(den_y, 0, size_t(y_rows) * pw * sizeof(uint16_t));
    std::memset(den_c, 0, size_t(c_rows) * (pw / 2) * sizeof(uint16_t));

    int first, end;
    hanwin_band_tile_rows(rows_total, band, &first, &end);
    // Plane row 0 is the nominal origin of the band's first blended tile row;
    // the shifted last tile row can start above it (its rows there are not
    // part of this band's plane).
    const int y_b = t * first;
    for (int r = first; r < end; ++r) {
        const int y0 = tile_origin(r, rows_total, H, t);
        for (int c = 0; c < cols; ++c) {
            const int x0 = tile_origin(c, cols, W, t);
            add_window(den_y, pw, y_rows, hw->luma_window, K, y0 - y_b, x0);
            add_window(den_c, pw / 2, c_rows, hw->chroma_window, Kc, y0 / 2 - y_b / 2, x0 / 2);
        }
    }
}

void calcHanwinBufContent(mfnr_handle *h, hanwin_desc *hw) {
    const int K = hw->window_size;
    window_outer(K, hw->luma_window);
    window_quarters(K, hw->luma_window, hw->luma_quarter);
    window_outer(K / 2, hw->chroma_window);
    window_quarters(K / 2, hw->chroma_window, hw->chroma_quarter);

    // Each band clears and fills its own window sums.
    pool_run_bands(h ? h->pool : nullptr, hanwin_band, hw, pool_split_items(MERGE_BANDS));
}
