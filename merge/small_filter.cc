#include "merge/small_filter.h"

#include <cstring>

#include "merge/merge_ctx.h"
#include "merge/merge_dsp.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "pool/pool.h"

namespace {

// Mirrors the border of the w x h image at image (stride bytes a row) in
// place: left / right columns of every image row, then whole rows above and
// below.
void reflect_border(uint8_t *image, int w, int h, int stride, int top, int bottom, int left, int right) {
    for (int y = 0; y < h; ++y) {
        uint8_t *row = image + size_t(y) * stride;
        for (int j = 1; j <= left; ++j) row[-j] = row[j];
        for (int j = 0; j < right; ++j) row[w + j] = row[w - 2 - j];
    }
    const size_t span = size_t(left + w + right);
    uint8_t *first = image - left;
    for (int j = 1; j <= top; ++j) std::memcpy(first - size_t(j) * stride, first + size_t(j) * stride, span);
    for (int j = 0; j < bottom; ++j)
        std::memcpy(first + size_t(h + j) * stride, first + size_t(h - 2 - j) * stride, span);
}

struct filter_task {
    const uint8_t *src[MERGE_MAX_FRAMES];  // first bytes of the bordered images
    uint8_t *dst[MERGE_MAX_FRAMES];
    int stride, rows, n, r0, r1;
    int prefilter;
    pool_t *pool;  // null when run on the dispatching thread
};

void filter_rows(const filter_task *a) {
    const merge_dsp *dsp = merge_dsp_get();
    const int w = a->stride, rows = a->rows;
    for (int k = 0; k < a->n; ++k) {
        const uint8_t *s = a->src[k];
        uint8_t *d = a->dst[k];
        for (int y = a->r0; y < a->r1; ++y) {
            if (!a->prefilter) {
                std::memcpy(d + size_t(y) * w, s + size_t(y) * w, size_t(w));
                continue;
            }
            // Rows mirror at the edges of the bordered image.
            const int up = y == 0 ? 1 : y - 1;
            const int down = y == rows - 1 ? rows - 2 : y + 1;
            dsp->smooth3x3_row(s + size_t(up) * w, s + size_t(y) * w, s + size_t(down) * w, w, d + size_t(y) * w);
        }
    }
}

void *filter_task_run(void *arg) {
    filter_task *a = static_cast<filter_task *>(arg);
    filter_rows(a);
    if (a->pool) pool_task_done(a->pool);
    return nullptr;
}

}  // namespace

void small_filter_adapt(merge_ctx *ctx, uint8_t *const *sources, uint8_t *const *destinations, int n) {
    merge_params *p = &ctx->params;
    const double t0 = clock_ms();
    if (n > MERGE_MAX_FRAMES) n = MERGE_MAX_FRAMES;
    const int stride = p->small_stride, rows = p->small_rows;
    const int pad_y = p->small_pad_y, pad_x = p->small_pad_x;
    const int bottom = rows - p->small_h - pad_y, right = stride - p->small_w - pad_x;
    filter_task proto{};
    for (int k = 0; k < n; ++k) {
        reflect_border(sources[k], p->small_w, p->small_h, stride, pad_y, bottom, pad_x, right);
        proto.src[k] = sources[k] - (size_t(pad_y) * stride + pad_x);
        proto.dst[k] = destinations[k];
    }
    proto.stride = stride;
    proto.rows = rows;
    proto.n = n;
    proto.prefilter = p->merge_prefilter;

    filter_task tasks[4];
    const int chunk = (rows + 3) / 4;
    int queued = 0;
    pool_reset_done(p->pool);
    for (int j = 0; j < 4; ++j) {
        tasks[j] = proto;
        tasks[j].r0 = j * chunk < rows ? j * chunk : rows;
        tasks[j].r1 = (j + 1) * chunk < rows ? (j + 1) * chunk : rows;
        tasks[j].pool = p->pool;
        if (pool_add_task(p->pool, filter_task_run, &tasks[j]) == 0) {
            ++queued;
        } else {
            tasks[j].pool = nullptr;
            filter_task_run(&tasks[j]);
        }
    }
    pool_wait_done(p->pool, queued);
    LOGI("MFNR_5_TIMER: small_filter_adapt %f ms (multi-thread).\n", clock_ms() - t0);
}
