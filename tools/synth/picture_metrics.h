// Picture scores on 8-bit planes: PSNR (optionally inside a mask) and SSIM.
#pragma once

#include <cstddef>
#include <cstdint>

// PSNR cap reported for identical inputs (MSE 0).
constexpr double kPsnrCap = 100.0;

// PSNR in dB of b against a over n samples (peak 255); kPsnrCap when equal.
double psnr(const uint8_t *a, const uint8_t *b, size_t n);

// PSNR over the pixels of a w x h plane where mask is nonzero; kPsnrCap when
// they match or the mask is empty.
double psnr_masked(const uint8_t *a, const uint8_t *b, const uint8_t *mask, int w, int h);

// Mean SSIM of b against a (w x h planes, packed rows): 11 x 11 Gaussian
// window, sigma 1.5, K1 = 0.01, K2 = 0.03, peak 255, over the window
// positions that lie fully inside the picture. 1.0 for identical inputs.
double ssim(const uint8_t *a, const uint8_t *b, int w, int h);

// Runs the known-answer checks of the three scores; prints each failure and
// returns the number of failures.
int metrics_self_test();
