// The merge context: one record per session, in the session block, cleared
// at the start of every merge. merge_params is the part the fusion reads.
//
// Per-frame arrays indexed by order position k (mv_y, mv_x, sigma_y, sigma_c,
// mv_range) have 8 entries so that entry k belongs to position k; entry 0
// (the reference) stays null.
#pragma once

#include <cstdint>

#include "api/handle.h"
#include "pool/pool.h"

enum {
    MERGE_MAX_FRAMES = 8,
    MERGE_BANDS = 4,
    MERGE_POOL_THREADS = 4,
    // Entries of the per-run block (76 at most): 8 frame planes, 3 x 7 per-tile tables,
    // 5 band rings, 4 x 7 tile planes, scratch, origins, lens map, 8 half planes,
    // outside-matching tiles, sub-pixel tiles.
    MERGE_PLAN_MAX = 80,
    // Rows of a band's luma rings (the tile side): a band finishes the rows
    // above its next tile row before that row starts, so no more rows than
    // one tile covers are ever being summed. The chroma rings hold half.
    MERGE_RING_ROWS = 64,
    // The merge mode whose luma falloff takes weight_sigma2.
    MERGE_MODE_SIGMA2 = 234,
};

struct merge_plan_entry {
    int32_t offset;
    int32_t size;
};

// Where the plan puts a region that may lie in a lent host frame: the frame's
// order position (2 .. n - 1), or -1 for the region's own entry of the block.
struct merge_host_place {
    int32_t position;
    int32_t offset;  // bytes from the frame's start, or the plan entry
};

struct merge_params {
    int32_t img_width, img_height;  // W, H
    int32_t fuse_count;             // n
    int32_t tile_size;              // t = 32
    int32_t frame_total;            // the session's N (not read)
    int32_t width, height;          // W, H: the pair the kernels read
    int32_t pw, ph;                 // W + 2 * border, H + 2 * border

    uint8_t *input_bufs[9];  // reference twice, then positions 1 .. 7
    uint8_t *ref_planes;     // padded planar copy of the reference
    uint8_t *frame_planes[MERGE_MAX_FRAMES];  // padded luma, pw x ph; entry 0 is the reference again
    uint8_t *chroma_planes[MERGE_MAX_FRAMES]; // padded U of position k (pw / 2 x ph / 2), V A / 4 bytes on

    int16_t *mv_y[MERGE_MAX_FRAMES];  // per tile, vertical displacement of position k
    int16_t *mv_x[MERGE_MAX_FRAMES];  // horizontal

    int32_t T_row_max, T_col_max, tile_step, border;

    uint16_t *luma_window;    // 64 x 64, Q12
    uint16_t *chroma_window;  // 32 x 32, Q12
    uint16_t *den_y[MERGE_BANDS];  // per-band window sums, stride pw
    uint16_t *den_c[MERGE_BANDS];  // stride pw / 2

    uint8_t *sigma_y[MERGE_MAX_FRAMES];   // per tile, luma noise byte
    uint8_t *sigma_c[MERGE_MAX_FRAMES];   // per tile, chroma class 1 .. 10
    int16_t *mv_range[MERGE_MAX_FRAMES];  // per tile, motion range M

    uint16_t *tile_wsum[MERGE_BANDS][3];  // Y: 68 x 68, U / V: 36 x 36
    int32_t *tile_acc[MERGE_BANDS][3];
    uint8_t *weight_map[MERGE_BANDS];     // 68 x 68

    uint16_t *band_out[3];  // Y, U, V bases of the four band rings

    uint8_t *max_map, *min_map;      // whole padded picture, in the merge buffer
    uint8_t *max_count, *min_count;  // bases of the four band rings, luma layout

    uint16_t *den_y_base, *den_c_base;

    uint8_t luma_falloff[1024];
    uint8_t chroma_falloff[1024];
    uint8_t outlier_table[9600];
    uint8_t mean_diff_luma[1024];
    uint8_t mean_diff_chroma[1024];
    uint8_t lum_table[256];
    uint8_t lens_knee[256];
    uint8_t mismatch_gain[256];

    int32_t mv_t0, mv_t1, mv_t2, mv_t3;
    int32_t mv_r0, mv_r1, mv_r2;

    uint8_t merge_prefilter;
    float weight_sigma1, weight_sigma1_uv, weight_sigma2, reduce_outliers_sigma;
    int32_t border_copy;  // 16 again
    float lens_denoise_ratio, ghost_denoise_ratio, ref_add_ratio, green_add_ratio, sharpen_ratio;
    uint8_t multi_scale_denoise_enable;
    float py_denoise_sigma, single_denoise_sigma, noise_add_back_ratio, single_denoise_sigma_boun;
    uint8_t reduce_lum_thr, reduce_len_thr, reduce_var_thr;
    float lum_sigma;
    uint8_t increase_ratio;
    float unaligned_thr;
    int32_t merge_mode;

