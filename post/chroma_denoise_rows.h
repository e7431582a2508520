// The row rule of the guided chroma denoise, on padded rows (no border logic).
#pragma once

#include <cstdint>

#include "post/chroma_denoise.h"

// One output row of cw V/U pairs. guide[k] and chroma[k], k = 0..2R, are the
// padded rows y - R .. y + R; column x of the output reads padded columns
// x .. x + 2R (the guide one byte per column, the chroma a V/U pair).
void chroma_denoise_row_c(const uint8_t *const *guide, const uint8_t *const *chroma, uint8_t *out, int cw,
                          const chroma_denoise_tables *t);
