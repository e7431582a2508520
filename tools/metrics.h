// Picture quality of the tool's NV21 pictures against a clean reference.
#pragma once

#include "nv21_image.h"
#include "synth/picture_metrics.h"

struct nv21_psnr {
    double luma = 0.0;
    double chroma = 0.0;
};
nv21_psnr psnr_nv21(const nv21_image &a, const nv21_image &b);
