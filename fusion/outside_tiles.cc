#include "fusion/outside_tiles.h"

#include "platform/pixel.h"

namespace {

enum {
    LUMA_SIDE = 64,    // S
    CHROMA_SIDE = 33,  // S / 2 and the half-sample's extra row and column
    SLOTS = MERGE_MAX_FRAMES - 1,
    OVERREAD = 64,  // slack after the last tile for vector loads
};

// Slots of side `side` laid side by side along rows of `stride` bytes.
struct slot_grid {
    int per_row, rows;
};
slot_grid grid_of(int stride, int side, int slots) {
    const int per = stride / side > 0 ? stride / side : 1;
    return {per, (slots + per - 1) / per};
}
uint8_t *slot_at(uint8_t *base, int stride, int side, int slot) {
    const slot_grid g = grid_of(stride, side, 1);
    return base + size_t(slot / g.per_row) * size_t(side) * size_t(stride) + size_t(slot % g.per_row) * size_t(side);
}

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int floor_half(int v) { return (v - (v < 0 ? 1 : 0)) / 2; }

// A plane of stride x rows bytes whose inner w x h picture starts at (pad_y,
// pad_x) and whose border mirrors it.
struct bordered_plane {
    const uint8_t *data;
    int stride, rows, pad_y, pad_x, w, h;
};

// Stored samples inside the plane; outside it, the inner picture's mirror
// (which is also what its stored border holds).
inline int plane_index(int i, int stored, int pad, int inner) {
    if (i >= 0 && i < stored) return i;
    return pad + clampi(mirror_index(i - pad, inner), 0, inner - 1);
}

void copy_mirrored(const bordered_plane &s, int y0, int x0, int side, uint8_t *dst, int dst_stride) {
    for (int u = 0; u < side; ++u) {
        const uint8_t *row = s.data + size_t(plane_index(y0 + u, s.rows, s.pad_y, s.h)) * size_t(s.stride);
        uint8_t *out = dst + size_t(u) * size_t(dst_stride);
        for (int v = 0; v < side; ++v) out[v] = row[plane_index(x0 + v, s.stride, s.pad_x, s.w)];
    }
}

}  // namespace

size_t outside_tiles_band_bytes(int pw) {
    const int cs = pw / 2;
    const slot_grid luma = grid_of(pw, LUMA_SIDE, SLOTS);
    const slot_grid chroma = grid_of(cs, CHROMA_SIDE, 3 * SLOTS);
    return size_t(luma.rows) * LUMA_SIDE * size_t(pw) + size_t(chroma.rows) * CHROMA_SIDE * size_t(cs) + OVERREAD;
}

outside_candidate outside_tiles_fill(const merge_params *p, const uint8_t *half_plane, uint8_t *scratch, int k, int yk,
                                     int xk) {
    const int pw = p->pw, ph = p->ph, cs = pw / 2, b = p->border;
    const int W = p->width, H = p->height;
    const size_t A = size_t(pw) * size_t(ph);
    uint8_t *luma_base = scratch;
    uint8_t *chroma_base = scratch + size_t(grid_of(pw, LUMA_SIDE, SLOTS).rows) * LUMA_SIDE * size_t(pw);
    const int slot = k - 1;
    uint8_t *y = slot_at(luma_base, pw, LUMA_SIDE, slot);
    uint8_t *u = slot_at(chroma_base, cs, CHROMA_SIDE, 3 * slot);
    uint8_t *v = slot_at(chroma_base, cs, CHROMA_SIDE, 3 * slot + 1);
    uint8_t *half = slot_at(chroma_base, cs, CHROMA_SIDE, 3 * slot + 2);

    const uint8_t *fp = p->frame_planes[k];
    const int cy = floor_half(yk), cx = floor_half(xk);
    copy_mirrored({fp, pw, ph, b, b, W, H}, yk, xk, LUMA_SIDE, y, pw);
    copy_mirrored({fp + A, cs, ph / 2, b / 2, b / 2, W / 2, H / 2}, cy, cx, CHROMA_SIDE, u, cs);
    copy_mirrored({fp + A + A / 4, cs, ph / 2, b / 2, b / 2, W / 2, H / 2}, cy, cx, CHROMA_SIDE, v, cs);
    copy_mirrored({half_plane, p->small_stride, p->small_rows, p->small_pad_y, p->small_pad_x, p->small_w, p->small_h},
                  cy, cx, CHROMA_SIDE, half, cs);
    return {y, u, v, half};
}
