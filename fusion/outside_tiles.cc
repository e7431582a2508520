#include "fusion/outside_tiles.h"

#include <cstring>

#include "fusion/tile_slots.h"

namespace {

enum {
    LUMA_SIDE = 64,  // S
    HALF_SIDE = 32,  // S / 2
    SLOTS = MERGE_MAX_FRAMES - 1,
    OVERREAD = 64,  // slack after the last tile for vector loads
};

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int floor_half(int v) { return (v - (v < 0 ? 1 : 0)) / 2; }

// A frame's plane and the reference's of the same geometry: stride x rows
// bytes, the inner w x h picture at (pad_y, pad_x).
struct plane_pair {
    const uint8_t *frame, *ref;
    int stride, rows, pad_y, pad_x, w, h;
};

// side x side samples of the frame's tile at (fy, fx), those outside its
// picture from the reference's tile at (ry, rx).
void copy_tile(const plane_pair &s, int fy, int fx, int ry, int rx, int side, uint8_t *dst, int dst_stride) {
    // Columns [a, b) of the tile lie inside the frame's picture.
    const int a = clampi(s.pad_x - fx, 0, side), b = clampi(s.pad_x + s.w - fx, a, side);
    for (int u = 0; u < side; ++u) {
        const int y = fy + u;
        const bool row_inside = y >= s.pad_y && y < s.pad_y + s.h;
        const uint8_t *rrow = s.ref + size_t(clampi(ry + u, 0, s.rows - 1)) * size_t(s.stride);
        uint8_t *out = dst + size_t(u) * size_t(dst_stride);
        const int ra = row_inside ? a : side, rb = row_inside ? b : side;
        for (int v = 0; v < ra; ++v) out[v] = rrow[clampi(rx + v, 0, s.stride - 1)];
        if (rb > ra) std::memcpy(out + ra, s.frame + size_t(y) * size_t(s.stride) + size_t(fx + ra), size_t(rb - ra));
        for (int v = rb; v < side; ++v) out[v] = rrow[clampi(rx + v, 0, s.stride - 1)];
    }
}

}  // namespace

size_t outside_tiles_band_bytes(int pw) {
    const int cs = pw / 2;
    return tile_slot_bytes(pw, LUMA_SIDE, SLOTS) + tile_slot_bytes(cs, HALF_SIDE, SLOTS) + OVERREAD;
}

outside_candidate outside_tiles_fill(const merge_params *p, const uint8_t *const half_planes[], uint8_t *scratch,
                                     int k, int y0, int x0, int yk, int xk) {
    const int pw = p->pw, ph = p->ph, cs = pw / 2, b = p->border;
    const int W = p->width, H = p->height;
    uint8_t *luma_base = scratch;
    uint8_t *half_base = scratch + tile_slot_bytes(pw, LUMA_SIDE, SLOTS);
    const int slot = k - 1;
    uint8_t *y = tile_slot_at(luma_base, pw, LUMA_SIDE, slot);
    uint8_t *half = tile_slot_at(half_base, cs, HALF_SIDE, slot);
    copy_tile({p->frame_planes[k], p->frame_planes[0], pw, ph, b, b, W, H}, yk, xk, y0, x0, LUMA_SIDE, y, pw);
    copy_tile({half_planes[k], half_planes[0], p->small_stride, p->small_rows, p->small_pad_y, p->small_pad_x,
               p->small_w, p->small_h},
              floor_half(yk), floor_half(xk), y0 / 2, x0 / 2, HALF_SIDE, half, cs);
    return {y, half};
}
