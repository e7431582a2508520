// The session handle: everything a capture session keeps between calls.
#pragma once

#include <cstdint>

#include "align/align_types.h"
#include "include/mfnr.h"
#include "merge/hanwin.h"
#include "pool/pool.h"
#include "post/post_types.h"

enum { MERGE_CTX_SIZE = 19624, FRAME_RECORD_SIZE = 32 };

// The selection block, per frame and in this order: the 32-byte address-table
// entry, the buffer pointer, the copy of the host's record, the order entry,
// and 32 bytes no step uses. The pointer tables come before the 4-byte order
// entries so that every table is aligned for its type whatever N is.
enum {
    SELECT_ADDR_ENTRY_BYTES = 32,
    SELECT_BYTES_PER_FRAME = SELECT_ADDR_ENTRY_BYTES + 8 + FRAME_RECORD_SIZE + 4 + 32,
    SELECT_FRAME_ADDRS_AT = SELECT_ADDR_ENTRY_BYTES,
    SELECT_INPUT_RECORDS_AT = SELECT_FRAME_ADDRS_AT + 8,
    SELECT_FRAME_ORDER_AT = SELECT_INPUT_RECORDS_AT + FRAME_RECORD_SIZE,
};

// Per tile and non-reference frame: the vertical and the horizontal int16
// displacement tables; room is kept for every non-reference frame a burst can have.
enum {
    TILE_SHIFT_TABLE_BYTES = 2,
    TILE_SHIFT_BYTES = 2 * TILE_SHIFT_TABLE_BYTES,
    MAX_NON_REFERENCE_FRAMES = MFNR_MAX_FRAMES - 1,
};

struct small_img_entry {
    uint8_t *start;   // start of the reduced image
    uint8_t *origin;  // its pixel (0, 0)
    uint8_t *start2;  // start again
};

struct mfnr_handle {
    int32_t width;
    int32_t height;
    int32_t out_width;
    int32_t out_height;
    int32_t platform;
    int32_t yuv_node;
    int32_t frame_total;
    int32_t frame_index;
    int32_t thread_num;
    uint16_t roi_x, roi_y, roi_w, roi_h;
    int32_t T_row_max;
    int32_t T_col_max;
    uint8_t tile_scale[4];
    pool_t *pool;
    int32_t session_id;
    uint8_t *frame_addr_table;      // N entries of 32 bytes; start of the selection block
    int32_t *frame_order;
    uint8_t **frame_addrs;
    mfnr_frame_input *input_records;
    uint8_t *still_mem;
    int16_t *tile_buf_a[7];
    int16_t *tile_buf_b[7];
    int32_t ref_index;
    uint8_t ratio_resolution;
    int32_t fuse_count;
    int32_t mv_t[4];
    int32_t mv_r[3];
    int32_t merge_mode;
    int32_t merge_prefilter;
    float weight_sigma1, weight_sigma1_uv, weight_sigma2, reduce_outliers_sigma;
    int32_t border;
    float lens_denoise_ratio, ghost_denoise_ratio, ref_add_ratio, green_add_ratio, sharpen_ratio;
    uint8_t multi_scale_denoise_enable;
    float py_denoise_sigma, single_denoise_sigma;
    float noise_add_back_ratio;
    float single_denoise_sigma_boun;
    uint8_t reduce_lum_thr, reduce_len_thr, reduce_var_thr;
    float lum_sigma;
    uint8_t increase_ratio;
    float unaligned_thr;
    int32_t still_mem_size;
    align_state align;
    uint8_t *merge_buf;
    int32_t merge_buf_size;         // bytes at merge_buf
    uint8_t *result_img;
    uint8_t *merge_handle;          // MERGE_CTX_SIZE bytes inside still_mem
    ms_pyramid_desc pyr;
    // Reduced-image geometry.
    int32_t small_w, small_h;
    int32_t small_tiled_w, small_tiled_h;
    int32_t small_stride, small_rows, small_stride2;
    int32_t small_extra_w, small_extra_h;
    int32_t small_pad_y, small_pad_y2;
    int32_t small_pad_x, small_pad_x2;
    int32_t small_img_size;
    int32_t small_img_origin;
    small_img_entry small_imgs[8];
    hanwin_desc hanwin;
    uint8_t align_level_param[4];
    uint16_t reserved;
    uint8_t round_nearest;  // nonzero: stages round stored values to nearest
    // Residual luma denoise (post/residual_denoise.h); sigma 0 turns it off.
    float residual_sigma, residual_static, residual_motion, residual_reject, residual_shot;
    float residual_patch;  // above 0: the patch step (post/residual_patch.h) follows it
    float chroma_denoise_sigma;       // above 0: the guided chroma denoise runs
    float chroma_denoise_luma_sigma;
    float chroma_denoise_spatial_sigma;
    float chroma_denoise_reject;  // above 0: the chroma is held near the reference's (post/chroma_reject.h)
    // Level-0 pixels a matched block may reach outside the picture (the
    // outside matching; 0: blocks stay inside).
    uint8_t outside_reach;
    // Nonzero: the merge reads each candidate tile at its quarter-pixel
    // refinement of the matched vector (the sub-pixel alignment).
    uint8_t subpixel_align;
    // Weight of the merge's full-resolution agreement test (0: off).
    float merge_detail_weight;
    float merge_detail_floor;  // the fine difference the test leaves to noise, in levels
    // Nonzero while an exported call runs on this session (api/session_guard.h).
    uint32_t in_use;
};
