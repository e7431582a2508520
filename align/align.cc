#include "align/align.h"

#include <cstdint>
#include <cstring>

#include "align/align_memory.h"
#include "align/block_match.h"
#include "align/pyramid.h"
#include "api/handle.h"
#include "debug/dump.h"
#include "platform/alloc.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

enum { PYRAMID_LEVELS = 4 };
// align_result: four int16 planes of one entry per tile, and as many bytes
// again that belong to the area unused.
enum { RESULT_BYTES_PER_TILE = 16 };
// The bordered reference plane is rounded up to whole 64-byte lines.
enum { BORDERED_ROUNDING = 64 };

void log_plane(const char *name_fmt, int level, const pyramid_level &l) {
    const uint8_t *last = l.data + (size_t(l.width) * size_t(l.height) - 1);
    mfnr_log(MFNR_LOG_INFO, MFNR_TAG, name_fmt, level, static_cast<const void *>(l.data),
             static_cast<const void *>(last), l.width, l.height);
}

void set_geometry(align_pyramid *p, int w0, int h0) {
    for (int l = 0; l < PYRAMID_LEVELS; ++l) {
        p->level[l].width = w0 >> l;
        p->level[l].height = h0 >> l;
        p->level[l].stride = w0 >> l;
    }
}

const uint8_t *frame_luma(const mfnr_handle *h, int position) {
    const uint8_t *luma = nullptr;
    std::memcpy(&luma, h->frame_addr_table + size_t(FRAME_RECORD_SIZE) * size_t(h->frame_order[position]),
                sizeof luma);
    return luma;
}

}  // namespace

namespace {

bool g_session_planes = true;

// Where the planes can go in the session's merge buffer (64-byte aligned),
// or null when they do not fit. The merge starts on that buffer only after
// the alignment, and every burst writes it, so its pages are not fresh.
uint8_t *session_room(const mfnr_handle *h, size_t bytes) {
    if (!g_session_planes || !h->merge_buf || h->merge_buf_size <= 0) return nullptr;
    const size_t skip = (64 - reinterpret_cast<uintptr_t>(h->merge_buf) % 64) % 64;
    return skip + bytes <= size_t(h->merge_buf_size) ? h->merge_buf + skip : nullptr;
}

}  // namespace

void align_test_session_planes(bool use) { g_session_planes = use; }

int align_memory_init(mfnr_handle *h) {
    align_state &a = h->align;
    const int s0 = h->tile_scale[0];
    const int w0 = h->T_col_max * s0, h0 = h->T_row_max * s0;
    set_geometry(&a.ref, w0, h0);
    set_geometry(&a.cur, w0, h0);

    const size_t tt = size_t(h->T_row_max) * size_t(h->T_col_max);
    auto plane = [](const pyramid_level &l) { return size_t(l.width) * size_t(l.height); };
    const size_t l0 = plane(a.cur.level[0]), l2 = plane(a.cur.level[2]), l3 = plane(a.cur.level[3]);
    const size_t bordered =
        (size_t(w0 + s0) * size_t(h0 + s0) + BORDERED_ROUNDING - 1) / BORDERED_ROUNDING * BORDERED_ROUNDING;
    const size_t result = RESULT_BYTES_PER_TILE * tt;
    const size_t planes = 2 * l2 + 2 * l3 + l0 + bordered;
    const size_t total = planes + result;

    // Only the result area is allocated when the planes have room in the
    // session's buffer; otherwise one block holds both.
    uint8_t *in_session = session_room(h, planes);
    const size_t own = in_session ? result : total;
    uint8_t *block = static_cast<uint8_t *>(mfnr_malloc(own));
    if (!block) {
        LOGE("MFNR_MEM: align memroy alloc failed, errro: -2\n");
        return -2;
    }
    a.scratch = block;
    a.scratch_size = int32_t(total);
    uint8_t *p = in_session ? in_session : block;
    a.ref.level[2].data = p;
    p += l2;
    a.ref.level[3].data = p;
    p += l3;
    a.cur.level[0].data = p;
    p += l0;
    a.cur.level[2].data = p;
    p += l2;
    a.cur.level[3].data = p;
    p += l3;
    a.ref_bordered = p;
    a.ref_bordered_stride = w0 + s0;
    a.ref.level[0].data = p + size_t(s0 / 2) * size_t(a.ref_bordered_stride) + size_t(s0 / 2);
    a.ref.level[0].stride = a.ref_bordered_stride;
    p += bordered;
    a.result = reinterpret_cast<int16_t *>(in_session ? block : p);
    // The unused half of the result area is dumped too: keep it defined.
    std::memset(a.result, 0, result);

    uint8_t *const first = in_session ? in_session : block;
    LOGI("MFNR_MEM: align memory %d bytes, pos = %p, (%f MB)\n", a.scratch_size, static_cast<void *>(first),
         double(float(a.scratch_size) / 1024.0f / 1024.0f));
    if (in_session)
        LOGI("MFNR_MEM: align planes %d bytes in the session's merge buffer, result %d bytes allocated at %p\n",
             int(planes), int(result), static_cast<void *>(block));
    log_plane("ref[%d]: %p to %p, w = %d, h = %d\n", 2, a.ref.level[2]);
    log_plane("ref[%d]: %p to %p, w = %d, h = %d\n", 3, a.ref.level[3]);
    log_plane("cur[%d]: %p to %p, w = %d, h = %d\n", 0, a.cur.level[0]);
    log_plane("cur[%d]: %p to %p, w = %d, h = %d\n", 2, a.cur.level[2]);
    log_plane("cur[%d]: %p to %p, w = %d, h = %d\n", 3, a.cur.level[3]);
    return 0;
}

