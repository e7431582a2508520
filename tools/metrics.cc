/*
 * Scores luma and chroma separately; both pictures must have the same size.
 */
#include "metrics.h"

nv21_psnr psnr_nv21(const nv21_image &a, const nv21_image &b) {
    nv21_psnr r;
    r.luma = psnr(a.luma(), b.luma(), a.luma_size());
    r.chroma = psnr(a.chroma(), b.chroma(), a.luma_size() / 2);
    return r;
}
