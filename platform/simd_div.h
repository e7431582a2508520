// Exact single-precision division of four lanes: the vector division rounds
// as the scalar one does. SIMDe's emulation divides lane by lane, so off Arm
// the compiler's own 4-lane vectors give the packed division instead.
// Static, as in platform/pixel_neon.h: kernel files are also built for AVX2.
#pragma once

#include <cstring>

#include "platform/simd.h"

static inline float32x4_t div_f32x4(float32x4_t a, float32x4_t b) {
#if MFNR_NEON_NATIVE
    return vdivq_f32(a, b);
#else
    typedef float native4 __attribute__((vector_size(16)));
    native4 na, nb;
    std::memcpy(&na, &a, sizeof na);
    std::memcpy(&nb, &b, sizeof nb);
    const native4 q = na / nb;
    float32x4_t out;
    std::memcpy(&out, &q, sizeof out);
    return out;
#endif
}
