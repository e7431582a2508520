// Shared pieces of the post-processing tests: a pool per test and planes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pool/pool.h"

namespace posttest {

struct scoped_pool {
    pool_t *pool = nullptr;
    // A failed pool_init is recorded as a test failure, but the test body still runs.
    explicit scoped_pool(int threads) { EXPECT_EQ(pool_init(&pool, threads), 0); }
    ~scoped_pool() {
        if (pool) pool_destroy(pool);
    }
    // A copy would hold the same pointer, and the second destructor would destroy the pool again.
    scoped_pool(const scoped_pool &) = delete;
    scoped_pool &operator=(const scoped_pool &) = delete;
};

// Both bounds are inclusive and must lie in 0..255, since the cast to uint8_t would wrap anything
// else. The same seed gives the same plane within a build.
inline std::vector<uint8_t> random_plane(int w, int h, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint8_t> p(size_t(w) * size_t(h));
    for (auto &v : p) v = uint8_t(d(gen));
    return p;
}

// A smooth scene with texture: gradients, a disc and fine noise.
inline std::vector<uint8_t> scene_plane(int w, int h, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> n(-12, 12);
    std::vector<uint8_t> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The disc is centred at (w / 2, h / 3) with a squared radius of w * h / 16: at 64 x
            // 64 that is 256, so pixels closer than 16 to (32, 21) gain 30.
            int v = 40 + (180 * x) / w + ((x - w / 2) * (x - w / 2) + (y - h / 3) * (y - h / 3) < w * h / 16 ? 30 : 0);
            v += n(gen);
            p[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return p;
}

}  // namespace posttest
