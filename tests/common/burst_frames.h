// The one synthetic burst of the tests and the digest: frame i is the
// textured test picture of seed (seed + i * seed_step), its content moved by
// ((3i mod 7) - 3, (5i mod 9) - 4) pixels, with Gaussian noise of sigma noise.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/common/test_support.h"

namespace testsupport {

inline std::vector<std::vector<uint8_t>> make_burst(int width, int height, int frames, float noise, uint32_t seed,
                                                    uint32_t seed_step) {
    std::vector<std::vector<uint8_t>> burst;
    for (int i = 0; i < frames; ++i)
        burst.push_back(make_frame(width, height, seed + uint32_t(i) * seed_step, (i * 3) % 7 - 3, (i * 5) % 9 - 4,
                                   noise));
    return burst;
}

}  // namespace testsupport
