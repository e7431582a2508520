// Placeholder until the dumps land: dumps off.
#include "debug/dump.h"

int saveYUVNV21(int, const uint8_t *, const uint8_t *, const char *, int, int, int32_t) { return 0; }
int saveCaptureParam(const mfnr_init_param *, const tuning_param *, int32_t) { return 0; }
int save_align_result(int, const void *, const char *, int, int, int32_t) { return 0; }
