#include <cstring>

#include "merge/merge_dsp.h"
#include "platform/pixel.h"

namespace {

void reflect_columns(uint8_t *row, int w, int b) {
    for (int j = 0; j < b; ++j) {
        row[b - 1 - j] = row[b + 1 + j];
        row[b + w + j] = row[b + w - 2 - j];
    }
}

void pad_luma_row_c(const uint8_t *src, int w, uint8_t *dst, int b) {
    std::memcpy(dst + b, src, size_t(w));
    reflect_columns(dst, w, b);
}

void pad_chroma_row_c(const uint8_t *src, int w, uint8_t *u, uint8_t *v, int b) {
    const int half = w / 2;
    for (int x = 0; x < half; ++x) {
        v[b + x] = src[2 * x];
        u[b + x] = src[2 * x + 1];
    }
    reflect_columns(u, half, b);
    reflect_columns(v, half, b);
}

void smooth3x3_row_c(const uint8_t *above, const uint8_t *row, const uint8_t *below, int w, uint8_t *out) {
    for (int x = 0; x < w; ++x)
        out[x] = uint8_t(smooth343(above, row, below, mirror_index(x - 1, w), x, mirror_index(x + 1, w)));
}

}  // namespace

void merge_dsp_init_c(merge_dsp *dsp) {
    dsp->pad_luma_row = pad_luma_row_c;
    dsp->pad_chroma_row = pad_chroma_row_c;
    dsp->smooth3x3_row = smooth3x3_row_c;
}

const merge_dsp *merge_dsp_get() {
    static const merge_dsp table = [] {
        merge_dsp d;
        merge_dsp_init_c(&d);
        merge_dsp_init_neon(&d);
        return d;
    }();
    return &table;
}
