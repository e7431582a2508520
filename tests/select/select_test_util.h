// Frames with known block scores and a small session for the ranking tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/handle.h"
#include "pool/pool.h"

namespace seltest {

// Luma plane of w x h with the region (x0, y0, 26, 20) split into 13 x 10
// blocks of 2 x 2: pixel (1, 1) of a block set to 2v gives that block the
// value (2v + 2v) / 4 = v. The values are spread so that they add up to score.
inline std::vector<uint8_t> frame_with_score(uint32_t score, int w = 64, int h = 64, int x0 = 4, int y0 = 6) {
    std::vector<uint8_t> f(size_t(w) * h, 0);
    for (int b = 0; b < 130; ++b) {
        const uint32_t v = score / 130 + (uint32_t(b) < score % 130 ? 1 : 0);
        const int r = b / 13, c = b % 13;
        f[size_t(y0 + 2 * r + 1) * w + x0 + 2 * c + 1] = uint8_t(2 * v);
    }
    return f;
}

// A zero-filled handle with its own session pool; `reserved` as given.
struct small_session {
    mfnr_handle *h;
    explicit small_session(int threads, uint16_t reserved = 0) {
        h = static_cast<mfnr_handle *>(std::calloc(1, sizeof(mfnr_handle)));
        h->reserved = reserved;
        if (threads > 0) pool_init(&h->pool, threads);
    }
    ~small_session() {
        if (h->pool) pool_destroy(h->pool);
        std::free(h);
    }
    small_session(const small_session &) = delete;
    small_session &operator=(const small_session &) = delete;
};

}  // namespace seltest
