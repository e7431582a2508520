// Placeholder until the merge lands: the reference is the result.
#include <cstring>

#include "api/handle.h"
#include "merge/merge.h"

int merge_big(mfnr_handle *h) {
    uint8_t *ref = h->frame_addrs[h->frame_order[0]];
    uint8_t *dst = h->frame_addrs[h->frame_order[1]];
    std::memcpy(dst, ref, size_t(h->width) * size_t(h->height) * 3 / 2);
    h->result_img = dst;
    return 0;
}

void calcHanwinBufContent(mfnr_handle *, hanwin_desc *) {}
