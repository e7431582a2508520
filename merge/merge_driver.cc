/*
 * Runs the tile merge of one burst, from the session handle to the fused NV21 picture. merge_big
 * gathers the host frames in fusion order and drives merge_init, merge_run and merge_release;
 * merge_run stores the frame pointers, and zelt_sr_merge derives the run's geometry, gets the
 * padded block and starts the noise and blending steps. The steps share one merge_params record in
 * the session block. Their order is fixed: merge_init clears that record, and the block's plan is
 * computed from what merge_fill_params writes.
 */
#include <cstring>

#include "api/handle.h"
#include "debug/dump.h"
#include "merge/fusion_driver.h"
#include "merge/merge.h"
#include "merge/merge_buffer.h"
#include "merge/merge_ctx.h"
#include "merge/merge_driver.h"
#include "merge/merge_tables.h"
#include "merge/sigma_blk.h"
#include "platform/alloc.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "pool/pool.h"

// Must run before the frame pointers are stored, since the clear would erase them. The clear also
// leaves unibuf null, so merge_release can tell nothing was allocated if the run stops early.
int merge_init(mfnr_handle *h, merge_ctx *ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    merge_params *p = &ctx->params;
    // The per-frame arrays hold 8 entries, so later positions are dropped; merge_big applies the
    // same limit to its frame list.
    const int n = h->fuse_count < MERGE_MAX_FRAMES ? h->fuse_count : MERGE_MAX_FRAMES;
    // The displacement tables have no entry for the reference: table k - 1 belongs to position k,
    // so n = 4 takes tables 0 to 2.
    for (int k = 1; k < n; ++k) {
        ctx->src_mv_y[k - 1] = h->tile_buf_a[k - 1];
        ctx->src_mv_x[k - 1] = h->tile_buf_b[k - 1];
    }
    p->img_width = h->width;
    p->img_height = h->height;
    ctx->ref_pos = 0;
    ctx->n = n;
    ctx->T_row_max = h->T_row_max;
    ctx->T_col_max = h->T_col_max;
    ctx->tile_size = h->tile_scale[0];

    // A session pool of the merge's size is used as it is: its workers are
    // awake from the alignment, and no threads are started and joined per
    // burst. Smaller session pools keep a merge pool of its own size.
    if (h->pool && h->pool->thread_count == MERGE_POOL_THREADS) {
        p->pool = h->pool;
        // Tells merge_release to leave this pool running, because the session still owns it.
        p->pool_shared = 1;
    } else if (pool_init(&p->pool, MERGE_POOL_THREADS) != 0) {
        LOGE("  pool_init failed\n");
        // merge_big returns on this failure without calling merge_release, so nothing may be held
        // at this point.
        p->pool = nullptr;
        return 1;
    }

    p->merge_buf = h->merge_buf;
    p->merge_mode = h->merge_mode;
    p->frame_total = h->frame_total;
    p->mv_t0 = h->mv_t[0];
    p->mv_t1 = h->mv_t[1];
    p->mv_t2 = h->mv_t[2];
    p->mv_t3 = h->mv_t[3];
    p->mv_r0 = h->mv_r[0];
    p->mv_r1 = h->mv_r[1];
    p->mv_r2 = h->mv_r[2];
    p->merge_prefilter = uint8_t(h->merge_prefilter);
    p->weight_sigma1 = h->weight_sigma1;
    p->weight_sigma1_uv = h->weight_sigma1_uv;
    p->weight_sigma2 = h->weight_sigma2;
    p->reduce_outliers_sigma = h->reduce_outliers_sigma;
    p->border_copy = h->border;
    p->lens_denoise_ratio = h->lens_denoise_ratio;
    p->ghost_denoise_ratio = h->ghost_denoise_ratio;
    p->ref_add_ratio = h->ref_add_ratio;
    p->green_add_ratio = h->green_add_ratio;
    p->sharpen_ratio = h->sharpen_ratio;
    p->multi_scale_denoise_enable = h->multi_scale_denoise_enable;
    p->py_denoise_sigma = h->py_denoise_sigma;
    p->single_denoise_sigma = h->single_denoise_sigma;
    p->noise_add_back_ratio = h->noise_add_back_ratio;
    p->single_denoise_sigma_boun = h->single_denoise_sigma_boun;
    p->reduce_lum_thr = h->reduce_lum_thr;
    p->reduce_len_thr = h->reduce_len_thr;
    p->reduce_var_thr = h->reduce_var_thr;
    p->lum_sigma = h->lum_sigma;
    p->increase_ratio = h->increase_ratio;
    p->unaligned_thr = h->unaligned_thr;
    p->round_nearest = h->round_nearest;
    p->outside_reach = h->outside_reach;
    p->subpixel_align = h->subpixel_align;
    p->detail_gain = merge_detail_gain(h->merge_detail_weight);
    p->detail_floor = merge_detail_floor(h->merge_detail_floor);

    p->small_w = h->small_w;
    p->small_h = h->small_h;
    p->small_stride = h->small_stride;
    p->small_stride2 = h->small_stride2;
    p->small_rows = h->small_rows;
    p->small_pad_y = h->small_pad_y;
    p->small_pad_y2 = h->small_pad_y2;
    p->small_pad_x = h->small_pad_x;
    p->small_pad_x2 = h->small_pad_x2;
    // Entries from n on keep the null of the clear.
    for (int k = 0; k < n; ++k) {
        p->small_base[k] = h->small_imgs[k].start;
        p->small_origin[k] = h->small_imgs[k].origin;
    }
    p->pic_width = h->width;
    p->pic_height = h->height;

    const hanwin_desc &hw = h->hanwin;
    p->luma_window = hw.luma_window;
    p->chroma_window = hw.chroma_window;
    p->den_y_base = hw.den_y_base;
    p->den_c_base = hw.den_c_base;
    // Pointers alone are copied; the window-sum planes stay in the session block and serve every
    // burst of the session.
    for (int i = 0; i < MERGE_BANDS; ++i) {
        p->den_y[i] = hw.den_y[i];
        p->den_c[i] = hw.den_c[i];
    }
    return 0;
}

