// Edge-preserving chroma denoise of the final picture, guided by its luma: a
// joint bilateral over the interleaved V/U plane at chroma resolution, whose
// weights fall with the distance, with the difference of the 2 x 2-reduced
// luma and with the chroma difference. Opt-in by the tuning's
// chroma_denoise_sigma (0 or absent: the step does not run).
#pragma once

#include <cstdint>

#include "pool/pool.h"

struct mfnr_handle;

// Window radius in chroma samples (a 5 x 5 window, 10 x 10 luma pixels); the
// spatial sigma narrows it.
enum { CHROMA_DENOISE_RADIUS = 2, CHROMA_DENOISE_TAPS = 2 * CHROMA_DENOISE_RADIUS + 1 };

// Weights of the filter, all integers so that every form gives the same bytes.
// A difference d reads entry min(d >> shift, 63) of its table (the chroma
// difference |dV| + |dU| held at 255 first); the shift makes the 64 entries
// cover four sigmas. The centre of the window weighs 8, the product of the
// two range weights (0..255 each) is rounded to 0..254: every weight is at
// most 2032, and a window's sum fits 16 bits.
enum { CHROMA_WEIGHT_ENTRIES = 64, CHROMA_SPATIAL_CENTRE = 8 };
struct chroma_denoise_tables {
    uint8_t luma_weight[CHROMA_WEIGHT_ENTRIES];    // by the 2 x 2-reduced luma difference
    uint8_t chroma_weight[CHROMA_WEIGHT_ENTRIES];  // by |dV| + |dU|
    uint8_t luma_shift, chroma_shift;              // 0..2
    uint8_t spatial[CHROMA_DENOISE_TAPS][CHROMA_DENOISE_TAPS];  // 0..8
};

// The three sigmas of the filter: chroma_sigma in chroma levels on |dV| + |dU|,
// luma_sigma in luma levels on the guide difference, spatial_sigma in chroma
// samples on the distance from the centre.
struct chroma_denoise_sigmas {
    float chroma, luma, spatial;
};

// Gaussian weights of those sigmas. A sigma at or below 0 takes the limit:
// only equal values (or only the centre) weigh.
void chroma_denoise_tables_init(const chroma_denoise_sigmas &s, chroma_denoise_tables *t);

// Bytes of the work block chroma_denoise_plane needs for a cw x ch chroma plane.
size_t chroma_denoise_block_size(int cw, int ch);

// Filters the interleaved V/U plane chroma_in (cw x ch sample pairs, stride
// 2 * cw) guided by guide (cw x ch, stride cw) into chroma_out, in bands on
// pool. block (chroma_denoise_block_size bytes) holds the padded copies the
// bands read, so chroma_out may be chroma_in. Any cw, ch >= 1.
void chroma_denoise_plane(pool_t *pool, const uint8_t *guide, const uint8_t *chroma_in, uint8_t *chroma_out, int cw,
                          int ch, const chroma_denoise_tables *t, uint8_t *block);

// Filters the chroma of the W x H NV21 picture in place, guided by its luma
// reduced by 2 x 2 means. 0, or -1 when the work memory cannot be had (the
// picture is then unchanged).
int chroma_denoise_picture(pool_t *pool, uint8_t *nv21, int W, int H, const chroma_denoise_sigmas &s);

// The capture driver's step on result_img with the level's sigmas; logs its
// time and dumps the picture ("chroma_denoise"), or logs its failure (the
// picture is then delivered as it is).
int chroma_denoise(mfnr_handle *h);
