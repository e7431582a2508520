// mfnr_function_5_new: frame intake and, on the last frame, the pipeline.
#include <cstdint>
#include <cstring>

#include "align/align.h"
#include "api/handle.h"
#include "api/session_guard.h"
#include "debug/dump.h"
#include "merge/merge.h"
#include "platform/alloc.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "pool/pool.h"
#include "pool/pool_bands.h"
#include "post/chroma_denoise.h"
#include "post/chroma_reject.h"
#include "post/post.h"
#include "select/select.h"

namespace {

// Number of frames to fuse after selection, or -1 when the burst cannot be fused.
int frames_to_fuse(mfnr_handle *h, int c) {
    const int n = h->frame_total;
    if (c < 0) {
        c = n;  // a session holds at most MFNR_MAX_FRAMES
        h->fuse_count = c;
        LOGE("select reference frame FAILED! use default order, %d frame to fusion\n", c);
        for (int k = 0; k < n; ++k) h->frame_order[k] = k;
        h->ref_index = 0;
        // A single frame cannot be fused, whatever the selection did.
        if (c >= 2) return c;
    }
    if (c <= 1) {
        LOGE("useful frame count: %d, less than limit %d, cannot fusion.\n", c, 2);
        return MFNR_ERR_TOO_FEW_FRAMES;
    }
    if (h->merge_mode == 0 && c >= 8) c = 7;
    if (h->merge_mode != 0 && c >= 6) {
        c = 5;
        LOGI("MFNR_5_TIMER: frame count limit.\n");
    }
    h->fuse_count = c;
    LOGI("MFNR_5_TIMER: use %d frame to fusion.\n", c);
    return c;
}

// Lays out the reduced images of the fused frames in small_block.
void carve_small_images(mfnr_handle *h, uint8_t *small_block) {
    for (int k = 0; k < h->fuse_count; ++k) {
        uint8_t *start = small_block + size_t(k) * h->small_img_size;
        h->small_imgs[k] = {start, start + h->small_img_origin, start};
    }
}

struct result_copy {
    uint8_t *to;
    const uint8_t *from;
    size_t row_bytes;
};

void copy_rows(void *ctx, int, int r0, int r1) {
    const result_copy *c = static_cast<const result_copy *>(ctx);
    std::memcpy(c->to + size_t(r0) * c->row_bytes, c->from + size_t(r0) * c->row_bytes, size_t(r1 - r0) * c->row_bytes);
}

// The fused picture into the first frame's buffer, in bands over the session
// pool (an 18 MB copy at 4000 x 3000 is a millisecond on one core). The feed
// keeps frames apart; buffers that overlap anyway take one memmove.
void deliver_result(mfnr_handle *h, uint8_t *first) {
    const size_t rows = size_t(h->out_height) * 3 / 2, row_bytes = size_t(h->out_width);
    const size_t bytes = rows * row_bytes;
    const uintptr_t a = reinterpret_cast<uintptr_t>(first), b = reinterpret_cast<uintptr_t>(h->result_img);
    const int threads = h->pool ? h->pool->thread_count : 1;
    if ((a < b + bytes && b < a + bytes) || threads < 2) {
        std::memmove(first, h->result_img, bytes);
        return;
    }
    result_copy c = {first, h->result_img, row_bytes};
    pool_run_bands(h->pool, copy_rows, &c, pool_split_even(int(rows), threads));
}

// Alignment, then merge: 0 or the code of the stage that failed.
int align_and_merge(mfnr_handle *h) {
    const int rc = align_selected_frames(h);
    if (rc != 0) return rc;
    const int merge_rc = merge_big(h);
    if (merge_rc != 0) LOGE("hdr_merge_big Error!\n");
    return merge_rc;
}

int run_burst(mfnr_handle *h) {
    const int n = h->frame_total;
    for (int k = 0; k < n; ++k) {
        uint8_t *buffer = h->input_records[k].buffer;
        std::memcpy(h->frame_addr_table + size_t(SELECT_ADDR_ENTRY_BYTES) * k, &buffer, sizeof buffer);
        h->frame_addrs[k] = buffer;
    }
    LOGI("ROI start: (x=%d, y=%d), width = %d, height = %d.\n", h->roi_x, h->roi_y, h->roi_w, h->roi_h);
    LOGI("MFNR_5_TIMER: START   SELECT FRAME\n");
    const double t0 = clock_ms();
    int c = select_reference_frames(h, h->frame_order, h->frame_addrs, n, h->roi_x, h->roi_y, h->roi_w, h->roi_h,
                                    h->width, h->ratio_resolution);
    LOGI("MFNR_5_TIMER:  END    SELECT FRAME, %.3f ms, select %d/%d, ref index= %d\n", clock_ms() - t0, c, n,
         h->frame_order[0]);
    h->fuse_count = c;
    h->ref_index = h->frame_order[0];
    for (int j = 0; j < n; ++j)
        LOGI("frame %d: order = %d, addr = %p\n", j, h->frame_order[j],
             static_cast<void *>(h->frame_addrs[h->frame_order[j]]));

    c = frames_to_fuse(h, c);
    if (c < 0) return MFNR_ERR_TOO_FEW_FRAMES;

    const int block_size = h->small_img_size * h->fuse_count;
    uint8_t *small_block = static_cast<uint8_t *>(mfnr_malloc(size_t(block_size)));
    if (!small_block) {
        LOGE("MFNR_MEM: malloc %d bytes failed\n", block_size);
        return MFNR_ERR_TOO_FEW_FRAMES;
    }
    LOGI("MFNR_MEM: small image memory %d bytes, pos = %p, (%f MB)\n", block_size, static_cast<void *>(small_block),
         double(float(block_size) / 1024.0f / 1024.0f));
    carve_small_images(h, small_block);
    const size_t luma_size = size_t(h->width) * size_t(h->height);
    for (int j = 0; j < c; ++j) {
        uint8_t *frame = h->frame_addrs[h->frame_order[j]];
        saveYUVNV21(j, frame, frame + luma_size, "select_big", h->width, h->height, h->session_id);
    }

    const int rc = align_and_merge(h);
    mfnr_free(small_block);
    // The block is gone; nothing may read these addresses any more.
    std::memset(h->small_imgs, 0, sizeof h->small_imgs);
    if (rc != 0) return rc;

    // A post-processing step that cannot run leaves the merged picture as it
    // is, and that picture is still the burst's answer: its result is only logged.
    if (h->merge_mode == 0 || h->merge_mode == 1) {
        const int post_rc = post_process(h);
        if (post_rc != 0) LOGI("post_process returned %d, the merged picture is delivered\n", post_rc);
    }
    // Last, for every merge mode: guided by the finished luma. Without its
    // memory the picture is delivered as it is.
    if (h->chroma_denoise_sigma > 0.0f && chroma_denoise(h) != 0)
        LOGI("chroma_denoise skipped, the picture is delivered\n");
    if (h->chroma_denoise_reject > 0.0f) chroma_reject(h);

    uint8_t *first = h->input_records[0].buffer;
    // When the first frame stood at order position 1 the picture is already in
    // place.
    if (h->result_img != first) deliver_result(h, first);
    return 0;
}

// Bytes of one NV21 frame of the session.
size_t frame_bytes(const mfnr_handle *h) { return size_t(h->out_width) * size_t(h->out_height) * 3 / 2; }

// MFNR_OK, or the code that refuses buffer as frame i of the burst: the
// stages borrow frame buffers as typed work space, and write one frame while
// they read the others, so each frame is aligned and has its own memory.
int check_frame_buffer(const mfnr_handle *h, int i, const uint8_t *buffer) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
    if (start % MFNR_FRAME_ALIGNMENT != 0) {
        LOGE("mfnr_func_new frame %d buffer %p is not aligned to %d bytes\n", i, static_cast<const void *>(buffer),
             MFNR_FRAME_ALIGNMENT);
        return MFNR_ERR_FRAME_MISALIGNED;
    }
    const uintptr_t size = frame_bytes(h);
    for (int k = 0; k < i; ++k) {
        const uintptr_t other = reinterpret_cast<uintptr_t>(h->input_records[k].buffer);
        if (start < other + size && other < start + size) {
            LOGE("mfnr_func_new frame %d buffer %p shares memory with frame %d buffer %p\n", i,
                 static_cast<const void *>(buffer), k, static_cast<void *>(h->input_records[k].buffer));
            return MFNR_ERR_FRAME_OVERLAP;
        }
    }
    return MFNR_OK;
}