void tile_merge_adapt(merge_ctx *ctx, merge_params *p, int pw, int ph, uint16_t **band_slots, uint8_t *out) {
    (void)pw;
    (void)ph;
    (void)band_slots;  // the band records address the slots through the context
    double t0 = clock_ms();
    core_sigmaBLK(p);
    LOGD("\t\tcore_sigmaBLK: %.3f ms\n", clock_ms() - t0);
    t0 = clock_ms();
    core_merge_blks(ctx, out);
    LOGD("\t\tcore_merge_blks: %.3f ms\n", clock_ms() - t0);
}

// Must come before merge_get_buffer, whose plan sizes the block from these fields: a width of 4000
// with border 16 gives padded rows of 4032 bytes.
void merge_fill_params(merge_ctx *ctx) {
    merge_params *p = &ctx->params;
    const int n = ctx->n;
    p->img_width = p->width = p->pic_width;
    p->img_height = p->height = p->pic_height;
    p->fuse_count = n;
    p->tile_size = ctx->tile_size;
    // The reference fills slots 0 and 1, so position k lands in slot k + 1; with n = 8 the last
    // one is slot 8, the end of the 9-entry array.
    p->input_bufs[0] = p->input_bufs[1] = p->frame_bufs[0];
    for (int k = 1; k < n; ++k) p->input_bufs[k + 1] = p->frame_bufs[k];
    p->T_row_max = ctx->T_row_max;
    p->T_col_max = ctx->T_col_max;
    p->tile_step = ctx->tile_size;
    // Tied to the tile step: 32 + 2 * 16 = 64 is the side of the luma window and equals
    // MERGE_RING_ROWS, so none of these can change alone.
    p->border = 16;
    for (int k = 1; k < n; ++k) {
        p->mv_y[k] = ctx->src_mv_y[k - 1];
        p->mv_x[k] = ctx->src_mv_x[k - 1];
    }
}

int zelt_sr_merge(merge_ctx *ctx, uint8_t *out) {
    merge_params *p = &ctx->params;
    merge_fill_params(ctx);
    // Besides allocating, this sets pw and ph and pads the frames, which overwrites host frames
    // from position 2 on when they are padded in place.
    const int rc = merge_get_buffer(ctx);
    if (rc != 0) {
        LOGE("merge_get_buffer error, return %d\n", rc);
        return rc;
    }
    const double t0 = clock_ms();
    tile_merge_adapt(ctx, p, p->pw, p->ph, p->band_out, out);
    LOGD("\ttile_merge_adapt(%dx%d): %.3f ms\n", p->T_row_max, p->T_col_max, clock_ms() - t0);
    return 0;
}

