#include "post/residual_patch_kernels.h"

#include "post/residual_patch_rows.h"

void residual_patch_dsp_init_c(residual_patch_dsp *d) {
    d->run = residualpatchrows::run;
    d->pixel = residualpatchrows::pixel;
}

const residual_patch_dsp *residual_patch_dsp_for(kernel_set set) {
    static const kernel_tables<residual_patch_dsp> tables(residual_patch_dsp_init_c, residual_patch_dsp_init_neon,
                                                          MFNR_AVX2_COPY(residual_patch_dsp_init_neon));
    return tables.of(set);
}

const residual_patch_dsp *residual_patch_dsp_get() { return residual_patch_dsp_for(kernel_set_active()); }