int feed_frame(mfnr_handle *h, const mfnr_frame_input *input) {
    if (!input->buffer) {
        LOGI("mfnr_func_new input orig image null: bufferY = %p\n", static_cast<void *>(input->buffer));
        return MFNR_ERR_NULL;
    }
    const int i = h->frame_index;
    const int refused = check_frame_buffer(h, i, input->buffer);
    if (refused != MFNR_OK) return refused;
    std::memcpy(&h->input_records[i], input, sizeof(mfnr_frame_input));
    h->frame_order[i] = i;
    LOGI("mfnr_func_new input %d addr = %p\n", i, static_cast<void *>(input->buffer));
    saveYUVNV21(i, input->buffer, input->buffer + size_t(h->out_width) * size_t(h->out_height), "big",
                h->out_width, h->out_height, h->session_id);
    if (i != h->frame_total - 1) {
        h->frame_index = i + 1;
        return 0;
    }
    // Reset before anything can fail, so the next call starts a new burst.
    h->frame_index = 0;
    return run_burst(h);
}

}  // namespace

extern "C" int32_t mfnr_function_5_new(void *handle, mfnr_frame_input *input) {
    if (!handle || !input) {
        LOGI("mfnr_func_new input null\n");
        return MFNR_ERR_NULL;
    }
    mfnr_handle *h = static_cast<mfnr_handle *>(handle);
    if (!session_enter(h)) {
        LOGE("mfnr_func_new: another call on this session is running\n");
        return MFNR_ERR_BUSY;
    }
    const int rc = feed_frame(h, input);
    session_leave(h);
    return rc;
}
