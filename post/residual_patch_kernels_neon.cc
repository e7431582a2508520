// The SIMD sets' form of the residual patch step's kernels: the C loops
// (post/residual_patch_rows.h) compiled again in this file, so the compiler
// vectorises them at the set's width (NEON on Arm, SSE2 in the x86-64
// baseline copy); the AVX2 copy takes the hand-written 8-lane form with
// gathered table look-ups (post/residual_patch_avx2.h). Integer steps and one
// single-precision product per index: the bytes of the C form, which the
// checkers hold them to.
#include "post/residual_patch_kernels.h"
#include "post/residual_patch_rows.h"

#if defined(__AVX2__)
#include "post/residual_patch_avx2.h"
#endif

void residual_patch_dsp_init_neon(residual_patch_dsp *d) {
#if defined(__AVX2__)
    d->run = residualpatchavx2::run;
    d->pixel = residualpatchavx2::pixel;
    d->tile = residualpatchavx2::tile;
#else
    d->run = residualpatchrows::run;
    d->pixel = residualpatchrows::pixel;
    d->tile = residualpatchrows::tile;
#endif
}
