#include "metrics.h"

#include <cmath>

double psnr(const uint8_t *a, const uint8_t *b, size_t n) {
    if (n == 0) return 100.0;
    uint64_t sse = 0;
    for (size_t i = 0; i < n; i++) {
        int d = int(a[i]) - int(b[i]);
        sse += uint64_t(d * d);
    }
    if (sse == 0) return 100.0;
    double mse = double(sse) / double(n);
    return std::fmin(100.0, 10.0 * std::log10(255.0 * 255.0 / mse));
}

nv21_psnr psnr_nv21(const nv21_image &a, const nv21_image &b) {
    nv21_psnr r;
    r.luma = psnr(a.luma(), b.luma(), a.luma_size());
    r.chroma = psnr(a.chroma(), b.chroma(), a.luma_size() / 2);
    return r;
}
