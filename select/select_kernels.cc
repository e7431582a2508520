/*
 * Supplies the plain C row kernel and picks the kernel table for a given or the active set.
 */
#include "select/select_dsp.h"
#include "select/select_pixel.h"

namespace {

uint32_t block_row_diff_c(const uint8_t *row, const uint8_t *above, int n) {
    // Starts at 1 because each pixel needs a left neighbour; n of 1 or less gives 0.
    return select_row_diff_from(row, above, 1, n);
}

}  // namespace

void select_dsp_init_c(select_dsp *dsp) { dsp->block_row_diff = block_row_diff_c; }

const select_dsp *select_dsp_for(kernel_set set) {
    static const kernel_tables<select_dsp> tables(select_dsp_init_c, select_dsp_init_neon,
                                                  MFNR_AVX2_COPY(select_dsp_init_neon));
    return tables.of(set);
}

const select_dsp *select_dsp_get() { return select_dsp_for(kernel_set_active()); }
