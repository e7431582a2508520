#include "fusion/subpixel_tiles.h"

#include <cstring>

#include "fusion/tile_slots.h"

namespace {

enum {
    LUMA_SIDE = 64,
    HALF_SIDE = 32,
    SLOTS = MERGE_MAX_FRAMES - 1,
    OVERREAD = 64,  // slack after the last tile for vector loads
    MAX_SIDE = 64,
    TAPS = SUBPIXEL_TAPS,
    BEFORE = SUBPIXEL_TAPS_BEFORE,
    SHIFT = 6,  // one pass of 1/64
    // Added before the first pass's shift: its rounding half plus a multiple
    // of 64 that keeps every sum positive (the negative taps of a row add up
    // to at most 17 / 64, the positive ones to 81 / 64 of 255).
    ROW_BIAS = (1 << (SHIFT - 1)) + (128 << SHIFT),
};

inline int floor_div8(int v) { return (v - (v < 0 ? 7 : 0)) / 8; }

}  // namespace

void subpixel_resample_plain(const uint8_t *src, int stride, int y8, int x8, int side, uint8_t *dst,
                             int dst_stride) {
    const int by = floor_div8(y8), bx = floor_div8(x8);
    const int16_t *wy = subpixel_taps[y8 - 8 * by], *wx = subpixel_taps[x8 - 8 * bx];
    // Rows by - BEFORE .. by + side + TAPS - BEFORE - 2 filtered along x and
    // rounded to whole levels (-68 .. 323), then down the columns. Every sum
    // stays within 16 bits, so the compiler's vectors take 8 or 16 lanes.
    int16_t rows[(MAX_SIDE + TAPS - 1) * MAX_SIDE];
    for (int r = 0; r < side + TAPS - 1; ++r) {
        const uint8_t *s = src + std::ptrdiff_t(by - BEFORE + r) * stride + (bx - BEFORE);
        int16_t *out = rows + r * side;
        for (int x = 0; x < side; ++x) {
            int16_t v = ROW_BIAS;
            for (int t = 0; t < TAPS; ++t) v = int16_t(v + int16_t(wx[t] * int16_t(s[x + t])));
            out[x] = int16_t((v >> SHIFT) - 128);
        }
    }
    const int16_t half = 1 << (SHIFT - 1), top = (255 << SHIFT) + half;
    for (int y = 0; y < side; ++y) {
        const int16_t *r0 = rows + y * side;
        uint8_t *out = dst + std::ptrdiff_t(y) * dst_stride;
        for (int x = 0; x < side; ++x) {
            int16_t v = half;
            for (int t = 0; t < TAPS; ++t) v = int16_t(v + int16_t(wy[t] * r0[x + t * side]));
            // Clamped before the shift, so that no negative value is shifted.
            v = v < 0 ? 0 : (v > top ? top : v);
            out[x] = uint8_t(v >> SHIFT);
        }
    }
}

namespace {

// The passes of the plain form, one row each; a pass at fraction 0 is the
// identity (the row pass, whose bias is 128 whole levels plus the rounding
// half) or a clamp to 0 .. 255 (the column pass), and is left out.

// One row of side samples filtered along x with taps w, rounded to whole
// levels (-68 .. 323).
inline void row_pass(const int16_t *w, const uint8_t *s, int side, int16_t *out) {
    for (int x = 0; x < side; ++x) {
        int16_t v = ROW_BIAS;
        for (int t = 0; t < TAPS; ++t) v = int16_t(v + int16_t(w[t] * int16_t(s[x + t])));
        out[x] = int16_t((v >> SHIFT) - 128);
    }
}

// One output row filtered down the columns with taps w from TAPS rows
// col_stride apart (16-bit levels, or the samples themselves where the row
// pass is left out), clamped to 0 .. 255.
template <typename In>
inline void column_pass(const int16_t *w, const In *r0, std::ptrdiff_t col_stride, int side, uint8_t *out) {
    const int16_t half = 1 << (SHIFT - 1), top = (255 << SHIFT) + half;
    for (int x = 0; x < side; ++x) {
        int16_t v = half;
        for (int t = 0; t < TAPS; ++t) v = int16_t(v + int16_t(w[t] * int16_t(r0[x + t * col_stride])));
        v = v < 0 ? 0 : (v > top ? top : v);
        out[x] = uint8_t(v >> SHIFT);
    }
}

}  // namespace

