// Setting up a genuine session handle inside a test, as the session does:
// the handle from an init record and a tuning, its memory plan and its pool,
// and the frame tables and reduced images the selection stage would fill.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/handle.h"
#include "api/session.h"
#include "platform/alloc.h"
#include "pool/pool.h"
#include "tuning/tuning_param.h"

namespace testsupport {

// The handle from p and t, its memory plan and a pool of threads workers.
inline void set_up_handle(mfnr_handle *h, const mfnr_init_param &p, const tuning_param &t, int threads) {
    session_init_handle(h, &p, &t);
    h->thread_num = threads;
    EXPECT_EQ(session_memory_plan(h), 0);
    EXPECT_EQ(pool_init(&h->pool, threads), 0);
}

// One zeroed block of frames reduced images, each pointed at by h->small_imgs;
// the caller frees it with mfnr_free.
inline uint8_t *attach_small_images(mfnr_handle *h, int frames) {
    uint8_t *block = static_cast<uint8_t *>(mfnr_calloc(size_t(h->small_img_size) * frames, 1));
    for (int k = 0; k < frames; ++k) {
        uint8_t *start = block + size_t(k) * h->small_img_size;
        h->small_imgs[k] = {start, start + h->small_img_origin, start};
    }
    return block;
}

// The selection block's frame tables (address records, order, addresses,
// input records), zeroed for frames frames, with the handle pointing at them.
struct frame_tables {
    std::vector<uint8_t> addr_table;
    std::vector<int32_t> order;
    std::vector<uint8_t *> addrs;
    std::vector<mfnr_frame_input> records;

    void attach(mfnr_handle *h, int frames) {
        addr_table.assign(size_t(FRAME_RECORD_SIZE) * frames, 0);
        order.assign(size_t(frames), 0);
        addrs.assign(size_t(frames), nullptr);
        records.assign(size_t(frames), mfnr_frame_input{});
        h->frame_addr_table = addr_table.data();
        h->frame_order = order.data();
        h->frame_addrs = addrs.data();
        h->input_records = records.data();
    }
};

}  // namespace testsupport
