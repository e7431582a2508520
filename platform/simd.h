// The one place that decides how NEON intrinsics are reached: natively on
// Arm, through SIMDe's NEON implementation elsewhere (same names, same bits).
#pragma once

#if defined(__aarch64__) || defined(__ARM_NEON)
#include <arm_neon.h>
#define MFNR_NEON_NATIVE 1
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
// No MMX: SIMDe would carry 64-bit vectors in MMX registers under some
// compilers (clang), and no kernel clears them (emms) before it returns, so
// the caller's next x87 (long double) step would give NaN.
#define SIMDE_X86_MMX_NO_NATIVE
#include <simde/arm/neon.h>
#define MFNR_NEON_NATIVE 0
#endif
