// Placeholder until the ranking lands: arrival order, every frame fused.
#include "select/select.h"

int select_reference_frames(mfnr_handle *, int32_t *frame_order, uint8_t *const *, int n, uint16_t, uint16_t,
                            uint16_t, uint16_t, int, uint8_t) {
    for (int k = 0; k < n; ++k) frame_order[k] = k;
    return n;
}

#include "include/mfnr.h"

extern "C" int32_t mfnr_framechosen_5(mfnr_chosen_param *, uint32_t *chosen_index) {
    if (chosen_index) *chosen_index = 0;
    return 1;
}
