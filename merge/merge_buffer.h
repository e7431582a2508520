// The per-run block of the merge and the padded copies.
#pragma once

#include <cstdint>

struct merge_ctx;
struct merge_params;

// Sizes of the merge geometry (all divisions truncate).
struct merge_geometry {
    int64_t A;   // pw * ph
    int64_t Lr;  // luma samples of one band ring: MERGE_RING_ROWS * pw
    int64_t Cr;  // chroma samples of one band ring: MERGE_RING_ROWS / 2 * (pw / 2)
    int64_t Cb;  // (t * ((T_row_max + 3) / 8 + 2) + t / 2) * pw
    int64_t F;   // one host frame: 3 * W * H / 2
    int32_t pw, ph, TT;
};
void merge_geometry_of(const merge_params *p, merge_geometry *g);

// Lists the plan entries in p; returns the plan total, or -1 when it does not
// fit in 32 bits.
int64_t merge_plan(merge_params *p);

// Plans and allocates the block, points the fields into it, builds the
// tables and makes the padded copies. 0, or 1 when the block is not available.
int merge_get_buffer(merge_ctx *ctx);

// Padded planar copy of picture rows [r0, r1) of each of n frames (row copies
// and side reflections only): luma rows into luma[k] (none where it is null),
// chroma rows into chroma[k] (U, then V a quarter of the padded area on).
void merge_pad_rows(const uint8_t *const *src, uint8_t *const *luma, uint8_t *const *chroma, int n, int W, int H,
                    int r0, int r1, int b);
// Pads the luma picture rows of an NV21 frame over the frame itself, bottom
// up; its chroma is overwritten.
void merge_pad_luma_in_place(uint8_t *frame, int W, int H, int b);
// The rows above and below the picture of one padded frame (luma, and the
// chroma's U and V), by reflection; a null plane is skipped. Runs once every
// picture row of the plane is in place.
void merge_pad_frame_top_bottom(uint8_t *luma, uint8_t *chroma, int W, int H, int b);

// Test hook: while false, the plan places nothing in host frames nor in the
// session's merge buffer.
void merge_test_host_frames(bool use);
// Test hook: while 0..255, the merge block is filled with that byte as soon
// as it is allocated (-1: left as the allocator gives it).
void merge_test_fill_block(int byte);
