#include "select/select_grid.h"

#include "api/handle.h"
#include "pool/pool_bands.h"
#include "select/select_dsp.h"

namespace {

struct grid_job {
    uint8_t *const *frames;
    size_t offset;
    int stride;
    int32_t *values;
    int cols, rows, bw, bh;
};

// Band k of the selection is frame k's whole grid.
void grid_band(void *ctx, int, int frame_begin, int frame_end) {
    const grid_job *j = static_cast<const grid_job *>(ctx);
    const std::ptrdiff_t per_frame = std::ptrdiff_t(j->cols) * j->rows;
    for (int k = frame_begin; k < frame_end; ++k)
        select_grid_rows(j->frames[k] + j->offset, j->stride, j->values + k * per_frame, j->cols, 0, j->rows, j->bw,
                         j->bh);
}

int32_t block_value(const select_dsp *dsp, const uint8_t *p, int stride, int bw, int bh) {
    if (bw <= 0 || bh <= 0) return 0;
    // Up to 510 per pixel: a block of the best-frame query (up to 5041 x 6553
    // pixels) passes 2^32, so the block sum is kept in 64 bits; one row stays
    // far inside 32.
    uint64_t sum = 0;
    for (int y = 1; y < bh; ++y) {
        const uint8_t *row = p + std::ptrdiff_t(y) * stride;
        sum += dsp->block_row_diff(row, row - stride, bw);
    }
    // The divisor is the whole block, not the number of differences.
    return int32_t(sum / (uint64_t(bw) * uint64_t(bh)));
}

}  // namespace

int32_t select_block_value(const uint8_t *p, int stride, int bw, int bh) {
    return block_value(select_dsp_get(), p, stride, bw, bh);
}

void select_grid_rows(const uint8_t *origin, int stride, int32_t *values, int cols, int row_begin, int row_end,
                      int bw, int bh) {
    const select_dsp *dsp = select_dsp_get();
    for (int r = row_begin; r < row_end; ++r) {
        const uint8_t *row_origin = origin + std::ptrdiff_t(r) * bh * stride;
        for (int c = 0; c < cols; ++c)
            values[r * cols + c] = block_value(dsp, row_origin + std::ptrdiff_t(c) * bw, stride, bw, bh);
    }
}

void cal_T_ref_adapt(mfnr_handle *h, int n, uint8_t *const *frames, size_t offset, int stride, int32_t *values,
                     int cols, int rows, int bw, int bh) {
    grid_job job = {frames, offset, stride, values, cols, rows, bw, bh};
    pool_run_bands(h->pool, grid_band, &job, pool_split_items(n));
}
