// Half-resolution planes: mirrored borders of the reduced images, then a copy
// or the 3 x 3 smoothing.
#include <gtest/gtest.h>

#include <cstring>

#include "merge/merge_buffer.h"
#include "merge/merge_ctx.h"
#include "merge/merge_driver.h"
#include "merge/small_filter.h"
#include "tests/merge/merge_fixture.h"
#include "tests/common/test_support.h"

namespace {

using testsupport::mirror_reference;

// Compares the half-resolution planes, pixel by pixel, with a reference built from the interior of
// the reduced images. run_filter initialises the merge context, sets the frame addresses, fills
// the parameters and gets the buffers, in that order, then saves the interiors and runs the
// filter. The planes stay in the session's context for the test to read, so the test calls
// merge_release only after its checks.
void run_filter(mergetest::session &s, int prefilter, std::vector<std::vector<uint8_t>> *interiors) {
    merge_ctx *ctx = merge_ctx_of(s.h.get());
    ASSERT_EQ(0, merge_init(s.h.get(), ctx));
    for (int k = 0; k < s.h->fuse_count; ++k) ctx->params.frame_bufs[k] = s.frame_at(k);
    merge_fill_params(ctx);
    ASSERT_EQ(0, merge_get_buffer(ctx));
    merge_params *p = &ctx->params;
    // The mode is set after merge_fill_params, so the value the test asks for is the one the
    // filter sees.
    p->merge_prefilter = uint8_t(prefilter);
    const int n = p->fuse_count, w = p->small_w, h = p->small_h, stride = p->small_stride;
    // The interiors are saved before the filter runs, packed to w bytes per row without the
    // stride, so the reference does not depend on the borders it has to check.
    for (int k = 0; k < n; ++k) {
        std::vector<uint8_t> in(size_t(w) * h);
        for (int y = 0; y < h; ++y) std::memcpy(&in[size_t(y) * w], p->small_origin[k] + size_t(y) * stride, size_t(w));
        interiors->push_back(in);
    }
    // The array holds eight planes, so n must not exceed 8; the tests use 2 and 3.
    uint8_t *dst[8];
    for (int k = 0; k < n; ++k) dst[k] = p->half_plane[k];
    small_filter_adapt(ctx, p->small_origin, dst, n);
}

}  // namespace

TEST(SmallFilter, CopyAndSmoothBorderedImages) {
    const int sizes[][2] = {{64, 64}, {66, 70}, {96, 130}, {1000, 70}};
    for (int prefilter : {0, 1}) {
        for (const auto &sz : sizes) {
            mergetest::session s(sz[0], sz[1], 3);
            std::vector<std::vector<uint8_t>> in;
            run_filter(s, prefilter, &in);
            const merge_params *p = &merge_ctx_of(s.h.get())->params;
            const int w = p->small_w, h = p->small_h, stride = p->small_stride, rows = p->small_rows;
            const int px = p->small_pad_x, py = p->small_pad_y;
            for (int k = 0; k < 3; ++k) {
                // The bordered image, built here from the interior.
                auto bordered = [&](int y, int x) {
                    // y and x count from the corner of the bordered image. Taking off the padding
                    // gives interior coordinates that are negative or too large inside the border,
                    // and the mirror folds them back.
                    return in[size_t(k)][size_t(mirror_reference(y - py, h)) * w + mirror_reference(x - px, w)];
                };
                const uint8_t *half = p->half_plane[k];
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < stride; ++x) {
                        int expected = bordered(y, x);
                        if (prefilter) {
                            auto at = [&](int dy, int dx) {
                                // The smoothing mirrors at the outer edge of the bordered plane,
                                // and bordered then mirrors again at the interior, so two folds
                                // can apply to one pixel.
                                return bordered(mirror_reference(y + dy, rows), mirror_reference(x + dx, stride));
                            };
                            const int cross = at(-1, 0) + at(0, -1) + at(0, 0) + at(0, 1) + at(1, 0);
                            const int diag = at(-1, -1) + at(-1, 1) + at(1, -1) + at(1, 1);
                            // Five pixels of weight 4 and four of weight 3 make 32, and adding 16
                            // rounds to nearest.
                            expected = (4 * cross + 3 * diag + 16) >> 5;
                        }
                        ASSERT_EQ(expected, half[size_t(y) * stride + x])
                            << sz[0] << "x" << sz[1] << " prefilter " << prefilter << " frame " << k << " (" << y
                            << ", " << x << ")";
                        if (!prefilter) {
                            // In copy mode the source image is checked too: its own border must
                            // have been filled in place with the same mirrored pixels.
                            ASSERT_EQ(expected, p->small_base[k][size_t(y) * stride + x]);
                        }
                    }
            }
            // The session destructor does not call merge_release itself, so each case does so
            // before its session goes out of scope.
            merge_release(merge_ctx_of(s.h.get()));
        }
    }
}

TEST(SmallFilter, ConstantImageStaysConstant) {
    mergetest::session s(96, 66, 2);
    // The whole reduced image is overwritten, including any padding, before the filter reads it.
    // The smoothing must then give (32 * 77 + 16) >> 5 = 77 everywhere, borders included.
    for (int k = 0; k < 2; ++k) std::memset(s.h->small_imgs[k].start, 77, size_t(s.h->small_img_size));
    std::vector<std::vector<uint8_t>> in;
    run_filter(s, 1, &in);
    const merge_params *p = &merge_ctx_of(s.h.get())->params;
    // Halving both sides leaves a quarter of the pixels.
    const size_t plane = size_t(p->pw) * p->ph / 4;
    for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i < plane; ++i) ASSERT_EQ(77, p->half_plane[k][i]) << k << " " << i;
    merge_release(merge_ctx_of(s.h.get()));
}