    uint8_t *merge_buf;     // the session's merge buffer
    uint8_t *diff_scratch;  // four band parts of 4 * 64 * 64 bytes
    int32_t *tile_origins;  // row origins (T_row_max), then column origins (T_col_max)

    uint8_t *lens_map;  // the upper-left quarter: lens_map_bytes(pw, ph)
    uint8_t lens_corner;
    uint8_t round_nearest;  // nonzero: normaliser and conversion round to nearest
    uint8_t outside_reach;  // pixels a candidate block may lie outside the picture
    uint8_t subpixel_align;  // nonzero: candidates are read at their sub-pixel offsets
    // Gain of the full-resolution agreement test in the luma weights, Q8
    // (0: the weights follow the half-size difference alone).
    uint16_t detail_gain;
    uint16_t detail_floor;  // the test's noise allowance, in quarter levels of its fine difference

    uint8_t *half_plane[MERGE_MAX_FRAMES];  // half-resolution plane of position k, pw * ph / 4 bytes
    uint8_t *outside_tiles;  // outside matching: four band scratches of candidate tiles (else null)
    uint8_t *subpixel_tiles;  // sub-pixel alignment: four band scratches of resampled tiles (else null)

    uint8_t *diff_map_base;           // merge_buf + 3 * pw * ph
    uint8_t *diff_map[MERGE_BANDS];   // band slices of Cb / 2 bytes

    uint8_t *small_base[MERGE_MAX_FRAMES];    // reduced image k: first byte
    uint8_t *small_origin[MERGE_MAX_FRAMES];  // its pixel (0, 0)
    int32_t small_w, small_h, small_stride, small_stride2, small_rows;
    int32_t small_pad_y, small_pad_y2, small_pad_x, small_pad_x2;

    int32_t pic_width, pic_height;  // from the session

    uint8_t *frame_bufs[MERGE_MAX_FRAMES];  // host buffer of order position k

    pool_t *pool;         // the merge's pool: its own, or the session's when that has the same size
    int32_t pool_shared;  // 1 when pool is the session's (released with the session, not here)

    int32_t plan_total;
    int32_t plan_count;
    merge_plan_entry plan[MERGE_PLAN_MAX];
    merge_host_place lens_place;                     // the lens map
    merge_host_place half_place[MERGE_MAX_FRAMES];  // the half-resolution planes
    uint8_t luma_in_place[MERGE_MAX_FRAMES];        // 1: position k is padded over its own host frame's luma
    uint8_t ref_luma_in_session;                    // 1: the reference's padded luma is at merge_buf (A bytes)

    uint8_t *unibuf;  // the per-run block as allocated (entries start at its first 64-byte boundary)
};

struct merge_ctx {
    int32_t ref_pos;  // always 0
    int32_t n;
    int32_t tile_size;
    int32_t T_row_max, T_col_max;
    int16_t *src_mv_y[7];  // tile_buf_a[k - 1], k = 1 .. n - 1
    int16_t *src_mv_x[7];  // tile_buf_b[k - 1]
    merge_params params;
};

// The context's area in the session block starts 4-byte aligned (it follows
// the displacement tables); the record sits at the area's first 64-byte
// boundary.
static_assert(sizeof(merge_ctx) + 63 <= MERGE_CTX_SIZE, "merge context must fit its area of the session block");

inline merge_ctx *merge_ctx_of(mfnr_handle *h) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(h->merge_handle);
    return reinterpret_cast<merge_ctx *>((at + 63) & ~uintptr_t(63));
}

// Frame descriptor handed from merge_big to merge_run.
struct merge_frame_desc {
    uint8_t *buffer;  // NV21: W * H luma, then W * H / 2 interleaved chroma
    int32_t width;
    int32_t height;
};

// Clears the context, copies the session values and starts the merge pool
// (or takes the session's, when it has MERGE_POOL_THREADS threads).
// 0, or 1 when the pool cannot be started.
int merge_init(mfnr_handle *h, merge_ctx *ctx);
// 0, 1 on a null argument or frame buffer, or the code of zelt_sr_merge.
int merge_run(merge_ctx *ctx, const merge_frame_desc *frames, const merge_frame_desc *out);
// 0 or the code of merge_get_buffer.
int zelt_sr_merge(merge_ctx *ctx, uint8_t *out);
// Noise levels, then the fusion bands.
void tile_merge_adapt(merge_ctx *ctx, merge_params *p, int pw, int ph, uint16_t **band_slots, uint8_t *out);
