// Candidate-tile slots of a band scratch: tiles of one side laid side by side
// along rows of the padded planes' stride, so that the fusion kernels read a
// copied tile as they read one in its plane.
#pragma once

#include <cstddef>
#include <cstdint>

struct tile_slot_grid {
    int per_row, rows;
};

// How `slots` tiles of side `side` fill rows of `stride` bytes.
inline tile_slot_grid tile_slot_grid_of(int stride, int side, int slots) {
    const int per = stride / side > 0 ? stride / side : 1;
    return {per, (slots + per - 1) / per};
}

// Bytes of `slots` such tiles.
inline size_t tile_slot_bytes(int stride, int side, int slots) {
    return size_t(tile_slot_grid_of(stride, side, slots).rows) * size_t(side) * size_t(stride);
}

// First sample of slot `slot`.
inline uint8_t *tile_slot_at(uint8_t *base, int stride, int side, int slot) {
    const tile_slot_grid g = tile_slot_grid_of(stride, side, 1);
    return base + size_t(slot / g.per_row) * size_t(side) * size_t(stride) + size_t(slot % g.per_row) * size_t(side);
}
