// Debug dumps, switched on by the property "persist.vendor.cam.mfnr.save.capimage" = "yes".
#pragma once

#include <cstdint>

struct mfnr_init_param;
struct tuning_param;

// Raw NV21 picture. 0, or 2 when the file cannot be opened.
int saveYUVNV21(int index, const uint8_t *luma, const uint8_t *chroma, const char *tag, int width, int height,
                int32_t session_id);
// Initialisation parameters as five text lines. 0 or 2.
int saveCaptureParam(const mfnr_init_param *param, const tuning_param *tuning, int32_t session_id);
// The alignment result area of one frame (16 * rows * cols bytes). 0 or 2.
int save_align_result(int frame_position, const void *values, const char *tag, int rows, int cols,
                      int32_t session_id);