void subpixel_resample(const uint8_t *src, int stride, int y8, int x8, int side, uint8_t *dst, int dst_stride) {
    const int by = floor_div8(y8), bx = floor_div8(x8);
    const int fy = y8 - 8 * by, fx = x8 - 8 * bx;
    const int16_t *wy = subpixel_taps[fy], *wx = subpixel_taps[fx];
    // The filter's first row and column: BEFORE before the whole part.
    const uint8_t *s = src + std::ptrdiff_t(by - BEFORE) * stride + (bx - BEFORE);
    const std::ptrdiff_t ss = stride;
    if (fy != 0 && fx != 0) {
        int16_t rows[(MAX_SIDE + TAPS - 1) * MAX_SIDE];
        for (int r = 0; r < side + TAPS - 1; ++r) row_pass(wx, s + r * ss, side, rows + r * side);
        for (int y = 0; y < side; ++y) column_pass(wy, rows + y * side, side, side, dst + std::ptrdiff_t(y) * dst_stride);
    } else if (fx != 0) {
        // Whole rows: the row pass's levels clamped.
        int16_t row[MAX_SIDE];
        for (int y = 0; y < side; ++y) {
            row_pass(wx, s + (y + BEFORE) * ss, side, row);
            uint8_t *out = dst + std::ptrdiff_t(y) * dst_stride;
            for (int x = 0; x < side; ++x) out[x] = uint8_t(row[x] < 0 ? 0 : (row[x] > 255 ? 255 : row[x]));
        }
    } else if (fy != 0) {
        // Whole columns: the column pass over the samples.
        for (int y = 0; y < side; ++y) column_pass(wy, s + y * ss + BEFORE, ss, side, dst + std::ptrdiff_t(y) * dst_stride);
    } else {
        // Whole samples both ways: a copy.
        for (int y = 0; y < side; ++y)
            std::memcpy(dst + std::ptrdiff_t(y) * dst_stride, s + (y + BEFORE) * ss + BEFORE, size_t(side));
    }
}

size_t subpixel_tiles_band_bytes(int pw) {
    const int cs = pw / 2;
    return tile_slot_bytes(pw, LUMA_SIDE, SLOTS) + 3 * tile_slot_bytes(cs, HALF_SIDE, SLOTS) + OVERREAD;
}

namespace {

// Whether side samples from floor(p8 / 8) on, with the filter's reach, lie in [0, n).
inline bool span_fits(int p8, int side, int n) {
    const int b = floor_div8(p8);
    return b - BEFORE >= 0 && b + side + (TAPS - BEFORE - 1) <= n;
}

}  // namespace

bool subpixel_tile_fits(const merge_params *p, int yk, int xk, int qy, int qx) {
    const int pw = p->pw, ph = p->ph;
    return span_fits(8 * yk + 2 * qy, LUMA_SIDE, ph) && span_fits(8 * xk + 2 * qx, LUMA_SIDE, pw) &&
           span_fits(4 * yk + qy, HALF_SIDE, ph / 2) && span_fits(4 * xk + qx, HALF_SIDE, pw / 2);
}

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// side x side samples of a rows x cols plane from (y0, x0) into dst (row
// stride side), coordinates outside the plane clamped into it.
void clamped_window(const uint8_t *plane, int stride, int rows, int cols, int y0, int x0, int side, uint8_t *dst) {
    for (int y = 0; y < side; ++y) {
        const uint8_t *row = plane + std::ptrdiff_t(clampi(y0 + y, 0, rows - 1)) * stride;
        for (int x = 0; x < side; ++x) dst[y * side + x] = row[clampi(x0 + x, 0, cols - 1)];
    }
}

