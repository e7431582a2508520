#include <cstdint>
#include <cstdlib>

#include "align/align_dsp.h"

namespace {

void box_row_c(const uint8_t *r0, const uint8_t *r1, uint8_t *dst, int n) {
    for (int x = 0; x < n; ++x) {
        const uint16_t s = uint16_t(r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
        dst[x] = uint8_t(s >> 2);
    }
}

void filter_row_c(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, uint8_t *dst, int src_w,
                  int out_w) {
    for (int x = 0; x < out_w; ++x) {
        const int c0 = 2 * x, c1 = 2 * x + 1;
        const uint16_t s = uint16_t(align_smooth_px(rm, r0, r1, c0, src_w) + align_smooth_px(rm, r0, r1, c1, src_w) +
                                    align_smooth_px(r0, r1, r2, c0, src_w) + align_smooth_px(r0, r1, r2, c1, src_w));
        dst[x] = uint8_t(s >> 2);
    }
}

uint32_t sad_c(const uint8_t *a, int as, const uint8_t *b, int bs, int bw, int bh, int step) {
    uint32_t sum = 0;
    for (int y = 0; y < bh; y += step)
        for (int x = 0; x < bw; x += step) sum += uint32_t(std::abs(a[y * as + x] - b[y * bs + x]));
    return sum;
}

void search_c(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny, int *best_dy,
              int *best_dx, int step) {
    uint32_t best = UINT32_MAX;
    int by = 0, bx = 0;
    for (int dy = 0; dy < ny; ++dy)
        for (int dx = 0; dx < nx; ++dx) {
            const uint32_t s = sad_c(ref, rs, frame + dy * fs + dx, fs, bw, bh, step);
            if (s < best) {
                best = s;
                by = dy;
                bx = dx;
            }
        }
    *best_dy = by;
    *best_dx = bx;
}

void search_full_c(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                   int *best_dy, int *best_dx) {
    search_c(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx, 1);
}

void search_even_c(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                   int *best_dy, int *best_dx) {
    search_c(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx, 2);
}

}  // namespace

void align_dsp_init_c(align_dsp *dsp) {
    dsp->box_row = box_row_c;
    dsp->filter_row = filter_row_c;
    dsp->search_full = search_full_c;
    dsp->search_even = search_even_c;
}

const align_dsp *align_dsp_for(kernel_set set) {
    static const kernel_tables<align_dsp> tables(align_dsp_init_c, align_dsp_init_neon,
                                                 MFNR_AVX2_COPY(align_dsp_init_neon));
    return tables.of(set);
}

const align_dsp *align_dsp_get() { return align_dsp_for(kernel_set_active()); }
