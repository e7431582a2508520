/*
 * Session set-up turns the host's parameters and the tuning record into a handle with its working
 * memory laid out. The steps depend on each other in order: the check corrects both records in
 * place, the initialisation copies them and derives every size, and the memory plan allocates one
 * block from those sizes and points the handle's tables into it. The buffer sizes are computed in
 * session_init_handle but the pointers are advanced in session_memory_plan, so a change to one
 * layout must be made in both. All the carved pointers belong to the block at still_mem and are
 * released with it.
 */
#include "api/session.h"

#include <cmath>
#include <cstring>

#include "align/block_match.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "tuning/tuning_ranges.h"

namespace {

// A tuning value that is NaN or infinite has no defined meaning in any stage;
// it fails initialisation instead of reaching a formula. The float keys that
// reach a stage are those with a sound range.
bool tuning_floats_finite(const tuning_param *t) {
    size_t count = 0;
    const tuning_range *ranges = tuning_ranges(&count);
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        if (!ranges[i].is_float) continue;
        const double v = tuning_range_value(ranges[i], t);
        if (!std::isfinite(v)) {
            LOGE("tuning_param %s = %f is not a finite number\n", ranges[i].key, v);
            // The loop goes on after a bad value, so one failed initialisation logs every
            // non-finite key and not just the first.
            ok = false;
        }
    }
    return ok;
}

}  // namespace

bool roi_unusable(uint16_t roi_x, uint16_t roi_y, uint16_t roi_w, uint16_t roi_h, int width, int height) {
    // A region that ends exactly on the picture edge is accepted: x 1333 and width 2667 fit a
    // 4000-pixel row. The sums are formed in 32 bits, so two large 16-bit values cannot wrap round
    // and pass as small ones.
    return (roi_w == 0 && roi_h == 0) || int32_t(roi_y) + int32_t(roi_h) > height ||
           int32_t(roi_x) + int32_t(roi_w) > width;
}

int session_check_params(mfnr_init_param *param, tuning_param *tuning) {
    LOGI("now tuning_param ratio_resolution = %d\n", tuning->ratio_resolution);
    LOGI("now tuning_param tile_scale:  %d, %d, %d, %d\n", tuning->tile_scale0, tuning->tile_scale1,
         tuning->tile_scale2, tuning->tile_scale3);
    // The tile scales are replaced before any test can reject the session, so the tuning record
    // may be changed even when the result is -2. A value of 7 becomes the default here while 8 is
    // kept; the last scale accepts values from 4 up. The caller warns about ranges and dumps the
    // configuration afterwards, so both see the corrected values.
    if (tuning->tile_scale0 <= 7) {
        LOGI("tuning_param tile_scale[0] = %d , < 8, not suitable, set to 32;\n", tuning->tile_scale0);
        tuning->tile_scale0 = 32;
    }
    if (tuning->tile_scale1 <= 7) {
        LOGI("tuning_param tile_scale[1] = %d , < 8, not suitable, set to 16;\n", tuning->tile_scale1);
        tuning->tile_scale1 = 16;
    }
    if (tuning->tile_scale2 <= 7) {
        LOGI("tuning_param tile_scale[2] = %d , < 8, not suitable, set to 8;\n", tuning->tile_scale2);
        tuning->tile_scale2 = 8;
    }
    if (tuning->tile_scale3 <= 3) {
        LOGI("tuning_param tile_scale[3] = %d , < 4, not suitable, set to 4;\n", tuning->tile_scale3);
        tuning->tile_scale3 = 4;
    }
    const int width = param->width;
    const int height = param->height;
    if (width > MFNR_MAX_SIDE || height > MFNR_MAX_SIDE) {
        LOGI("wrong input image size: %d x %d\n", width, height);
        return -2;
    }
    // Every stage keeps inside its buffers from MFNR_MIN_SIDE up; NV21 needs even sides.
    if (width < MFNR_MIN_SIDE || height < MFNR_MIN_SIDE || (width & 1) || (height & 1)) {
        LOGI("wrong input image size: %d x %d\n", width, height);
        LOGI("image sides must be even and at least %d\n", MFNR_MIN_SIDE);
        return -2;
    }
    if (param->frame_total < 1 || param->frame_total > MFNR_MAX_FRAMES) {
        LOGI("wrong frame total: %d, must be 1 to %d\n", param->frame_total, MFNR_MAX_FRAMES);
        return -2;
    }
    // A non-finite value is rejected here, before session_init_handle copies or scales it.
    if (!tuning_floats_finite(tuning)) return -2;
    LOGI("init gain = %d\n", param->gain);
    if (roi_unusable(param->roi_x, param->roi_y, param->roi_w, param->roi_h, width, height)) {
        LOGI("ROI size is abnormal. (%d, %d), width = %d, height = %d\n", param->roi_x, param->roi_y, param->roi_w,
             param->roi_h);
        // Start and size get the same third, which centres the region: a width of 4000 gives 1333
        // for both, covering columns 1333 to 2665. This comes after every rejection, so a call
        // that returns -2 leaves the host's record untouched. The host sees the replacement in its
        // own record, and session_init_handle copies it from there.
        param->roi_w = param->roi_x = uint16_t(width / 3);
        param->roi_h = param->roi_y = uint16_t(height / 3);
    }
    return 0;
}