namespace {

// Level 1 of position k lies in its reduced image; the reference's level 0
// in the bordered plane, border filled too.
void prepare_pyramid(mfnr_handle *h, int k, align_pyramid *pyr, pyramid_steps *steps) {
    pyr->level[1].data = h->small_imgs[k].origin;
    pyr->level[1].stride = h->small_stride;
    if (k == 0)
        LOGI("ref:\n");
    else
        LOGI("cur:\n");
    pyramid_steps_init(frame_luma(h, k), h->width, h->height, k == 0 ? h->tile_scale[0] / 2 : 0, pyr, steps);
}

void match_frame(mfnr_handle *h, const align_pyramid *cur, int k) {
    estimate_frame_motion(h, &h->align.ref, cur, h->T_row_max, h->T_col_max, k);
    save_align_result(k, h->align.result, "align_result", h->T_row_max, h->T_col_max, h->session_id);
}

// One frame after another: its pyramid, then its matching.
void align_in_turn(mfnr_handle *h) {
    align_state &a = h->align;
    for (int k = 0; k < h->fuse_count; ++k) {
        align_pyramid &pyr = k == 0 ? a.ref : a.cur;
        pyramid_steps steps;
        prepare_pyramid(h, k, &pyr, &steps);
        pyramid_steps_run(h->pool, steps);
        if (k > 0) match_frame(h, &a.cur, k);
    }
}

// With more than one pool thread: the reference's pyramid and the first
// frame's share the pool's batches step by step (three waits instead of six),
// then every frame is matched, and each later one built first, in turn. A
// frame's pyramid cannot be built while the one before it is matched without
// a second frame pyramid, whose fresh pages cost more than the waits saved.
void align_first_pyramids_together(mfnr_handle *h) {
    align_state &a = h->align;
    pyramid_steps steps[2];
    prepare_pyramid(h, 0, &a.ref, &steps[0]);
    prepare_pyramid(h, 1, &a.cur, &steps[1]);
    for (int j = 0; j < PYRAMID_STEPS; ++j) {
        const pool_band_set both[2] = {steps[0].step[j], steps[1].step[j]};
        // Both pyramids' steps are equal in size: both small or both pooled.
        pool_run_band_sets(pyramid_step_pool(h->pool, steps[1], j), both, 2);
    }
    for (int k = 1; k < h->fuse_count; ++k) {
        if (k > 1) {
            prepare_pyramid(h, k, &a.cur, &steps[1]);
            pyramid_steps_run(h->pool, steps[1]);
        }
        match_frame(h, &a.cur, k);
    }
}

}  // namespace

int align_selected_frames(mfnr_handle *h) {
    if (!h) {
        LOGI("align_selected_frames input null\n");
        return 1;
    }
    const int rc = align_memory_init(h);
    if (rc != 0) {
        LOGE("align failed, error: %d\n", rc);
        return rc;
    }
    const double start = clock_ms();
    align_state &a = h->align;

    if (h->pool && h->pool->thread_count > 1 && h->fuse_count >= 2)
        align_first_pyramids_together(h);
    else
        align_in_turn(h);

    mfnr_free(a.scratch);
    a.scratch = nullptr;
    a.result = nullptr;
    a.ref_bordered = nullptr;
    LOGI("MFNR_5_TIMER: ---------- %f ms. align_selected_frames\n", clock_ms() - start);
    return 0;
}
