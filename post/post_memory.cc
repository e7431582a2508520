#include "post/post_memory.h"

#include <cstring>

#include "api/handle.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "post/border_noise.h"
#include "post/ghost.h"
#include "post/hue.h"
#include "post/lens.h"
#include "post/pyramid_denoise.h"
#include "post/residual_stage.h"

namespace {

// S, the scratch of merge_mode 0: room for two 16-bit planes (4 bytes a pixel)
// over four pyramid levels, about 1.33 times level 0's samples, and their
// borders. The pyramid no longer stores level 0 and uses about a third of it;
// the size stays, as one block of 32 MiB or more gets huge pages, and only the
// pages the stages touch are ever backed.
constexpr double PYRAMID_SCRATCH_FACTOR = 1.35;
// E, the border filter's scratch in merge_mode 1: a padded copy's size, (W + 4)
// (H + 4), and room for two tables (4 (256 + 77) bytes after a 16-byte
// alignment), rounded down to a multiple of 64 with it; it bounds the strips
// and tables the filter uses.
constexpr long long BORDER_TABLES_ROOM = 3135;

inline long long align64(long long v) { return (v + 63) & ~63LL; }
inline long long max2(long long a, long long b) { return a > b ? a : b; }

uint8_t *lent_buffer(const mfnr_handle *h, int k) {
    return h->input_records[h->frame_order[k]].buffer;
}

// Regions placed one after another in the block.
struct block_plan {
    long long size = 0;
    long long take(long long bytes) {
        const long long at = size;
        size += bytes;
        return at;
    }
};

}  // namespace

pp_scratch_layout pp_scratch_offsets(int W, int H) {
    pp_scratch_layout s;
    s.Q = align64((long long)(H / 2) * (W / 2));
    s.hue_map = 0;
    s.sat_map = 2 * s.Q;
    s.blur_half = 6 * s.Q;
    s.luma16 = s.blur_half + max2(align64(((long long)(H / 2) * W) / 2), align64(lens_tables_bytes(W, H)));
    s.hue_weights = s.luma16 + align64((long long)(W / 4) * (H / 4));
    s.end = s.hue_weights + 4LL * HUE_WEIGHT_ENTRIES;
    return s;
}

pp_sizes pp_plan_sizes(const mfnr_handle *h) {
    const int W = h->width, H = h->height;
    pp_sizes z;
    z.P = align64((long long)W * H);
    z.Ph = align64((3 * (((long long)(W / 2) * H) / 2)) / 2);
    z.S = align64((long long)(4.0 * double((long long)(W + 4) * (H + 4)) * PYRAMID_SCRATCH_FACTOR));
    z.E = ((long long)(W + 4) * (H + 4) + BORDER_TABLES_ROOM) & ~63LL;
    z.ghost = h->ghost_denoise_ratio > 0.0f ? ghost_geometry(W, H, h->T_row_max, h->border).total : 0;
    // Small pictures need more than S for the pyramid or the ghost maps: every
    // stage that shares scratch gets what it uses.
    long long need = z.S;
    need = max2(need, z.ghost);
    need = max2(need, pp_scratch_offsets(W, H).end);
    need = max2(need, pyramid_scratch_bytes(W, H, PYR_LEVELS));
    need = max2(need, single_noise_scratch_bytes(W, H, h->tile_scale[0] - h->border));
    need = max2(need, residual_stage_row_bytes(h));
    z.scratch0 = align64(need);
    z.work_a = max2(z.P, align64(hmap_work_a_bytes(W, H)));
    z.spare = max2(z.P, align64(pyramid_row_scratch_bytes(W, H, PYR_LEVELS) - z.P));
    return z;
}

