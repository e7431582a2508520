#include "select/select_grid.h"

#include "api/handle.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "pool/pool.h"
#include "select/select_dsp.h"

namespace {

struct grid_task_arg {
    const uint8_t *origin;
    int stride;
    int32_t *values;
    int cols;
    int row_begin;
    int row_end;
    int bw;
    int bh;
    pool_t *pool;
};

void grid_work(const grid_task_arg *a) {
    select_grid_rows(a->origin, a->stride, a->values, a->cols, a->row_begin, a->row_end, a->bw, a->bh);
}

void *grid_task(void *arg) {
    const grid_task_arg *a = static_cast<const grid_task_arg *>(arg);
    grid_work(a);
    pool_task_done(a->pool);
    return nullptr;
}

int32_t block_value(const select_dsp *dsp, const uint8_t *p, int stride, int bw, int bh) {
    if (bw <= 0 || bh <= 0) return 0;
    // At most 510 per pixel of a 692 x 900 block: well inside 32 bits.
    uint32_t sum = 0;
    for (int y = 1; y < bh; ++y) {
        const uint8_t *row = p + std::ptrdiff_t(y) * stride;
        sum += dsp->block_row_diff(row, row - stride, bw);
    }
    // The divisor is the whole block, not the number of differences.
    return int32_t(sum) / (int32_t(bw) * int32_t(bh));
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
    if (n <= 0) return;
    pool_t *pool = h ? h->pool : nullptr;
    grid_task_arg *args = static_cast<grid_task_arg *>(mfnr_malloc(sizeof(grid_task_arg) * size_t(n)));
    const std::ptrdiff_t per_frame = std::ptrdiff_t(cols) * rows;
    if (!args) {
        // Same work, one frame after another on this thread.
        LOGE("malloc failed (cal_T_ref_adapt)\n");
        for (int k = 0; k < n; ++k) {
            const grid_task_arg a = {frames[k] + offset, stride, values + k * per_frame, cols, 0, rows, bw, bh, pool};
            grid_work(&a);
        }
        return;
    }
    for (int k = 0; k < n; ++k)
        args[k] = {frames[k] + offset, stride, values + k * per_frame, cols, 0, rows, bw, bh, pool};
    if (!pool) {
        for (int k = 0; k < n; ++k) grid_work(&args[k]);
        mfnr_free(args);
        return;
    }
    pool_reset_done(pool);
    int queued = 0;
    for (int k = 0; k < n; ++k) {
        // A task that cannot be queued runs here; each task writes only its own frame's values.
        if (pool_add_task(pool, grid_task, &args[k]) == 0)
            ++queued;
        else
            grid_work(&args[k]);
    }
    pool_wait_done(pool, queued);
    mfnr_free(args);
}
