/*
 * Binds the plain C loops into a kernel table, selects the table matching a kernel set, and
 * precomputes the packed weight pairs that a tile carries.
 */
#include "post/residual_patch_kernels.h"

#include "post/residual_patch_rows.h"

void residual_patch_dsp_init_c(residual_patch_dsp *d) {
    d->run = residualpatchrows::run;
    d->pixel = residualpatchrows::pixel;
    d->tile = residualpatchrows::tile;
}

// The caller provides RESIDUAL_PATCH_PAIRS entries; weights 3 at i and 5 at j pack to 3 + 5 *
// 65536 = 327683.
void residual_patch_pairs_build(const residual_patch_tables &t, uint32_t *pairs) {
    // Weights lie within 0..RESIDUAL_PATCH_WEIGHT_ONE: 16 bits each.
    for (int i = 0; i <= RESIDUAL_PATCH_WEIGHTS; ++i)
        for (int j = 0; j <= RESIDUAL_PATCH_WEIGHTS; ++j)
            pairs[i * (RESIDUAL_PATCH_WEIGHTS + 1) + j] = uint32_t(t.weight[i]) | uint32_t(t.weight[j]) << 16;
}

const residual_patch_dsp *residual_patch_dsp_for(kernel_set set) {
    // Initialised once, on the first call, which C++ makes thread-safe; later calls only select.
    static const kernel_tables<residual_patch_dsp> tables(residual_patch_dsp_init_c, residual_patch_dsp_init_neon,
                                                          MFNR_AVX2_COPY(residual_patch_dsp_init_neon));
    return tables.of(set);
}

const residual_patch_dsp *residual_patch_dsp_get() { return residual_patch_dsp_for(kernel_set_active()); }
