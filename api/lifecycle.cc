// mfnr_init_5, mfnr_deinit_5 and mfnr_capability.
#include <cstring>

#include "api/handle.h"
#include "api/identity.h"
#include "api/session.h"
#include "api/session_guard.h"
#include "debug/dump.h"
#include "merge/merge.h"
#include "platform/alloc.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "tuning/tuning_param.h"
#include "tuning/tuning_ranges.h"

namespace {

// Releases whatever a session holds; every field may still be null.
void release_session(mfnr_handle *h) {
    mfnr_free(h->frame_addr_table);
    mfnr_free(h->still_mem);
    if (h->pool) pool_destroy(h->pool);
    mfnr_free(h);
}

// Steps of initialisation after the handle exists: 0, or nonzero after the
// failing step has logged its line. Whatever was taken stays in the handle.
int open_session(mfnr_handle *h, mfnr_init_param *param, double start_ms) {
    const float gain = float(param->gain) / 128.0f;
    LOGD("input gain = %d, %f\n", param->gain, double(gain));

    tuning_param tuning;
    std::memset(&tuning, 0, sizeof tuning);
    // The path is read only up to its NUL inside the record's capacity.
    const bool path_terminated = std::memchr(param->tuning_path, '\0', MFNR_TUNING_PATH_CAPACITY) != nullptr;
    if (!path_terminated) LOGE("tuning path is not terminated within %d bytes\n", MFNR_TUNING_PATH_CAPACITY);
    if (!path_terminated || tuning_read(param->tuning_path, gain, &tuning) != 0) {
        LOGE("get tuning param from xml FAILED\n");
        return -1;
    }
    if (session_check_params(param, &tuning) != 0) {
        LOGI("init params error\n");
        return -1;
    }
    tuning_warn_out_of_range(&tuning);
    session_init_handle(h, param, &tuning);
    LOGI("now platforFlag = %d\n", param->platform);

    int threads = param->thread_num & 15;
    if (threads == 0 || threads > 4) threads = 4;
    h->thread_num = threads;
    const int pool_rc = pool_init(&h->pool, threads);
    LOGI("pool_init , pool = %p, thread_num = %d\n", static_cast<void *>(h->pool), threads);
    if (pool_rc != 0) return -1;

    if (session_memory_plan(h) != 0) {
        LOGE("inin fail, deinit it.\n");
        return -1;
    }

    const int n = h->frame_total;
    uint8_t *select_block = static_cast<uint8_t *>(mfnr_malloc(size_t(SELECT_BYTES_PER_FRAME) * n));
    LOGI("MFNR_MEM: memory for Select Ref Frame %d bytes, pos = %p\n", SELECT_BYTES_PER_FRAME * n,
         static_cast<void *>(select_block));
    if (!select_block) {
        LOGE("malloc arrays failed\n");
        return -1;
    }
    h->frame_addr_table = select_block;
    h->frame_addrs = reinterpret_cast<uint8_t **>(select_block + SELECT_FRAME_ADDRS_AT * n);
    h->input_records = reinterpret_cast<mfnr_frame_input *>(select_block + SELECT_INPUT_RECORDS_AT * n);
    h->frame_order = reinterpret_cast<int32_t *>(select_block + SELECT_FRAME_ORDER_AT * n);

    const double t0 = clock_ms();
    calcHanwinBufContent(h, &h->hanwin);
    LOGI("calcHanwinBufContent: %.3f ms", clock_ms() - t0);

    h->session_id = session_id_from_ms(start_ms);
    // A configuration dump that cannot be written does not fail the session.
    const int dump_rc = saveCaptureParam(param, &tuning, h->session_id);
    LOGI("saveCaptureParam return %d\n", dump_rc);
    return 0;
}

}  // namespace

extern "C" int32_t mfnr_init_5(void **out, mfnr_init_param *param) {
    const double start = clock_ms();
    LOGI("%s\n", MFNR_BANNER);
    LOGI("arm64-v8a\n");
    if (!out || !param) {
        LOGE("mfnr_init_5 input null: handle = %p, param = %p\n", static_cast<void *>(out),
             static_cast<void *>(param));
        if (out) *out = nullptr;
        return MFNR_ERR_INIT;
    }
    mfnr_handle *h = static_cast<mfnr_handle *>(mfnr_calloc(1, sizeof(mfnr_handle)));
    if (!h) {
        LOGE("MFNR_MEM: malloc %d bytes failed\n", int(sizeof(mfnr_handle)));
        *out = nullptr;
        return MFNR_ERR_INIT;
    }
    LOGI("mfnr init handle pos:%p\n", static_cast<void *>(h));
    if (open_session(h, param, start) != 0) {
        release_session(h);
        *out = nullptr;
        return MFNR_ERR_INIT;
    }
    *out = h;
    return 0;
}

extern "C" int32_t mfnr_deinit_5(void **handle_var) {
    if (!handle_var || !*handle_var) {
        LOGI("mfnr_deinit_5 input null\n");
        return MFNR_ERR_NULL;
    }
    mfnr_handle *h = static_cast<mfnr_handle *>(*handle_var);
    // Taken for good: the handle is released below.
    if (!session_enter(h)) {
        LOGE("mfnr_deinit_5: another call on this session is running\n");
        return MFNR_ERR_BUSY;
    }
    const double start = clock_ms();
    LOGI("mfnr_deinit_5 func run, platform=%d\n", h->platform);
    if (h->frame_addr_table) LOGI("release array buffer\n");
    LOGI("MFNR_MEM: free %p\n", static_cast<void *>(h->frame_addr_table));
    if (h->still_mem) LOGI("MFNR_MEM: free %p\n", static_cast<void *>(h->still_mem));
    LOGI("pool: %p destroied\n", static_cast<void *>(h->pool));
    release_session(h);
    *handle_var = nullptr;
    LOGI("mfnr_deinit_5 func finish, run time: %.3lf ms\n", clock_ms() - start);
    return 0;
}

extern "C" int32_t mfnr_capability(void *handle, mfnr_capability_info *info) {
    if (!handle || !info) {
        LOGE("Error, handle = %p, param = %p\n", handle, static_cast<void *>(info));
        return -1;
    }
    mfnr_handle *h = static_cast<mfnr_handle *>(handle);
    if (!session_enter(h)) {
        LOGE("mfnr_capability: another call on this session is running\n");
        return MFNR_ERR_BUSY;
    }
    std::memcpy(info->name, MFNR_NAME, sizeof MFNR_NAME);
    std::memcpy(info->build_date, MFNR_BUILD_DATE, sizeof MFNR_BUILD_DATE);
    std::memcpy(info->build_time, MFNR_BUILD_TIME, sizeof MFNR_BUILD_TIME);
    std::memcpy(info->version, MFNR_VERSION, sizeof MFNR_VERSION);
    // The estimate in MiB: the bytes of 13 NV21 frames of the session's size
    // plus the large block, rounded to whole MiB, plus the reduced images of
    // the N frames, rounded to whole MiB. Single precision step by step, so
    // every platform reports the same figure.
    float a = float(h->width * h->height) * 1.5f;
    a = a * 13.0f;
    a = a + float(h->still_mem_size);
    a = a + 0.5f;
    const int first = int(a / 1024.0f / 1024.0f);
    float b = float(h->frame_total * h->small_img_size) / 1024.0f / 1024.0f;
    b = b + 0.5f;
    const int second = int(b);
    info->memory_mb = first + second;
    session_leave(h);
    return 0;
}
