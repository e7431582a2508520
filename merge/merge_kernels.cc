/*
 * Portable C forms of the row kernels, and the choice of which kernel table callers get. Each
 * padding kernel places the samples b bytes in, then mirrors the border from them, so the copy has
 * to come first. A table is looked up by kernel set, and the active set is asked again on every
 * merge_dsp_get call.
 */
#include <cstring>

#include "merge/merge_dsp.h"
#include "platform/pixel.h"

void merge_reflect_columns(uint8_t *row, int w, int b) {
    uint8_t *pic = row + b;
    for (int x = -b; x < 0; ++x) pic[x] = pic[mirror_index(x, w)];
    for (int x = w; x < w + b; ++x) pic[x] = pic[mirror_index(x, w)];
}

namespace {

void pad_luma_row_c(const uint8_t *src, int w, uint8_t *dst, int b) {
    std::memcpy(dst + b, src, size_t(w));
    merge_reflect_columns(dst, w, b);
}

void pad_chroma_row_c(const uint8_t *src, int w, uint8_t *u, uint8_t *v, int b) {
    const int half = w / 2;
    merge_split_chroma(src, 0, half, u + b, v + b);
    merge_reflect_columns(u, half, b);
    merge_reflect_columns(v, half, b);
}

void smooth3x3_row_c(const uint8_t *above, const uint8_t *row, const uint8_t *below, int w, uint8_t *out) {
    // At x = 0 the left neighbour is column 1 and at x = w - 1 the right one is column w - 2,
    // hence the need for two columns.
    for (int x = 0; x < w; ++x)
        out[x] = uint8_t(smooth343(above, row, below, mirror_index(x - 1, w), x, mirror_index(x + 1, w)));
}

}  // namespace

void merge_dsp_init_c(merge_dsp *dsp) {
    dsp->pad_luma_row = pad_luma_row_c;
    dsp->pad_chroma_row = pad_chroma_row_c;
    dsp->smooth3x3_row = smooth3x3_row_c;
}

const merge_dsp *merge_dsp_for(kernel_set set) {
    static const kernel_tables<merge_dsp> tables(merge_dsp_init_c, merge_dsp_init_neon,
                                                 MFNR_AVX2_COPY(merge_dsp_init_neon));
    return tables.of(set);
}

const merge_dsp *merge_dsp_get() { return merge_dsp_for(kernel_set_active()); }
