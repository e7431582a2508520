// mfnr_function_5_new: frame intake and, on the last frame, the pipeline.
#include <cstring>

#include "align/align.h"
#include "api/handle.h"
#include "debug/dump.h"
#include "merge/merge.h"
#include "platform/alloc.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "post/post.h"
#include "select/select.h"

namespace {

// Number of frames to fuse after selection, or -1 when the burst cannot be fused.
int frames_to_fuse(mfnr_handle *h, int c) {
    const int n = h->frame_total;
    if (c < 0) {
        c = n < 8 ? n : 8;
        h->fuse_count = c;
        LOGE("select reference frame FAILED! use default order, %d frame to fusion\n", c);
        for (int k = 0; k < n; ++k) h->frame_order[k] = k;
        h->ref_index = 0;
        // A single frame cannot be fused, whatever the selection did.
        if (c >= 2) return c;
    }
    if (c <= 1) {
        LOGE("useful frame count: %d, less than limit %d, cannot fusion.\n", c, 2);
        return -1;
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

int run_burst(mfnr_handle *h) {
    const int n = h->frame_total;
    for (int k = 0; k < n; ++k) {
        uint8_t *buffer = h->input_records[k].buffer;
        std::memcpy(h->frame_addr_table + size_t(32) * k, &buffer, sizeof buffer);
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
    if (c < 0) return -1;

    const int block_size = h->small_img_size * h->fuse_count;
    uint8_t *small_block = static_cast<uint8_t *>(mfnr_malloc(size_t(block_size)));
    if (!small_block) {
        LOGE("MFNR_MEM: malloc %d bytes failed\n", block_size);
        return -1;
    }
    LOGI("MFNR_MEM: small image memory %d bytes, pos = %p, (%f MB)\n", block_size, static_cast<void *>(small_block),
         double(float(block_size) / 1024.0f / 1024.0f));
    for (int k = 0; k < h->fuse_count; ++k) {
        uint8_t *start = small_block + size_t(k) * h->small_img_size;
        h->small_imgs[k] = {start, start + h->small_img_origin, start};
    }
    const size_t luma_size = size_t(h->width) * size_t(h->height);
    for (int j = 0; j < c; ++j) {
        uint8_t *frame = h->frame_addrs[h->frame_order[j]];
        saveYUVNV21(j, frame, frame + luma_size, "select_big", h->width, h->height, h->session_id);
    }

    int rc = align_selected_frames(h);
    if (rc != 0) {
        mfnr_free(small_block);
        return rc;
    }
    rc = merge_big(h);
    if (rc != 0) {
        LOGE("hdr_merge_big Error!\n");
        mfnr_free(small_block);
        return rc;
    }
    mfnr_free(small_block);
    // The block is gone; nothing may read these addresses any more.
    std::memset(h->small_imgs, 0, sizeof h->small_imgs);

    if (h->merge_mode == 0 || h->merge_mode == 1) post_process(h);

    uint8_t *first = h->input_records[0].buffer;
    const int32_t out_bytes = (h->out_width * h->out_height * 3) / 2;
    if (h->result_img && h->result_img != first) std::memcpy(first, h->result_img, size_t(out_bytes));
    return 0;
}

}  // namespace

extern "C" int32_t mfnr_function_5_new(void *handle, mfnr_frame_input *input) {
    if (!handle || !input) {
        LOGI("mfnr_func_new input null\n");
        return 1;
    }
    mfnr_handle *h = static_cast<mfnr_handle *>(handle);
    if (!input->buffer) {
        LOGI("mfnr_func_new input orig image null: bufferY = %p\n", static_cast<void *>(input->buffer));
        return 1;
    }
    const int i = h->frame_index;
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