int merge_run(merge_ctx *ctx, const merge_frame_desc *frames, const merge_frame_desc *out) {
    uint8_t *out_buf = out ? out->buffer : nullptr;
    if (!ctx || !frames || !out_buf) {
        LOGE("handle is null, %p, %p, %p!\n", static_cast<void *>(ctx), static_cast<const void *>(frames),
             static_cast<void *>(out_buf));
        return 1;
    }
    const double t0 = clock_ms();
    // Every frame is checked before zelt_sr_merge allocates or pads anything, so a null buffer
    // ends the run with the host pictures untouched.
    for (int k = 0; k < ctx->n; ++k) {
        if (!frames[k].buffer) {
            LOGE("hdr3_merge_process input is null, %p, %d\n", static_cast<void *>(frames[k].buffer), k);
            return 1;
        }
        ctx->params.frame_bufs[k] = frames[k].buffer;
    }
    const int rc = zelt_sr_merge(ctx, out_buf);
    if (rc != 0) {
        LOGE("zelt_sr_merge return %d\n", rc);
        return rc;
    }
    LOGI("MFNR_5_TIMER: ------- %f ms. merge_run\n", clock_ms() - t0);
    return 0;
}

// Serves both a finished and a failed run. Pool and block pointers are nulled afterwards, so a
// second call does not destroy the pool or free the block again.
void merge_release(merge_ctx *ctx) {
    if (!ctx) {
        LOGD(" invalid ctx!\n");
        return;
    }
    // Its own workers go first: unmapping the block then interrupts only the
    // cores that still run the session's threads to flush their translations.
    if (ctx->params.pool && !ctx->params.pool_shared) pool_destroy(ctx->params.pool);
    ctx->params.pool = nullptr;
    ctx->params.pool_shared = 0;
    // This takes the address as allocated, not the 64-byte boundary the entries count from; for an
    // address 16 past a boundary, the two differ by 48 bytes.
    mfnr_free(ctx->params.unibuf);
    ctx->params.unibuf = nullptr;
}

int merge_big(mfnr_handle *h) {
    if (!h) {
        LOGI("hdr_merge input null\n");
        return 1;
    }
    const double t_start = clock_ms();
    const int W = h->width, H = h->height;
    const int n = h->fuse_count < MERGE_MAX_FRAMES ? h->fuse_count : MERGE_MAX_FRAMES;
    merge_frame_desc frames[MERGE_MAX_FRAMES] = {};
    for (int k = 0; k < n; ++k) frames[k] = {h->input_records[h->frame_order[k]].buffer, W, H};
    // The fused picture goes into the buffer of order position 1.
    merge_frame_desc out = {n > 1 ? frames[1].buffer : nullptr, W, H};
    // Position 1 can receive the result because the plan neither pads it in place nor puts merge
    // regions in it. With a single frame the pointer is null and merge_run returns 1. It is set
    // before the merge runs, so the return code tells whether the picture is there.
    h->result_img = out.buffer;

    merge_ctx *ctx = merge_ctx_of(h);
    if (merge_init(h, ctx) != 0) return 1;

    const int rc = merge_run(ctx, frames, &out);
    if (rc != 0) {
        LOGE("MFNR_5_TIMER: zelt_hdr_merge_run error\n");
        merge_release(ctx);
        return rc;
    }
    saveYUVNV21(0, out.buffer, out.buffer + size_t(W) * H, "big_merge", W, H, h->session_id);

    const double t_deinit = clock_ms();
    // The result survives this: it lies in a host frame, not in the block being freed.
    merge_release(ctx);
    const double t_end = clock_ms();
    LOGI("MFNR_5_TIMER: ------- %f ms. merge-deinit\n", t_end - t_deinit);
    LOGI("MFNR_5_TIMER: ---------- %f ms. merge_big\n", t_end - t_start);
    return 0;
}
