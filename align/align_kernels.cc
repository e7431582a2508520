/*
 * Plain C forms of the alignment kernels, and the choice of the table that callers run with. The
 * row kernels apply the header's single-pixel rules, the searches feed a SAD to
 * align_search_window, and the nine-way SSD repeats the single-block one. align_dsp_init_c
 * collects them in a table, which align_dsp_for hands out by kernel set.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "align/align_dsp.h"

namespace {

void box_row_c(const uint8_t *r0, const uint8_t *r1, uint8_t *dst, int n) {
    for (int x = 0; x < n; ++x) dst[x] = align_box_px(r0, r1, x);
}

void filter_row_c(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, uint8_t *dst, int src_w,
                  int out_w) {
    for (int x = 0; x < out_w; ++x) dst[x] = align_filter_px(rm, r0, r1, r2, x, src_w);
}

// SAD over the pixels at multiples of step in both directions.
uint32_t sad_c(const uint8_t *a, int as, const uint8_t *b, int bs, int bw, int bh, int step) {
    uint32_t sum = 0;
    // With step 2 a 16 x 16 block contributes 8 x 8 samples, so its SAD is at most 64 * 255 =
    // 16320.
    for (int y = 0; y < bh; y += step)
        for (int x = 0; x < bw; x += step) sum += uint32_t(std::abs(a[y * as + x] - b[y * bs + x]));
    return sum;
}

uint64_t ssd_block_c(const uint8_t *a, int as_, const uint8_t *b, int bs, int rows, int cols) {
    uint64_t total = 0;
    for (int y = 0; y < rows; ++y) {
        // A row of up to 64 samples stays far below 2^32.
        uint32_t row = 0;
        for (int x = 0; x < cols; ++x) {
            const int d = int(a[y * as_ + x]) - int(b[y * bs + x]);
            row += uint32_t(d * d);
        }
        total += row;
    }
    return total;
}

void ssd_nine_c(const uint8_t *a, int as_, const uint8_t *b, int bs, int rows, int cols, uint64_t out[3][3]) {
    // For bs 100, dy -1 and dx 1 move b by -99 bytes and fill out[0][2]; the unmoved sum lands in
    // out[1][1].
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            out[dy + 1][dx + 1] = ssd_block_c(a, as_, b + (std::ptrdiff_t(dy) * bs + dx), bs, rows, cols);
}

// Ignoring the limit leaves the winner unchanged: align_search_window discards a SAD at or above
// it, and a smaller one is exact.
template <int STEP>
void search_c(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny, int *best_dy,
              int *best_dx) {
    // The whole SAD every time: the plain statement of the search.
    align_search_window(
        [&](int dy, int dx, uint32_t) { return sad_c(ref, rs, frame + dy * fs + dx, fs, bw, bh, STEP); }, nx, ny,
        best_dy, best_dx);
}

}  // namespace

void align_dsp_init_c(align_dsp *dsp) {
    dsp->box_row = box_row_c;
    dsp->filter_row = filter_row_c;
    dsp->search_full = search_c<1>;
    dsp->search_even = search_c<2>;
    dsp->ssd_block = ssd_block_c;
    dsp->ssd_nine = ssd_nine_c;
}

const align_dsp *align_dsp_for(kernel_set set) {
    // Built once, on the first call; C++ makes concurrent first calls wait for it.
    static const kernel_tables<align_dsp> tables(align_dsp_init_c, align_dsp_init_neon,
                                                 MFNR_AVX2_COPY(align_dsp_init_neon));
    return tables.of(set);
}

const align_dsp *align_dsp_get() { return align_dsp_for(kernel_set_active()); }
