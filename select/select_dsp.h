// Kernels of the frame ranking: a C form of each, and a NEON form beside it.
#pragma once

#include <cstdint>

struct select_dsp {
    // Sharpness of one block row: the sum over x in 1..n-1 of
    // |row[x] - above[x]| + |row[x] - row[x - 1]|.
    uint32_t (*block_row_diff)(const uint8_t *row, const uint8_t *above, int n);
};

void select_dsp_init_c(select_dsp *dsp);
void select_dsp_init_neon(select_dsp *dsp);
// The table the library runs with (NEON forms where they exist).
const select_dsp *select_dsp_get();
