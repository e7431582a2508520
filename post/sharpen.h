// Unsharp mask and the luma preparation before the border filter.
#pragma once

#include <cstdint>

#include "pool/pool.h"

struct mfnr_handle;

// work_a = clamp(floor((32 s + a (s - blur(s))) / 32)), a = trunc(min(ratio, 4) * 32).
// round_nearest rounds s + a (s - blur) / 32 against the unrounded blur instead.
void sharpen_img(pool_t *pool, const uint8_t *luma, uint8_t *work_a, int W, int H, float ratio,
                 bool round_nearest = false);

// Sharpening (or a plain copy) into work_a, then the pyramid denoise of
// work_a when enable is 1; each logs its timing line. The handle's
// round_nearest picks the rounding form of the sharpening. The denoised
// picture goes to result when given (a plane apart from work_a, free by
// then), saving the border filter a copy. Returns the plane that holds the
// prepared luma: result when the denoise wrote it, work_a otherwise.
const uint8_t *img_pre_process(mfnr_handle *h, const uint8_t *luma, uint8_t *work_a, int W, int H, uint8_t enable,
                               uint8_t *scratch, uint8_t *work_b, float sharpen_ratio, float sigma,
                               uint8_t *result = nullptr);
