/*
 * Compares 8-bit planes by squared error or by local structure, and checks the scores against
 * values worked out independently. The two PSNR functions gather a squared-error sum and a sample
 * count, then share one conversion to decibels that also settles empty and identical input. SSIM
 * cuts the planes into strips, blurs the samples, their squares and their products with one
 * window, and turns the resulting local moments into a ratio averaged over the picture. Nothing is
 * kept between calls.
 */
#include "picture_metrics.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double psnr_from_sse(double sse, double n) {
    if (n <= 0.0 || sse <= 0.0) return kPsnrCap;
    const double v = 10.0 * std::log10(255.0 * 255.0 / (sse / n));
    // The cap also limits near-identical pictures: a single error of 1 among 12 million samples
    // works out at about 119 dB and is returned as 100.
    return v < kPsnrCap ? v : kPsnrCap;
}

// Separable 11-tap Gaussian over the "valid" region: out is (w-10) x (h-10).
void blur_valid(const std::vector<double> &in, int w, int h, const double *k, std::vector<double> &tmp,
                std::vector<double> &out) {
    // Both w and h must be at least 11, or these sizes are not positive. The first pass narrows
    // rows but keeps all h of them, because each output row of the second pass needs ten rows
    // below it.
    const int ow = w - 10, oh = h - 10;
    tmp.assign(size_t(ow) * h, 0.0);
    for (int y = 0; y < h; ++y) {
        const double *r = &in[size_t(y) * w];
        double *t = &tmp[size_t(y) * ow];
        for (int x = 0; x < ow; ++x) {
            double s = 0.0;
            for (int i = 0; i < 11; ++i) s += k[i] * r[x + i];
            t[x] = s;
        }
    }
    out.assign(size_t(ow) * oh, 0.0);
    for (int y = 0; y < oh; ++y) {
        double *o = &out[size_t(y) * ow];
        // The vertical pass adds one tap across a whole row at a time, which walks memory in
        // order. It accumulates into out, so the zero fill above is required even when the vector
        // is reused.
        for (int i = 0; i < 11; ++i) {
            const double *t = &tmp[size_t(y + i) * ow];
            for (int x = 0; x < ow; ++x) o[x] += k[i] * t[x];
        }
    }
}

}  // namespace

double psnr(const uint8_t *a, const uint8_t *b, size_t n) {
    double sse = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sse += d * d;
    }
    return psnr_from_sse(sse, double(n));
}

double psnr_masked(const uint8_t *a, const uint8_t *b, const uint8_t *mask, int w, int h) {
    double sse = 0.0, n = 0.0;
    const size_t total = size_t(w) * size_t(h);
    for (size_t i = 0; i < total; ++i) {
        if (!mask[i]) continue;
        const double d = double(a[i]) - double(b[i]);
        sse += d * d;
        n += 1.0;
    }
    return psnr_from_sse(sse, n);
}

double ssim(const uint8_t *a, const uint8_t *b, int w, int h) {
    // No full window fits in a smaller picture, so the score is 0.0 even for identical planes.
    if (w < 11 || h < 11) return 0.0;
    double k[11], ks = 0.0;
    for (int i = 0; i < 11; ++i) {
        const double d = i - 5;
        k[i] = std::exp(-d * d / (2.0 * 1.5 * 1.5));
        ks += k[i];
    }
    // With weights summing to 1, a flat area blurs to its own value. Otherwise the variance
    // formula below, mean of squares minus square of mean, would be biased.
    for (double &v : k) v /= ks;
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);

    // Work in horizontal strips so 4000 x 3000 planes stay within modest memory.
    const int strip = 256;
    double total = 0.0;
    std::vector<double> x, y, xx, yy, xy, tmp, mx, my, mxx, myy, mxy;
    // Input strips overlap by ten rows, so each window position is counted once. For h = 300 the
    // strips hold 266 and 44 rows and yield 256 + 34 = 290 output rows, which is h - 10. The loop
    // condition guarantees at least 11 rows in the last strip.
    for (int y0 = 0; y0 + 10 < h; y0 += strip) {
        const int rows = std::min(h - y0, strip + 10);
        const size_t n = size_t(w) * rows;
        x.resize(n); y.resize(n); xx.resize(n); yy.resize(n); xy.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double p = a[size_t(y0) * w + i], q = b[size_t(y0) * w + i];
            x[i] = p; y[i] = q; xx[i] = p * p; yy[i] = q * q; xy[i] = p * q;
        }
        blur_valid(x, w, rows, k, tmp, mx);
        blur_valid(y, w, rows, k, tmp, my);
        blur_valid(xx, w, rows, k, tmp, mxx);
        blur_valid(yy, w, rows, k, tmp, myy);
        blur_valid(xy, w, rows, k, tmp, mxy);
        for (size_t i = 0; i < mx.size(); ++i) {
            const double ux = mx[i], uy = my[i];
            const double vx = mxx[i] - ux * ux, vy = myy[i] - uy * uy, cxy = mxy[i] - ux * uy;
            // c1 and c2 keep the denominator above zero where both planes are flat and black.
            total += ((2 * ux * uy + c1) * (2 * cxy + c2)) / ((ux * ux + uy * uy + c1) * (vx + vy + c2));
        }
    }
    return total / (double(w - 10) * double(h - 10));
}

