#include <cstdlib>

#include "select/select_dsp.h"

namespace {

uint32_t block_row_diff_c(const uint8_t *row, const uint8_t *above, int n) {
    uint32_t sum = 0;
    for (int x = 1; x < n; ++x) sum += uint32_t(std::abs(row[x] - above[x]) + std::abs(row[x] - row[x - 1]));
    return sum;
}

}  // namespace

void select_dsp_init_c(select_dsp *dsp) { dsp->block_row_diff = block_row_diff_c; }

const select_dsp *select_dsp_for(kernel_set set) {
    static const kernel_tables<select_dsp> tables(select_dsp_init_c, select_dsp_init_neon,
                                                  MFNR_AVX2_COPY(select_dsp_init_neon));
    return tables.of(set);
}

const select_dsp *select_dsp_get() { return select_dsp_for(kernel_set_active()); }
