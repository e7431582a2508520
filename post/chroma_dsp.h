// Row kernel of the guided chroma denoise: the C form states the rule, the
// NEON form (chroma_kernels_neon.cc) gives the same bytes.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"
#include "post/chroma_denoise.h"

struct chroma_dsp {
    // Output columns [x0, x1) of one row of V/U pairs. guide[k] and chroma[k],
    // k = 0..2R, are the padded rows y - R .. y + R; output column x reads the
    // padded columns x .. x + 2R (the guide one byte per column, the chroma a
    // V/U pair). Each pair is the weighted mean of the window, rounded half up.
    void (*denoise_row)(const uint8_t *const *guide, const uint8_t *const *chroma, uint8_t *out, int x0, int x1,
                        const chroma_denoise_tables *t);
};

void chroma_dsp_init_c(chroma_dsp *dsp);
void chroma_dsp_init_neon(chroma_dsp *dsp);
// The same NEON forms compiled for AVX2 (x86-64 builds only).
void chroma_dsp_init_neon_avx2(chroma_dsp *dsp);
// The table of one kernel set, and the one the library runs with.
const chroma_dsp *chroma_dsp_for(kernel_set set);
const chroma_dsp *chroma_dsp_get();
