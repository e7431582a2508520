// The SIMD sets' form of the residual patch step's run kernel: the C loops
// (post/residual_patch_rows.h) compiled again in this file, so the compiler
// vectorises them at the set's width (NEON on Arm; through the AVX2 copy of
// this file, 8 lanes with gathered table look-ups). Integer steps and one
// single-precision product per index: the bytes of the C form, which the
// checkers hold them to.
#include "post/residual_patch_kernels.h"
#include "post/residual_patch_rows.h"

void residual_patch_dsp_init_neon(residual_patch_dsp *d) {
    d->run = residualpatchrows::run;
    d->pixel = residualpatchrows::pixel;
}