void session_init_handle(mfnr_handle *h, const mfnr_init_param *param, const tuning_param *t) {
    h->platform = param->platform;
    h->width = h->out_width = param->width;
    h->height = h->out_height = param->height;
    h->yuv_node = param->yuv_node;
    h->frame_total = param->frame_total;
    h->roi_x = param->roi_x;
    h->roi_y = param->roi_y;
    h->roi_w = param->roi_w;
    h->roi_h = param->roi_h;
    h->frame_index = 0;
    // The pool pointer is cleared without destroying a pool, so this function has to run before
    // pool_init. Run later, it would lose the running pool.
    h->pool = nullptr;
    h->result_img = nullptr;

    const int W = h->width, H = h->height;
    // Tiles per side, rounded up so that a partial tile at the right or bottom edge counts: 1000 x
    // 750 gives 32 columns and 24 rows. The 31 and the shift by 5 are tied to the tile size of 32
    // set just below; they must change together.
    h->T_col_max = (W + 31) >> 5;
    h->T_row_max = (H + 31) >> 5;
    h->tile_scale[0] = 32;
    h->tile_scale[1] = 16;
    h->tile_scale[2] = 16;
    h->tile_scale[3] = 8;
    LOGI("init mfnr handle, inputImgW: %d inputImgH: %d total frame: %d yuvNode=%d\n", W, H, h->frame_total,
         h->yuv_node);
    LOGI("init mfnr handle, T_row_max: %d, T_col_max: %d, tile_scale: %d, %d, %d, %d\n", h->T_row_max, h->T_col_max,
         h->tile_scale[0], h->tile_scale[1], h->tile_scale[2], h->tile_scale[3]);

    h->ratio_resolution = t->ratio_resolution;
    h->mv_t[0] = t->mv_t0;
    h->mv_t[1] = t->mv_t1;
    h->mv_t[2] = t->mv_t2;
    h->mv_t[3] = t->mv_t3;
    h->mv_r[0] = t->mv_r0;
    h->mv_r[1] = t->mv_r1;
    h->mv_r[2] = t->mv_r2;
    h->merge_mode = t->merge_mode;
    h->merge_prefilter = t->merge_prefilter;
    h->weight_sigma1 = t->weight_sigma1;
    h->weight_sigma1_uv = t->weight_sigma1_uv;
    h->weight_sigma2 = t->weight_sigma2;
    h->reduce_outliers_sigma = t->reduce_outliers_sigma;
    h->lens_denoise_ratio = t->lens_denoise_ratio;
    h->ghost_denoise_ratio = t->ghost_denoise_ratio;
    h->ref_add_ratio = t->ref_add_ratio;
    h->green_add_ratio = t->green_add_ratio;
    h->sharpen_ratio = t->sharpen_ratio;
    h->multi_scale_denoise_enable = t->multi_scale_denoise_enable;
    // The tuning record holds this sigma and the two single-frame ones in units of 1/10000, so 25
    // is stored as 0.0025. The handle and the log line at the end show the scaled value.
    h->py_denoise_sigma = t->py_denoise_sigma / 10000.0f;
    h->single_denoise_sigma = t->single_denoise_sigma / 10000.0f;
    h->noise_add_back_ratio = t->noise_add_back_ratio;
    h->single_denoise_sigma_boun = t->single_denoise_sigma_boun / 10000.0f;
    h->reduce_lum_thr = t->reduce_lum_thr;
    h->reduce_len_thr = t->reduce_len_thr;
    h->reduce_var_thr = t->reduce_var_thr;
    h->lum_sigma = t->lum_sigma;
    h->increase_ratio = t->increase_ratio;
    h->unaligned_thr = t->unaligned_thr;
    h->reserved = t->reserved;
    h->round_nearest = t->round_nearest_enable;
    h->residual_sigma = t->residual_denoise_sigma;
    h->residual_static = t->residual_denoise_static;
    h->residual_motion = t->residual_denoise_motion;
    h->residual_reject = t->residual_denoise_reject;
    h->residual_shot = t->residual_denoise_shot;
    if (h->residual_sigma > 0.0f)
        LOGD("residual denoise: (residual_denoise_sigma: %f), (residual_denoise_static: %f), "
             "(residual_denoise_motion: %f), (residual_denoise_reject: %f), (residual_denoise_shot: %f)\n",
             double(h->residual_sigma), double(h->residual_static), double(h->residual_motion),
             double(h->residual_reject), double(h->residual_shot));
    h->residual_patch = t->residual_denoise_patch;
    if (h->residual_sigma > 0.0f && h->residual_patch != 0.0f)
        LOGD("residual denoise: (residual_denoise_patch: %f)\n", double(h->residual_patch));
    h->chroma_denoise_sigma = t->chroma_denoise_sigma;
    h->chroma_denoise_luma_sigma = t->chroma_denoise_luma_sigma;
    h->chroma_denoise_spatial_sigma = t->chroma_denoise_spatial_sigma;
    if (h->chroma_denoise_sigma != 0.0f)
        LOGD("chroma denoise: chroma_denoise_sigma %f, chroma_denoise_luma_sigma %f, chroma_denoise_spatial_sigma %f\n",
             double(h->chroma_denoise_sigma), double(h->chroma_denoise_luma_sigma),
             double(h->chroma_denoise_spatial_sigma));
    h->chroma_denoise_reject = t->chroma_denoise_reject;
    if (h->chroma_denoise_reject != 0.0f)
        LOGD("chroma reject: chroma_denoise_reject %f\n", double(h->chroma_denoise_reject));
    h->border = 16;
    h->align_level_param[0] = 1;
    h->align_level_param[1] = 2;
    // This reads the handle's copy of merge_mode, so it must stay after the copy above. The four
    // values also have to be complete before outside_margins uses them.
    h->align_level_param[2] = h->merge_mode <= 1 ? 2 : 1;
    h->align_level_param[3] = 1;
    h->outside_reach = 0;
    if (t->outside_match_enable) {
        int margin[4];
        outside_margins(h->align_level_param, margin);
        // Only the margin of level 0 is kept, narrowed to 8 bits; with the option off the reach
        // stays 0.
        h->outside_reach = uint8_t(margin[0]);
        LOGD("outside_match_enable = %d: border blocks match up to %d pixels outside the picture\n",
             int(t->outside_match_enable), margin[0]);
    }
    h->merge_detail_weight = t->merge_detail_weight;
    h->merge_detail_floor = t->merge_detail_floor;
    if (t->merge_detail_weight != 0.0f)
        LOGD("merge_detail_weight = %f: the luma weights also judge each frame's 2 x 2 full-resolution difference "
             "beyond merge_detail_floor %f\n",
             double(t->merge_detail_weight), double(t->merge_detail_floor));
    h->subpixel_align = t->subpixel_align_enable;
    if (t->subpixel_align_enable)
        LOGD("subpixel_align_enable = %d: candidate tiles are read at quarter-pixel offsets\n",
             int(t->subpixel_align_enable));

    h->still_mem_size = 0;
    std::memset(&h->align, 0, sizeof h->align);

    // Reduced (half-size) images of the alignment, with their borders.
    const int T = h->tile_scale[0];
    // The sides are rounded up to whole tiles: 1000 x 750 becomes 1024 x 768, so the reduced image
    // is 500 x 375 and its tiled area 512 x 384.
    const int Wt = (W + T - 1) / T * T;
    const int Ht = (H + T - 1) / T * T;
    h->small_w = W / 2;
    h->small_h = H / 2;
    h->small_tiled_w = Wt / 2;
    h->small_tiled_h = Ht / 2;
    // The 32 extra full-size pixels become 16 at half size, split into 8 on each side. A width of
    // 1000 gives a stride of 516 and small_pad_x 8.
    h->small_stride = h->small_stride2 = (W + 32) / 2;
    h->small_rows = (H + 32) / 2;
    h->small_extra_w = h->small_tiled_w - h->small_w;
    h->small_extra_h = h->small_tiled_h - h->small_h;
    h->small_pad_y = h->small_pad_y2 = (h->small_rows - h->small_h) / 2;
    h->small_pad_x = h->small_pad_x2 = (h->small_stride - h->small_w) / 2;
    // The tiled area with its borders can be larger than stride by rows, so the allocation takes
    // the larger extent on each axis. For 1000 x 750 that is 528 x 400 against 516 x 391, or
    // 211200 bytes after rounding up to a multiple of 64. The stride itself stays 516.
    const int span_w = h->small_stride > h->small_tiled_w + 2 * h->small_pad_x ? h->small_stride
                                                                               : h->small_tiled_w + 2 * h->small_pad_x;
    const int span_h = h->small_rows > h->small_tiled_h + 2 * h->small_pad_y ? h->small_rows
                                                                             : h->small_tiled_h + 2 * h->small_pad_y;
    h->small_img_size = (span_w * span_h + 63) / 64 * 64;
    // Byte offset of pixel (0, 0) past the top and left borders: 8 + 8 * 516 = 4136 for a width of
    // 1000.
    h->small_img_origin = h->small_pad_x + h->small_pad_y * h->small_stride;
    std::memset(h->small_imgs, 0, sizeof h->small_imgs);

    hanwin_desc &hw = h->hanwin;
    // The window is the tile plus 16 pixels on each side, 64 for a tile of 32. The sizes below are
    // in bytes and the elements are uint16, hence the factor 2: s0 is 8192, s1 and s4 are 2048, s5
    // is 512.
    const int K = T + 32;
    hw.border = 16;
    hw.tile_size = T;
    hw.width = W;
    hw.height = H;
    hw.padded_width = W + 32;
    hw.padded_height = H + 32;
    hw.tile_rows = h->T_row_max;
    hw.tile_cols = h->T_col_max;
    hw.window_size = K;
    hw.half_window_size = K / 2;
    hw.s0 = 2 * K * K;
    hw.s1 = 2 * (K / 2) * (K / 2);
    // Room for four planes of uint16, which gives the factor 8. Each plane holds a quarter of the
    // tile rows, rounded up, plus three: 24 tile rows give 6 + 3 = 9, or 288 pixel rows.
    hw.s2 = 8 * (W + 32) * T * ((h->T_row_max + 3) / 4 + 3);
    hw.s3 = (4 * ((W + 32) * (T * ((h->T_row_max + 3) / 8 + 2) + T / 2))) / 8 * 8;
    hw.s4 = 2 * (K / 2) * (K / 2);
    hw.s5 = 2 * (K / 4) * (K / 4);
    // This sum must equal the distance the pointer walk in session_memory_plan covers. The ten s1
    // are the chroma window plus nine units of luma quarters, which works because s1 equals s4;
    // the nine s5 are the chroma quarters.
    hw.total_size = hw.s0 + 10 * hw.s1 + hw.s2 + hw.s3 + 9 * hw.s5;
    LOGI("MFNR_MEM: hanWinBufSize %.3f MB\n", double(float(hw.total_size) / 1024.0f / 1024.0f));

    LOGI("MFNR5 tuning param: (ratio_resolution: %d), (mv_t: %d, %d, %d, %d), (mv_r: %d, %d, %d), (merge_mode: %d), "
         "(merge_prefilter: %d), (weight_sigma1: %f), \n(weight_sigma1_uv: %f), (lum_sigma: %f), "
         "(reduce_outliers_sigma: %f), (reduce_lum_thr: %d), (reduce_len_thr: %d), \n(reduce_var_thr: %d), "
         "(increase_ratio: %d), (unaligned_thr: %f), (lens_denoise_ratio: %f), (ghost_denoise_ratio: %f), "
         "\n(ref_add_ratio: %f), (green_add_ratio: %f), (sharpen_ratio: %f), (multi_scale_denoise_enable: %d), "
         "(py_denoise_sigma: %f), \n(single_denoise_sigma_boun: %f), (reserved: %d)\n",
         h->ratio_resolution, h->mv_t[0], h->mv_t[1], h->mv_t[2], h->mv_t[3], h->mv_r[0], h->mv_r[1], h->mv_r[2],
         h->merge_mode, h->merge_prefilter, double(h->weight_sigma1), double(h->weight_sigma1_uv),
         double(h->lum_sigma), double(h->reduce_outliers_sigma), h->reduce_lum_thr, h->reduce_len_thr,
         h->reduce_var_thr, h->increase_ratio, double(h->unaligned_thr), double(h->lens_denoise_ratio),
         double(h->ghost_denoise_ratio), double(h->ref_add_ratio), double(h->green_add_ratio),
         double(h->sharpen_ratio), h->multi_scale_denoise_enable, double(h->py_denoise_sigma),
         double(h->single_denoise_sigma_boun), h->reserved);
}