int ppInit(mfnr_handle *h, pp_work *w) {
    std::memset(w, 0, sizeof *w);
    const int W = h->width, H = h->height, N = h->frame_total;
    const long long frame_bytes = (3LL * W * H) / 2;
    const pp_sizes z = pp_plan_sizes(h);
    const bool ghost = h->ghost_denoise_ratio > 0.0f;
    block_plan plan;
    // Offsets into the block, or -1 for a region that lies elsewhere.
    long long o_dg = -1, o_half = -1, o_scratch = -1, o_b = -1, o_a = -1, o_ghost_out = -1, o_regions = -1;
    long long o_residual = -1;

    if (h->merge_mode == PP_FULL_CHAIN_MODE) {
        w->green_on = h->green_add_ratio > PP_RATIO_OFF;
        w->ref_on = h->ref_add_ratio > PP_RATIO_OFF;
        const long long D = w->ref_on ? z.P : 0;
        if (N >= 3) {
            uint8_t *f2 = lent_buffer(h, 2);
            w->dilated_grad = w->ref_on ? f2 : nullptr;
            w->half_luma = f2 + D;
        } else {
            o_dg = plan.take(D);
            o_half = plan.take(z.Ph);
        }
        o_scratch = plan.take(z.scratch0);
        if (N >= 4)
            w->work_b = lent_buffer(h, 3);
        else
            o_b = plan.take(z.P);
        if (N < 5) plan.take(z.spare);  // no stage addresses it: room after work_b
        if (N >= 6)
            w->work_a = lent_buffer(h, 5);
        else
            o_a = plan.take(z.work_a);
        // The spare plane's frame, whose pages the host has already touched, takes
        // the ghost pass's output; with fewer frames it is placed in block.
        if (ghost) {
            if (N >= 5)
                w->ghost_out = lent_buffer(h, 4);
            else
                o_ghost_out = plan.take((long long)W * H);
        }
    } else {
        if (!ghost) {
            if (N >= 3 && z.E < frame_bytes)
                w->scratch = lent_buffer(h, 2);
            else
                o_scratch = plan.take(z.E);
        } else {
            if (N >= 3 && z.ghost <= frame_bytes)
                w->ghost_regions = lent_buffer(h, 2);
            else
                o_regions = plan.take(z.ghost);
            if (N >= 4)
                w->ghost_out = lent_buffer(h, 3);
            else
                o_ghost_out = plan.take((long long)W * H);
            if (z.E <= ghost_geometry(W, H, h->T_row_max, h->border).Gm)
                w->scratch = nullptr;  // shares the start of the mask region, set below
            else
                o_scratch = plan.take(z.E);
        }
    }

    // merge_mode 0 lends the residual denoise the start of scratch; the other
    // mode's scratch receives its output, so its rows take a region of their own.
    if (h->merge_mode != PP_FULL_CHAIN_MODE && residual_stage_on(h)) o_residual = plan.take(residual_stage_row_bytes(h));
    // The patch step's levels: merge_mode 0 lends work_b, free until the luma
    // chain; the other mode has no such plane.
    long long o_levels = -1;
    if (h->merge_mode != PP_FULL_CHAIN_MODE && residual_patch_on(h)) o_levels = plan.take(z.P);

    if (plan.size > 0) {
        w->block = static_cast<uint8_t *>(mfnr_malloc(size_t(plan.size)));
        if (!w->block) {
            LOGE("MFNR_MEM: post_process memory malloc fail\n");
            return -1;
        }
        w->block_size = int32_t(plan.size);
    }
    auto at = [&](long long off) { return off >= 0 ? w->block + off : nullptr; };
    if (o_dg >= 0 && w->ref_on) w->dilated_grad = at(o_dg);
    if (o_half >= 0) w->half_luma = at(o_half);
    if (o_scratch >= 0) w->scratch = at(o_scratch);
    if (o_b >= 0) w->work_b = at(o_b);
    if (o_a >= 0) w->work_a = at(o_a);
    if (o_ghost_out >= 0) w->ghost_out = at(o_ghost_out);
    if (o_regions >= 0) w->ghost_regions = at(o_regions);
    if (h->merge_mode == PP_FULL_CHAIN_MODE && ghost) w->ghost_regions = w->scratch;
    if (h->merge_mode != PP_FULL_CHAIN_MODE && ghost && !w->scratch) w->scratch = w->ghost_regions;
    if (residual_stage_on(h)) w->residual_rows = h->merge_mode == PP_FULL_CHAIN_MODE ? w->scratch : at(o_residual);
    if (residual_patch_on(h)) w->residual_levels = h->merge_mode == PP_FULL_CHAIN_MODE ? w->work_b : at(o_levels);

    LOGI("MFNR_MEM: post_process memory %d bytes, pos = %p, (%f MB)\n", w->block_size, static_cast<void *>(w->block),
         double(float(w->block_size) / 1024.0f / 1024.0f));
    return 0;
}