enum {
    REACH = 3,  // samples the filter reads before a tile, with the offset's whole part
    LUMA_WINDOW = LUMA_SIDE + 2 * REACH,
    HALF_WINDOW = HALF_SIDE + 2 * REACH,
};

}  // namespace

const uint8_t *subpixel_luma_window(const merge_params *p, int k, int yk, int xk, uint8_t *local, int *stride) {
    const int pw = p->pw, ph = p->ph;
    if (yk >= 1 && yk + LUMA_SIDE + 1 <= ph && xk >= 1 && xk + LUMA_SIDE + 1 <= pw) {
        *stride = pw;
        return p->frame_planes[k] + (std::ptrdiff_t(yk) * pw + xk);
    }
    const int side = LUMA_SIDE + 2;
    clamped_window(p->frame_planes[k], pw, ph, pw, yk - 1, xk - 1, side, local);
    *stride = side;
    return local + side + 1;
}

subpixel_candidate subpixel_tiles_fill(const merge_params *p, const uint8_t *const half_planes[], uint8_t *scratch,
                                       int k, int yk, int xk, int qy, int qx) {
    const int pw = p->pw, ph = p->ph, cs = pw / 2;
    const size_t A = size_t(pw) * size_t(ph);
    const size_t luma_bytes = tile_slot_bytes(pw, LUMA_SIDE, SLOTS), half_bytes = tile_slot_bytes(cs, HALF_SIDE, SLOTS);
    const int slot = k - 1;
    uint8_t *y = tile_slot_at(scratch, pw, LUMA_SIDE, slot);
    uint8_t *half = tile_slot_at(scratch + luma_bytes, cs, HALF_SIDE, slot);
    uint8_t *u = tile_slot_at(scratch + luma_bytes + half_bytes, cs, HALF_SIDE, slot);
    uint8_t *v = tile_slot_at(scratch + luma_bytes + 2 * half_bytes, cs, HALF_SIDE, slot);
    // Luma in eighths of a sample; the half-resolution planes in eighths of
    // theirs, where the luma origin counts half a sample per pixel.
    const int ly8 = 8 * yk + 2 * qy, lx8 = 8 * xk + 2 * qx;
    const int cy8 = 4 * yk + qy, cx8 = 4 * xk + qx;
    const uint8_t *U = p->chroma_planes[k];
    if (subpixel_tile_fits(p, yk, xk, qy, qx)) {
        subpixel_resample(p->frame_planes[k], pw, ly8, lx8, LUMA_SIDE, y, pw);
        subpixel_resample(half_planes[k], cs, cy8, cx8, HALF_SIDE, half, cs);
        subpixel_resample(U, cs, cy8, cx8, HALF_SIDE, u, cs);
        subpixel_resample(U + A / 4, cs, cy8, cx8, HALF_SIDE, v, cs);
        return {y, half, u, v};
    }
    // Near the planes' edges: windows REACH samples around each tile, read
    // with clamped coordinates, and the same filter positions within them.
    uint8_t luma_window[LUMA_WINDOW * LUMA_WINDOW], chroma_window[HALF_WINDOW * HALF_WINDOW];
    clamped_window(p->frame_planes[k], pw, ph, pw, yk - REACH, xk - REACH, LUMA_WINDOW, luma_window);
    subpixel_resample(luma_window, LUMA_WINDOW, ly8 - 8 * (yk - REACH), lx8 - 8 * (xk - REACH), LUMA_SIDE, y, pw);
    const int cy0 = floor_div8(4 * yk) - REACH, cx0 = floor_div8(4 * xk) - REACH;
    const uint8_t *planes[3] = {half_planes[k], U, U + A / 4};
    uint8_t *tiles[3] = {half, u, v};
    for (int i = 0; i < 3; ++i) {
        clamped_window(planes[i], cs, ph / 2, cs, cy0, cx0, HALF_WINDOW, chroma_window);
        subpixel_resample(chroma_window, HALF_WINDOW, cy8 - 8 * cy0, cx8 - 8 * cx0, HALF_SIDE, tiles[i], cs);
    }
    return {y, half, u, v};
}
