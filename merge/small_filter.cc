/*
 * Prepares the half-resolution planes in two pool runs. The first mirrors the border of each
 * source image in place, one image a task; the second splits the rows of the bordered images into
 * bands and copies or smooths them into the destinations, each band going through all n frames.
 * The runs must stay in this order and apart, because the smoothing reads border pixels and rows
 * that belong to neighbouring bands.
 */
#include "merge/small_filter.h"

#include <cstddef>
#include <cstring>

#include "merge/merge_ctx.h"
#include "merge/merge_dsp.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"

namespace {

// Mirrors the border of the w x h image at image (stride bytes a row) in
// place: left / right columns of every image row, then whole rows above and
// below.
void reflect_border(uint8_t *image, int w, int h, int stride, int top, int bottom, int left, int right) {
    // Columns go first: the row copies below take the full bordered width, so the corners are
    // filled from side borders that are already mirrored.
    for (int y = 0; y < h; ++y) {
        uint8_t *row = image + size_t(y) * stride;
        for (int x = -left; x < 0; ++x) row[x] = row[mirror_index(x, w)];
        for (int x = w; x < w + right; ++x) row[x] = row[mirror_index(x, w)];
    }
    const size_t span = size_t(left + w + right);
    uint8_t *first = image - left;
    // y is negative for the rows above the image, so the offset is computed as a signed value.
    auto row_at = [&](int y) { return first + std::ptrdiff_t(y) * stride; };
    for (int y = -top; y < 0; ++y) std::memcpy(row_at(y), row_at(mirror_index(y, h)), span);
    for (int y = h; y < h + bottom; ++y) std::memcpy(row_at(y), row_at(mirror_index(y, h)), span);
}

struct reflect_job {
    uint8_t *image[MERGE_MAX_FRAMES];
    int w, h, stride, top, bottom, left, right;
};

void reflect_image(void *ctx, int k, int, int) {
    const reflect_job *j = static_cast<const reflect_job *>(ctx);
    reflect_border(j->image[k], j->w, j->h, j->stride, j->top, j->bottom, j->left, j->right);
}

struct filter_job {
    const uint8_t *src[MERGE_MAX_FRAMES];  // first bytes of the bordered images
    uint8_t *dst[MERGE_MAX_FRAMES];
    int stride, rows, n;
    int prefilter;
};

void filter_band(void *ctx, int, int r0, int r1) {
    const filter_job *a = static_cast<const filter_job *>(ctx);
    const merge_dsp *dsp = merge_dsp_get();
    // The width is the whole stride, so the borders are filtered along with the picture and the
    // output is bordered too.
    const int w = a->stride, rows = a->rows;
    for (int k = 0; k < a->n; ++k) {
        const uint8_t *s = a->src[k];
        uint8_t *d = a->dst[k];
        for (int y = r0; y < r1; ++y) {
            if (!a->prefilter) {
                std::memcpy(d + size_t(y) * w, s + size_t(y) * w, size_t(w));
                continue;
            }
            // Rows mirror at the edges of the bordered image.
            const int up = mirror_index(y - 1, rows), down = mirror_index(y + 1, rows);
            dsp->smooth3x3_row(s + size_t(up) * w, s + size_t(y) * w, s + size_t(down) * w, w, d + size_t(y) * w);
        }
    }
}

}  // namespace

void small_filter_adapt(merge_ctx *ctx, uint8_t *const *sources, uint8_t *const *destinations, int n) {
    merge_params *p = &ctx->params;
    const double t0 = clock_ms();
    // The job arrays hold MERGE_MAX_FRAMES pointers; frames past that are ignored.
    if (n > MERGE_MAX_FRAMES) n = MERGE_MAX_FRAMES;
    const int stride = p->small_stride, rows = p->small_rows;
    const int pad_y = p->small_pad_y, pad_x = p->small_pad_x;
    // The far borders take whatever the near border and the picture leave. With rows = 100,
    // small_h = 80 and pad_y = 8, bottom is 12.
    const int bottom = rows - p->small_h - pad_y, right = stride - p->small_w - pad_x;
    filter_job proto{};
    reflect_job borders{};
    for (int k = 0; k < n; ++k) {
        borders.image[k] = sources[k];
        // Steps back from pixel (0, 0) to the first byte of the top border: pad_y = 2, pad_x = 4
        // and a stride of 100 give 204 bytes. The destination pointer is not moved, so it must
        // already point at the first border byte.
        proto.src[k] = sources[k] - (size_t(pad_y) * stride + pad_x);
        proto.dst[k] = destinations[k];
    }
    borders.w = p->small_w;
    borders.h = p->small_h;
    borders.stride = stride;
    borders.top = pad_y;
    borders.bottom = bottom;
    borders.left = pad_x;
    borders.right = right;
    // The borders of each image first (one image a task), then the filter
    // reads across them.
    pool_run_bands(p->pool, reflect_image, &borders, pool_split_items(n));
    proto.stride = stride;
    proto.rows = rows;
    proto.n = n;
    proto.prefilter = p->merge_prefilter;

    // Bands may run side by side since each writes its own destination rows and the sources are no
    // longer changed.
    pool_run_bands(p->pool, filter_band, &proto, pool_split_even(rows, MERGE_POOL_THREADS));
    LOGI("MFNR_5_TIMER: small_filter_adapt %f ms (multi-thread).\n", clock_ms() - t0);
}
