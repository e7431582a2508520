/*
 * Ranks a session's frames by sharpness: the pool fills a grid of block values per frame, these
 * are summed into one score each, and the sorted scores set both the frame order and the number to
 * fuse.
 */
#include "select/select.h"

#include "api/handle.h"
#include "platform/alloc.h"
#include "select/select_grid.h"
#include "select/select_rank.h"

int select_reference_frames(mfnr_handle *h, int32_t *frame_order, uint8_t *const *frame_addrs, int n,
                            uint16_t roi_x, uint16_t roi_y, uint16_t roi_w, uint16_t roi_h, int stride,
                            uint8_t ratio) {
    // Scores live on the stack: a session holds 1..MFNR_MAX_FRAMES frames.
    int32_t *values = static_cast<int32_t *>(mfnr_malloc(sizeof(int32_t) * SELECT_GRID_BLOCKS * size_t(n)));
    if (!values) return -1;

    const int bw = roi_w / SELECT_GRID_COLS;
    const int bh = roi_h / SELECT_GRID_ROWS;
    const size_t offset = size_t(roi_y) * size_t(stride) + roi_x;
    cal_T_ref_adapt(h, n, frame_addrs, offset, stride, values, SELECT_GRID_COLS, SELECT_GRID_ROWS, bw, bh);
    uint32_t scores[MFNR_MAX_FRAMES];
    select_scores(values, n, SELECT_GRID_BLOCKS, scores);
    mfnr_free(values);

    for (int k = 0; k < n; ++k) frame_order[k] = k;
    // A nonzero reserved keeps frame 0 in front as the reference, whatever its score; only the
    // others are sorted.
    const int first = h->reserved != 0 ? 1 : 0;
    select_rank_desc(scores, frame_order, n, first);
    return select_count_to_fuse(scores, n, first, ratio);
}