int session_memory_plan(mfnr_handle *h) {
    const int W = h->width, H = h->height, N = h->frame_total, T = h->tile_scale[0];
    const int TT = h->T_row_max * h->T_col_max;
    hanwin_desc &hw = h->hanwin;
    // Displacement tables of every non-reference frame a burst can have.
    const int still_part = MAX_NON_REFERENCE_FRAMES * TILE_SHIFT_BYTES * TT;
    const int merge_record = MERGE_CTX_SIZE;
    const int merge_buffer = (W + 2 * T) * (H + 2 * T) * 3 + hw.s3 / 2;
    LOGI("MFNR_MEM: stillBufSize %d bytes\n", still_part);
    LOGI("MFNR_MEM: mergeHandleSize %d bytes\n", merge_record);
    LOGI("MFNR_MEM: mergeBufSize %d bytes\n", merge_buffer);
    const int total = still_part + merge_record + merge_buffer + hw.total_size;
    // The size is recorded before the allocation is tried. mfnr_capability later adds it to its
    // memory estimate.
    h->still_mem_size = total;
    uint8_t *block = static_cast<uint8_t *>(mfnr_calloc(size_t(total), 1));
    if (!block) {
        LOGE("MFNR_MEM: malloc %d bytes failed\n", total);
        return -1;
    }
    LOGI("MFNR_MEM: still memory %d bytes, pos = %p, (%f MB)\n", total, static_cast<void *>(block),
         double(float(total) / 1024.0f / 1024.0f));
    h->still_mem = block;

    // One pair of tables for each non-reference frame, so a single-frame session sets none. With
    // 24 x 32 tiles a pair takes 3072 bytes and the second table starts 1536 bytes into it. The
    // handle has seven slots in each array, which limits N to 8.
    for (int k = 0; k + 1 < N; ++k) {
        uint8_t *frame_tables = block + size_t(TILE_SHIFT_BYTES) * TT * k;
        h->tile_buf_a[k] = reinterpret_cast<int16_t *>(frame_tables);
        h->tile_buf_b[k] = reinterpret_cast<int16_t *>(frame_tables + size_t(TILE_SHIFT_TABLE_BYTES) * TT);
    }
    // The merge record follows the tables of the N - 1 frames in use, not the room reserved for
    // the largest burst. With a smaller burst the unused room therefore ends up at the end of the
    // block.
    const size_t merge_handle_offset = N < 2 ? 0 : size_t(TILE_SHIFT_BYTES) * TT * (N - 1);
    h->merge_handle = block + merge_handle_offset;
    h->merge_buf = h->merge_handle + merge_record;
    h->merge_buf_size = merge_buffer;
    // The uint16 tables start here, so the offset must be even. It is, because the picture sides
    // are even and each part before this point has an even byte count.
    hw.base = h->merge_buf + merge_buffer;

    uint8_t *p = hw.base;
    hw.luma_window = reinterpret_cast<uint16_t *>(p);
    p += hw.s0;
    hw.chroma_window = reinterpret_cast<uint16_t *>(p);
    p += hw.s1;
    hw.den_y_base = reinterpret_cast<uint16_t *>(p);
    p += hw.s2;
    hw.den_c_base = reinterpret_cast<uint16_t *>(p);
    p += hw.s3;
    for (int i = 0; i < 7; ++i) {
        hw.luma_quarter[i] = reinterpret_cast<uint16_t *>(p);
        // The last two entries are double size, so seven pointers use 5 + 2 * 2 = 9 units, as
        // total_size counts them. The chroma loop below follows the same pattern.
        p += i < 5 ? hw.s4 : 2 * hw.s4;
    }
    for (int i = 0; i < 7; ++i) {
        hw.chroma_quarter[i] = reinterpret_cast<uint16_t *>(p);
        p += i < 5 ? hw.s5 : 2 * hw.s5;
    }
    // Per-band window-sum planes (their rows are laid out by the window-sum step).
    const int pw = W + 32;
    const int c4 = (h->T_row_max + 3) / 4;
    const int rc = T * ((h->T_row_max + 3) / 8 + 2) + T / 2;
    for (int i = 0; i < 4; ++i) {
        // The step counts uint16 elements, not bytes. For 1000 x 750 a luma plane is 32 * 9 * 1032
        // = 297216 elements, and four of them fill the 2377728 bytes of s2. A chroma plane is 1032
        // * 176 / 2 = 90816 elements, and four fill the 726528 bytes of s3.
        hw.den_y[i] = hw.den_y_base + size_t(i) * T * (c4 + 3) * pw;
        hw.den_c[i] = hw.den_c_base + size_t(i) * (size_t(pw) * rc / 2);
    }
    return 0;
}
