// A genuine session handle for alignment runs: session set-up and memory plan,
// the session pool, frame tables and a reduced-image block owned here.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "align/align.h"
#include "api/handle.h"
#include "api/session.h"
#include "platform/alloc.h"
#include "pool/pool.h"
#include "tests/common/test_handle.h"
#include "tests/common/test_support.h"
#include "tuning/tuning_param.h"

namespace aligntest {

// Smooth content at several scales plus fine grain, defined on the whole
// plane so that a shifted frame shows the same content moved.
inline uint32_t lattice_hash(int y, int x, uint32_t seed) {
    uint32_t v = uint32_t(y) * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return v;
}

inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Overlapping smooth bumps, bright and dark, two per 24 x 24 cell at
// jittered places, plus fine grain: gradients in every direction at every
// pyramid level.
inline uint8_t scene(int y, int x, uint32_t seed) {
    const int cell = 24;
    const int gy = floor_div(y, cell), gx = floor_div(x, cell);
    float v = 128.0f;
    for (int a = gy - 2; a <= gy + 2; ++a)
        for (int b = gx - 2; b <= gx + 2; ++b)
            for (uint32_t n = 0; n < 2; ++n) {
                const uint32_t hsh = lattice_hash(a, b, seed + 7919u * n);
                const float cy = float(a * cell + int(hsh % 24u)), cx = float(b * cell + int((hsh >> 8) % 24u));
                const float r = float(10 + int((hsh >> 16) % 24u));
                const float mag = float(25 + int((hsh >> 24) % 40u));
                const float amp = (hsh & 0x80000000u) ? mag : -mag;
                const float d2 = ((float(y) - cy) * (float(y) - cy) + (float(x) - cx) * (float(x) - cx)) / (r * r);
                if (d2 < 1.0f) v += amp * (1.0f - d2) * (1.0f - d2);
            }
    v += float(int(lattice_hash(y, x, seed ^ 0xABCDu) % 9u) - 4);
    return uint8_t(v < 0.0f ? 0 : (v > 255.0f ? 255 : int(v)));
}

// Luma W x H of the scene moved by (dy, dx): frame(y, x) = scene(y - dy, x - dx).
// Crops of one cached plane where they fit, so tests stay fast.
inline std::vector<uint8_t> shifted_luma(int w, int h, int dy, int dx, uint32_t seed = 1) {
    enum { ORIGIN = 64, SIDE = 640 };
    static std::vector<uint8_t> world;
    static uint32_t world_seed = 0;
    if (world.empty() || world_seed != seed) {
        world.resize(size_t(SIDE) * SIDE);
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) world[size_t(y) * SIDE + x] = scene(y - ORIGIN, x - ORIGIN, seed);
        world_seed = seed;
    }
    const bool fits = -dy >= -ORIGIN && h - 1 - dy < SIDE - ORIGIN && -dx >= -ORIGIN && w - 1 - dx < SIDE - ORIGIN;
    std::vector<uint8_t> f(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[size_t(y) * w + x] = fits ? world[size_t(y - dy + ORIGIN) * SIDE + (x - dx + ORIGIN)]
                                        : scene(y - dy, x - dx, seed);
    return f;
}

struct session {
    mfnr_handle *h = nullptr;
    std::vector<uint8_t> select_block;
    std::vector<std::vector<uint8_t>> lumas;
    uint8_t *small_block = nullptr;

    session(int w, int ht, int frames, int threads = 4, int merge_mode = 0, bool outside_match = false) {
        h = static_cast<mfnr_handle *>(mfnr_calloc(1, sizeof(mfnr_handle)));
        tuning_param t;
        std::memset(&t, 0, sizeof t);
        t.merge_mode = uint8_t(merge_mode);
        t.outside_match_enable = uint8_t(outside_match);
        mfnr_init_param p = testsupport::make_init_param(w, ht, frames, 128, threads);
        testsupport::set_up_handle(h, p, t, threads);
        select_block.assign(size_t(SELECT_BYTES_PER_FRAME) * frames, 0);
        h->frame_addr_table = select_block.data();
        h->frame_order = reinterpret_cast<int32_t *>(select_block.data() + 32 * frames);
        for (int k = 0; k < frames; ++k) h->frame_order[k] = k;
        h->fuse_count = frames;
        lumas.resize(size_t(frames));
        small_block = testsupport::attach_small_images(h, frames);
    }
    ~session() {
        pool_destroy(h->pool);
        mfnr_free(h->still_mem);
        mfnr_free(small_block);
        mfnr_free(h);
    }
    session(const session &) = delete;
    session &operator=(const session &) = delete;

    // Frame k's luma (exactly W x H bytes, so reads past it are caught).
    void set_frame(int k, std::vector<uint8_t> luma) {
        lumas[size_t(k)] = std::move(luma);
        uint8_t *p = lumas[size_t(k)].data();
        std::memcpy(h->frame_addr_table + size_t(FRAME_RECORD_SIZE) * k, &p, sizeof p);
    }
    int tiles() const { return h->T_row_max * h->T_col_max; }
    int16_t mv_y(int k, int r, int c) const { return h->tile_buf_a[k - 1][r * h->T_col_max + c]; }
    int16_t mv_x(int k, int r, int c) const { return h->tile_buf_b[k - 1][r * h->T_col_max + c]; }
    std::vector<int16_t> tables(int k) const {
        std::vector<int16_t> v(h->tile_buf_a[k - 1], h->tile_buf_a[k - 1] + tiles());
        v.insert(v.end(), h->tile_buf_b[k - 1], h->tile_buf_b[k - 1] + tiles());
        return v;
    }
    // Level 1 of frame k as written: (W' / 2) x (H' / 2) at small_stride.
    std::vector<uint8_t> level1(int k) const {
        const int w1 = h->T_col_max * 16, h1 = h->T_row_max * 16;
        std::vector<uint8_t> v;
        for (int y = 0; y < h1; ++y) {
            const uint8_t *row = h->small_imgs[k].origin + size_t(y) * h->small_stride;
            v.insert(v.end(), row, row + w1);
        }
        return v;
    }
};

}  // namespace aligntest
