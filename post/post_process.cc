/*
 * Finishes a merged picture by running the luma plane of result_img through a series of stages and
 * writing the outcome back over it. post_process gets its buffers from ppInit, runs the ghost and
 * residual stages when they are enabled, and then hands over to luma_chain or to the border filter
 * alone, depending on merge_mode. The pointer working carries the current luma from stage to
 * stage. Work planes are reused for different contents along the way, so the order of the stages
 * matters.
 */
#include "api/handle.h"
#include "debug/dump.h"
#include "platform/alloc.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "post/border_noise.h"
#include "post/filters.h"
#include "post/ghost.h"
#include "post/hue.h"
#include "post/lens.h"
#include "post/merge_maps.h"
#include "post/post.h"
#include "post/post_memory.h"
#include "post/residual_stage.h"
#include "post/sharpen.h"

namespace {

void log_step(const char *name, double since) { LOGI("MFNR_5_TIMER: --pp-- %f ms. %s\n", clock_ms() - since, name); }

// merge_mode 0 after the ghost pass: maps, add-back stages, sharpening and
// pyramid denoise into work_a, then the border filter into the result.
void luma_chain(mfnr_handle *h, const pp_work &w, uint8_t *working, uint8_t *luma, int margin) {
    const int W = h->width, H = h->height;
    const uint8_t *chroma = luma + size_t(W) * size_t(H);
    const uint8_t *ref = h->input_records[h->ref_index].buffer;
    // img_pre_process later receives this whole scratch area again, so the maps placed here must
    // be consumed before that call.
    const pp_scratch_layout s = pp_scratch_offsets(W, H);
    int16_t *hue_map = reinterpret_cast<int16_t *>(w.scratch + s.hue_map);
    float *sat_map = reinterpret_cast<float *>(w.scratch + s.sat_map);
    uint8_t *blur_half = w.scratch + s.blur_half;
    uint8_t *luma16 = w.scratch + s.luma16;

    double t = clock_ms();
    if (w.green_on) get_ref_hmap(h->pool, w.half_luma, chroma, W, H, w.work_a, w.work_b, hue_map, sat_map);
    log_step("get_ref_hmap", t);

    t = clock_ms();
    // get_ref_hmap is also given work_a, so the gradient map has to come after it; imdilate reads
    // the map from there.
    cal_gradient_map(h->pool, working, w.work_a, W, H);
    log_step("cal_gradient_map", t);

    t = clock_ms();
    // Height goes before width in this call, as in imdilate, unlike the neighbouring stages.
    gauss_filter(h->pool, w.half_luma, blur_half, H / 2, W / 2);
    log_step("gauss_filter", t);

    t = clock_ms();
    ResizeBilinearFloat(h->pool, blur_half, luma16, W / 2, H / 2, W / 4, H / 4, h->round_nearest != 0);
    log_step("ResizeBilinearFloat(1/16)", t);

    if (w.ref_on) {
        t = clock_ms();
        imdilate(h->pool, w.work_a, w.dilated_grad, H, W);
        log_step("imdilate", t);

        t = clock_ms();
        // blur_half is handed over as float storage here, which is possible only because the
        // resize to luma16 has already read the blurred picture.
        get_Lens_map(h->pool, w.work_b, W, H, reinterpret_cast<float *>(blur_half), 512.0f);
        log_step("get_Lens_map", t);

        t = clock_ms();
        const pp_merge_maps maps = pp_merge_maps_of(h);
        lum_ref_enhance(h->pool, working, luma16, ref, W, H, w.work_b, maps.max_map, maps.min_map, w.dilated_grad,
                        h->border, h->ref_add_ratio);
        log_step("lum_ref_enhance", t);
    }
    if (w.green_on) {
        t = clock_ms();
        // The hue and saturation maps are filled under the same green_on flag, so they are set
        // whenever this runs.
        green_ref_addback(h->pool, working, ref, hue_map, sat_map, W, H, w.work_a, h->green_add_ratio,
                          reinterpret_cast<float *>(w.scratch + s.hue_weights));
        log_step("green_ref_addback", t);
    }
    // The result's luma is free once the sharpening has read the working luma:
    // the pyramid rebuilds into it, and the border filter then works in place.
    const uint8_t *prepared = img_pre_process(h, working, w.work_a, W, H, h->multi_scale_denoise_enable, w.scratch,
                                              w.work_b, h->sharpen_ratio, h->py_denoise_sigma, luma);

    t = clock_ms();
    single_noise(h, prepared, luma, W, H, margin, w.scratch, h->single_denoise_sigma_boun);
    log_step("single_noise", t);
}

}  // namespace

int post_process(mfnr_handle *h) {
    const double t_all = clock_ms();
    double t = clock_ms();
    // The capture driver calls this only after a merge that set result_img.
    pp_work w;
    const int rc = ppInit(h, &w);
    if (rc != 0) {
        LOGE("post_process fail, error: %d\n", rc);
        return rc;
    }
    log_step("init", t);

    const int W = h->width, H = h->height;
    uint8_t *luma = h->result_img;
    const int margin = h->tile_scale[0] - h->border;

    if (h->merge_mode == PP_FULL_CHAIN_MODE) {
        t = clock_ms();
        // Taken before the ghost pass, so the maps built from half_luma reflect the merged luma.
        // With nearest rounding, four smoothing sums totalling 12864 (100.5 x 128) give (12864 +
        // 64) >> 7 = 101.
        downscale(h->pool, luma, W, H, w.half_luma, h->round_nearest != 0);
        log_step("downscale", t);
    }

    uint8_t *working = luma;
    if (h->ghost_denoise_ratio > 0.0f) {
        t = clock_ms();
        const pp_merge_maps maps = pp_merge_maps_of(h);
        // The output needs its own plane: each pixel's step reads its eight unfiltered neighbours.
        ghost_denoise(h->pool, luma, w.ghost_out, W, H, maps.ghost_source, h->T_row_max, h->border, w.ghost_regions,
                      h->ghost_denoise_ratio, h->round_nearest != 0);
        working = w.ghost_out;
        log_step("ghost_denoise", t);
    }
    if (residual_stage_on(h)) {
        t = clock_ms();
        residual_stage_run(h, w, working);
        log_step("residual_denoise", t);
    }

    if (h->merge_mode == PP_FULL_CHAIN_MODE) {
        luma_chain(h, w, working, luma, margin);
    } else {
        t = clock_ms();
        // With the ghost pass off, working is luma itself and the filter reads and writes one
        // plane.
        single_noise(h, working, luma, W, H, margin, w.scratch, h->single_denoise_sigma_boun);
        log_step("single_noise", t);
    }

    saveYUVNV21(0, luma, luma + size_t(W) * size_t(H), "post_process", W, H, h->session_id);

    t = clock_ms();
    if (w.block) mfnr_free(w.block);
    log_step("deinit", t);
    LOGI("MFNR_5_TIMER: ---------- %f ms. post_process\n", clock_ms() - t_all);
    return 0;
}
