// Kernels of the frame ranking: a C form of each, and a NEON form beside it.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"

struct select_dsp {
    // Sharpness of one block row: the sum over x in 1..n-1 of
    // |row[x] - above[x]| + |row[x] - row[x - 1]|.
    uint32_t (*block_row_diff)(const uint8_t *row, const uint8_t *above, int n);
};

void select_dsp_init_c(select_dsp *dsp);
void select_dsp_init_neon(select_dsp *dsp);
// The same NEON forms compiled for AVX2 (x86-64 builds only).
void select_dsp_init_neon_avx2(select_dsp *dsp);
// The table of one kernel set (platform/kernel_set.h).
const select_dsp *select_dsp_for(kernel_set set);
// The table the library runs with: the active kernel set's.
const select_dsp *select_dsp_get();
