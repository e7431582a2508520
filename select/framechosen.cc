// mfnr_framechosen_5: the sharpest of up to 10 frames, without a session.
#include "api/session.h"
#include "include/mfnr.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "select/select.h"
#include "select/select_grid.h"
#include "select/select_rank.h"

// Scores each frame on the calling thread and reports the index of the highest score. Returns 0 on
// success, 1 on bad input and 2 when memory runs out; *chosen_index is written only on success.
extern "C" int32_t mfnr_framechosen_5(mfnr_chosen_param *param, uint32_t *chosen_index) {
    if (!param || !chosen_index) {
        LOGI("mfnr_framechosen_5 input null\n");
        return 1;
    }
    const int n = param->frame_num;
    if (n < 1 || n > MFNR_CHOSEN_MAX_FRAMES) {
        LOGI("mfnr_framechosen_5: frame_num = %d, not in 1..%d\n", n, MFNR_CHOSEN_MAX_FRAMES);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        if (!param->frames[i]) {
            LOGI("mfnr_framechosen_5: frame %d is null\n", i);
            return 1;
        }
    }
    const int width = param->width;
    const int height = param->height;
    if (roi_unusable(param->roi_x, param->roi_y, param->roi_w, param->roi_h, width, height)) {
        LOGI("ROI size is abnormal. (%d, %d), width = %d, height = %d\n", param->roi_x, param->roi_y, param->roi_w,
             param->roi_h);
        // Falls back to the middle third of the picture and stores it in param, where the caller
        // can see it: 4000 x 3000 gives a 1333 x 1000 region at (1333, 1000).
        param->roi_w = param->roi_x = uint16_t(width / 3);
        param->roi_h = param->roi_y = uint16_t(height / 3);
    }
    // The division drops the remainder: a region 1333 wide has 13 blocks of 102, so its last 7
    // columns are not scored.
    const int bw = param->roi_w / SELECT_GRID_COLS;
    const int bh = param->roi_h / SELECT_GRID_ROWS;

    int32_t *order = static_cast<int32_t *>(mfnr_malloc(sizeof(int32_t) * size_t(n)));
    int32_t *values = order ? static_cast<int32_t *>(mfnr_malloc(sizeof(int32_t) * SELECT_GRID_BLOCKS * size_t(n)))
                            : nullptr;
    // values stays null when order could not be allocated, so one test covers both.
    if (!values) {
        LOGE("mfnr_framechosen_5: malloc failed\n");
        mfnr_free(order);
        return 2;
    }
    for (int i = 0; i < n; ++i) order[i] = i;

    // width doubles as the row stride, so frames must be stored without row padding.
    const size_t offset = size_t(param->roi_y) * size_t(width) + param->roi_x;
    for (int i = 0; i < n; ++i)
        select_grid_rows(param->frames[i] + offset, width, values + i * SELECT_GRID_BLOCKS, SELECT_GRID_COLS, 0,
                         SELECT_GRID_ROWS, bw, bh);
    uint32_t scores[MFNR_CHOSEN_MAX_FRAMES];
    select_scores(values, n, SELECT_GRID_BLOCKS, scores);
    mfnr_free(values);

    // Among equal top scores the earliest frame ends up first.
    select_rank_desc(scores, order, n, 0);
    const uint32_t chosen = uint32_t(order[0]);
    mfnr_free(order);
    *chosen_index = chosen;
    LOGI("mfnr_framechosen_5: chosen_index = %d\n", int(chosen));
    return 0;
}
