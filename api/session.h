// Session set-up: parameter check, handle initialisation and memory plan.
#pragma once

#include "api/handle.h"
#include "include/mfnr.h"
#include "tuning/tuning_param.h"

// Range-tests the tuning record (tile scales replaced in place), the picture
// size, the frame count and the region of interest (replaced in the caller's
// record when unusable). 0 or -2.
int session_check_params(mfnr_init_param *param, tuning_param *tuning);

// Fills a zero-filled handle from the parameters and the tuning record.
void session_init_handle(mfnr_handle *h, const mfnr_init_param *param, const tuning_param *tuning);

// Allocates the session's large block and carves it. 0, or -1 when it cannot
// be allocated (nothing carved).
int session_memory_plan(mfnr_handle *h);

// Region check shared with the best-frame query: true when the region must be
// replaced by the centre third.
bool roi_unusable(uint16_t roi_x, uint16_t roi_y, uint16_t roi_w, uint16_t roi_h, int width, int height);
