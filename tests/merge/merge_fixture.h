// A genuine session handle for the merge tests: handle initialisation, the
// memory plan, the session pool and the window sums, plus synthetic frames,
// reduced images and displacement tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/handle.h"
#include "api/session.h"
#include "merge/merge.h"
#include "platform/alloc.h"
#include "pool/pool.h"
#include "tests/common/kernel_check.h"
#include "tests/common/test_handle.h"
#include "tests/common/test_support.h"
#include "tuning/tuning_param.h"

namespace mergetest {

// Builds a handle filled with repeatable random frames, reduced images and tile displacements, so
// the merge can be run on its own. The session constructor sets up the handle from a tuning set
// first, then attaches the tables and reduced images, and only then fills them. The destructor
// gives back the pool, the reduced images and still_mem while the handle still exists.
inline tuning_param default_tuning() {
    tuning_param t{};
    t.tile_scale0 = 32;
    t.tile_scale1 = 16;
    t.tile_scale2 = 16;
    t.tile_scale3 = 8;
    t.mv_t0 = 1;
    t.mv_t1 = 3;
    t.mv_t2 = 5;
    t.mv_t3 = 9;
    t.mv_r0 = 20;
    t.mv_r1 = 40;
    t.mv_r2 = 80;
    t.weight_sigma1 = 0.05f;
    t.weight_sigma1_uv = 0.08f;
    t.weight_sigma2 = 0.2f;
    t.reduce_outliers_sigma = 0.3f;
    t.lum_sigma = 0.5f;
    t.lens_denoise_ratio = 0.5f;
    return t;
}

struct session {
    std::unique_ptr<mfnr_handle> h{new mfnr_handle()};
    std::vector<std::vector<uint8_t>> frames;  // NV21, arrival order
    testsupport::frame_tables tables;
    uint8_t *small_block = nullptr;

    session(int W, int H, int n, int threads = 4, const tuning_param &t = default_tuning()) {
        mfnr_init_param param = testsupport::make_init_param(W, H, n, 0, threads, "");
        // These tests' ROI: the top-left third.
        param.roi_x = param.roi_y = 0;
        param.roi_w = uint16_t(W / 3);
        param.roi_h = uint16_t(H / 3);
        testsupport::set_up_handle(h.get(), param, t, threads);
        calcHanwinBufContent(h.get(), &h->hanwin);

        tables.attach(h.get(), n);
        // The seed depends only on the size and frame count, so the same arguments give the same
        // content: 64 x 64 with 3 frames seeds 8835.
        kcheck::rng rng(uint32_t(W * 131 + H * 7 + n));
        frames.resize(size_t(n));
        for (int k = 0; k < n; ++k) {
            // frames was sized before this loop, so the pointers stored in the handle stay valid
            // while the session lives.
            frames[size_t(k)] = rng.bytes(size_t(W) * H * 3 / 2);
            h->frame_addrs[k] = frames[size_t(k)].data();
            h->input_records[k].buffer = frames[size_t(k)].data();
            // For n = 3 the order is 1, 2, 0: the last position wraps to frame 0.
            h->frame_order[k] = (k + 1) % n;  // reference is frame 1
        }
        h->fuse_count = n;
        small_block = testsupport::attach_small_images(h.get(), n);
        rng.fill_u8(small_block, size_t(h->small_img_size) * n);
        const int TT = h->T_row_max * h->T_col_max;
        // There is one table fewer than frames, so n = 1 fills none.
        for (int k = 0; k + 1 < n; ++k) {
            rng.fill_i16(h->tile_buf_a[k], size_t(TT), -4, 4);
            rng.fill_i16(h->tile_buf_b[k], size_t(TT), -4, 4);
        }
    }
    ~session() {
        if (h->pool) pool_destroy(h->pool);
        mfnr_free(small_block);
        mfnr_free(h->still_mem);
    }
    uint8_t *frame_at(int position) { return h->frame_addrs[h->frame_order[position]]; }
};

}  // namespace mergetest
