// A genuine session for whole-burst fusion tests: handle, memory plan, window
// sums and the bundled tuning, with frames, reduced images and displacement
// tables set by the test. run() drives the merge on a copy of the frames and
// keeps the fused picture and the count maps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "api/handle.h"
#include "api/session.h"
#include "merge/fusion_driver.h"
#include "merge/merge.h"
#include "merge/merge_buffer.h"
#include "merge/merge_ctx.h"
#include "merge/merge_driver.h"
#include "merge/sigma_blk.h"
#include "platform/alloc.h"
#include "pool/pool.h"
#include "tests/common/test_handle.h"
#include "tests/common/test_support.h"
#include "tuning/tuning_param.h"

namespace fusiontest {

using picture = std::vector<uint8_t>;

inline tuning_param bundled_tuning(float gain = 1.0f) {
    tuning_param t{};
    EXPECT_EQ(0, tuning_read(MFNR_DEFAULT_TUNING, gain, &t));
    return t;
}

struct burst {
    int W, H, n;
    std::unique_ptr<mfnr_handle> h{new mfnr_handle()};
    std::vector<picture> frames;  // position k
    std::vector<uint8_t> select_block;
    uint8_t *small_block = nullptr;
    picture out;
    std::vector<uint8_t> max_map, min_map;
    int merge_threads = 4;
    uint8_t prefill = 0xA5;                             // the output buffer before the fusion
    bool fail_band_queue = false;                       // band tasks cannot be queued: they run inline
    std::function<void(const merge_params *)> inspect;  // sees the buffers before they are released

    burst(int w, int hgt, int frames_n, int mode, const tuning_param &t = bundled_tuning())
        : W(w), H(hgt), n(frames_n) {
        mfnr_init_param param = testsupport::make_init_param(W, H, n < 2 ? 2 : n, 0, 2, "");
        // These tests' ROI: the top-left third.
        param.roi_x = param.roi_y = 0;
        param.roi_w = uint16_t(W / 3);
        param.roi_h = uint16_t(H / 3);
        session_init_handle(h.get(), &param, &t);
        h->merge_mode = mode;
        EXPECT_EQ(0, session_memory_plan(h.get()));
        EXPECT_EQ(0, pool_init(&h->pool, 2));
        calcHanwinBufContent(h.get(), &h->hanwin);
        const int N = param.frame_total;
        select_block.assign(size_t(108) * N, 0);
        h->frame_order = reinterpret_cast<int32_t *>(select_block.data() + 32 * N);
        for (int k = 0; k < N; ++k) h->frame_order[k] = k;
        h->fuse_count = n;
        small_block = testsupport::attach_small_images(h.get(), n);
        frames.assign(size_t(n), picture(size_t(W) * H * 3 / 2, 128));
        for (int k = 1; k < n; ++k) shift(k, 0, 0);
    }
    ~burst() {
        if (h->pool) pool_destroy(h->pool);
        mfnr_free(small_block);
        mfnr_free(h->still_mem);
    }
    int tiles() const { return h->T_row_max * h->T_col_max; }
    // The same displacement for every tile of position k.
    void shift(int k, int dy, int dx) {
        for (int i = 0; i < tiles(); ++i) {
            h->tile_buf_a[k - 1][i] = int16_t(dy);
            h->tile_buf_b[k - 1][i] = int16_t(dx);
        }
    }
    // Level 1 of the pyramid: 2 x 2 means of the luma.
    void fill_reduced() {
        for (int k = 0; k < n; ++k) {
            const uint8_t *f = frames[size_t(k)].data();
            uint8_t *o = h->small_imgs[k].origin;
            for (int y = 0; y < H / 2; ++y)
                for (int x = 0; x < W / 2; ++x) {
                    const uint8_t *q = f + size_t(2 * y) * W + 2 * x;
                    o[size_t(y) * h->small_stride + x] = uint8_t((q[0] + q[1] + q[W] + q[W + 1] + 2) >> 2);
                }
        }
    }
    void run() {
        fill_reduced();
        std::vector<picture> work = frames;  // positions 1 .. 5 become scratch
        // A context of our own: the session's merge area is not 8-byte aligned.
        std::unique_ptr<merge_ctx> owned(new merge_ctx());
        merge_ctx *ctx = owned.get();
        ASSERT_EQ(0, merge_init(h.get(), ctx));
        merge_params *p = &ctx->params;
        if (merge_threads != MERGE_POOL_THREADS) {
            pool_destroy(p->pool);
            p->pool = nullptr;
            ASSERT_EQ(0, pool_init(&p->pool, merge_threads));
        }
        for (int k = 0; k < n; ++k) p->frame_bufs[k] = work[size_t(k)].data();
        picture spare(work[0].size());
        if (n == 1) p->frame_bufs[1] = spare.data();  // the buffer the merge clears as its output
        out.assign(work[0].size(), prefill);
        merge_fill_params(ctx);
        ASSERT_EQ(0, merge_get_buffer(ctx));
        core_sigmaBLK(p);
        if (fail_band_queue) alloc_fail_from(1);
        core_merge_blks(ctx, out.data());
        alloc_fail_from(0);
        const size_t A = size_t(p->pw) * p->ph;
        max_map.assign(p->max_map, p->max_map + A);
        min_map.assign(p->min_map, p->min_map + A);
        if (inspect) inspect(p);
        merge_release(ctx);
    }
    const uint8_t *luma() const { return out.data(); }
};

inline double psnr(const uint8_t *a, const uint8_t *b, size_t count) {
    double se = 0;
    for (size_t i = 0; i < count; ++i) se += double(a[i] - b[i]) * double(a[i] - b[i]);
    return 10.0 * std::log10(255.0 * 255.0 / (se / double(count) + 1e-12));
}

inline int max_abs_diff(const uint8_t *a, const uint8_t *b, size_t count) {
    int m = 0;
    for (size_t i = 0; i < count; ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

}  // namespace fusiontest
