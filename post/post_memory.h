// Memory plan of post-processing: the one block of a call, the lent frame
// buffers of order positions 2 to 5, and the layout of the shared scratch.
#pragma once

#include <cstdint>

#include "post/post_types.h"

struct mfnr_handle;

// Offsets inside scratch (merge_mode 0) of the maps that get_ref_hmap,
// gauss_filter, ResizeBilinearFloat and the add-back stages share.
struct pp_scratch_layout {
    long long Q;            // align64((H/2) (W/2))
    long long hue_map;      // 0
    long long sat_map;      // 2 Q
    long long blur_half;    // 6 Q; later the lens tables
    long long luma16;       // after the blur / lens-table region
    long long hue_weights;  // after luma16
    long long end;
};
pp_scratch_layout pp_scratch_offsets(int W, int H);

// Sizes of the plan.
struct pp_sizes {
    long long P, Ph, S, E;
    long long scratch0;  // scratch in merge_mode 0: S, or more where the stages need it
    long long work_a;    // work_a when it lies in the block
    long long spare;     // the plane after work_b (its frame holds the ghost output when lent)
    long long ghost;     // ghost mask, dilation and mean-map regions (0 without the ghost pass)
};
pp_sizes pp_plan_sizes(const mfnr_handle *h);

// Fills w; 0, or -1 when the block cannot be allocated.
int ppInit(mfnr_handle *h, pp_work *w);