int metrics_self_test() {
    int fails = 0;
    auto check = [&](bool ok, const char *what, double got, double want) {
        if (!ok) {
            std::fprintf(stderr, "self-test FAILED: %s: got %.6f, want %.6f\n", what, got, want);
            ++fails;
        }
    };
    const int w = 40, h = 30;
    std::vector<uint8_t> a(size_t(w) * h), b(size_t(w) * h), m(size_t(w) * h, 0);
    for (int i = 0; i < w * h; ++i) a[i] = uint8_t((i * 37 + (i / w) * 11) & 255);

    double v = psnr(a.data(), a.data(), a.size());
    check(v == kPsnrCap, "PSNR of identical planes is the cap", v, kPsnrCap);
    v = ssim(a.data(), a.data(), w, h);
    check(std::fabs(v - 1.0) < 1e-12, "SSIM of identical planes", v, 1.0);

    // Every sample off by one: MSE 1, PSNR 20 log10(255).
    for (int i = 0; i < w * h; ++i) b[i] = uint8_t(a[i] ^ 1);
    v = psnr(a.data(), b.data(), a.size());
    check(std::fabs(v - 48.130803608679) < 1e-9, "PSNR at MSE 1", v, 48.130803608679);

    // Two samples: errors 3 and 4 -> MSE 12.5 -> 10 log10(65025 / 12.5).
    const uint8_t p[2] = {10, 20}, q[2] = {13, 16};
    v = psnr(p, q, 2);
    const double want2 = 10.0 * std::log10(65025.0 / 12.5);
    check(std::fabs(v - want2) < 1e-9, "PSNR of two samples", v, want2);

    // Masked: only the marked sample with error 5 counts.
    b = a;
    // The fallback subtracts when adding would wrap, so the error is 5 either way. Here a[5] is
    // 185 and becomes 190.
    b[5] = uint8_t(a[5] + 5 <= 255 ? a[5] + 5 : a[5] - 5);
    // An error of 64 outside the mask: if it leaked into the sum, the expected value would be
    // missed by far.
    b[7] = uint8_t(a[7] ^ 0x40);
    m[5] = 1;
    v = psnr_masked(a.data(), b.data(), m.data(), w, h);
    const double want3 = 10.0 * std::log10(65025.0 / 25.0);
    check(std::fabs(v - want3) < 1e-9, "masked PSNR", v, want3);

    // Flat planes: SSIM is the luminance term alone, (2ab + C1) / (a^2 + b^2 + C1).
    std::vector<uint8_t> f1(size_t(w) * h, 100), f2(size_t(w) * h, 120);
    const double c1 = 6.5025;
    // Variances and covariance are zero here, so the c2 factors cancel, leaving 24006.5025 /
    // 24406.5025, about 0.9836.
    const double want4 = (2.0 * 100 * 120 + c1) / (100.0 * 100 + 120.0 * 120 + c1);
    v = ssim(f1.data(), f2.data(), w, h);
    check(std::fabs(v - want4) < 1e-9, "SSIM of two flat planes", v, want4);

    // A plane against its negative is strongly anticorrelated: SSIM below 0.
    for (int i = 0; i < w * h; ++i) b[i] = uint8_t(255 - a[i]);
    v = ssim(a.data(), b.data(), w, h);
    // The test is on the sign; -1.0 is just the figure printed on failure.
    check(v < 0.0, "SSIM of a plane and its negative is negative", v, -1.0);
    return fails;
}
