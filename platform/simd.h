// The one place that decides how NEON intrinsics are reached: natively on
// Arm, through SIMDe's NEON implementation elsewhere (same names, same bits).
#pragma once

#if defined(__aarch64__) || defined(__ARM_NEON)
#include <arm_neon.h>
#define MFNR_NEON_NATIVE 1
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
// No MMX under clang: SIMDe's 64-bit vectors end up in MMX registers there,
// and no kernel clears them (emms) before it returns, so the caller's next x87
// (long double) step would give NaN. GCC keeps them in SSE registers, and its
// code without SIMDe's native MMX path is much slower (the merge's 64-bit
// lanes take half as long again), so GCC keeps that path.
#if defined(__clang__)
#define SIMDE_X86_MMX_NO_NATIVE
#endif
#include <simde/arm/neon.h>
#define MFNR_NEON_NATIVE 0
#endif
