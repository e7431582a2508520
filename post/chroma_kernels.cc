/*
 * Supplies the plain C row kernel and picks the kernel table for a given or the active set.
 */
#include "post/chroma_dsp.h"
#include "post/chroma_pixels.h"

namespace {

void denoise_row_c(const uint8_t *const *guide, const uint8_t *const *chroma, uint8_t *out, int x0, int x1,
                   const chroma_denoise_tables *t) {
    for (int x = x0; x < x1; ++x) chroma_denoise_pair(guide, chroma, x, t, out + 2 * x);
}

}  // namespace

void chroma_dsp_init_c(chroma_dsp *d) { d->denoise_row = denoise_row_c; }

const chroma_dsp *chroma_dsp_for(kernel_set set) {
    // Built on the first call; C++ makes this initialisation thread-safe, which matters because
    // filter bands on several workers may arrive here together.
    static const kernel_tables<chroma_dsp> tables(chroma_dsp_init_c, chroma_dsp_init_neon,
                                                  MFNR_AVX2_COPY(chroma_dsp_init_neon));
    return tables.of(set);
}

const chroma_dsp *chroma_dsp_get() { return chroma_dsp_for(kernel_set_active()); }
