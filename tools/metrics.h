// Picture quality against a clean reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nv21_image.h"

// Peak signal-to-noise ratio of 8-bit samples, dB; capped at 100 for identical data.
double psnr(const uint8_t *a, const uint8_t *b, size_t n);

struct nv21_psnr {
    double luma = 0.0;
    double chroma = 0.0;
};
nv21_psnr psnr_nv21(const nv21_image &a, const nv21_image &b);
