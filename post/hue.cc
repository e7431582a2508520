/*
 * Derives hue and saturation at half size from a small luma plane and point-sampled chroma, then
 * uses such maps to steer a full-size luma correction towards a reference. The maps take two
 * banded passes: the first gathers chroma pairs into work_b, the second turns them into R, G, B
 * and then hue and saturation through tables kept in work_a. The correction builds its own two
 * weight tables and reads the finished maps, so the maps have to be complete before it starts.
 */
#include "post/hue.h"

#include <cmath>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_dsp.h"
#include "post/post_pixels.h"
#include "post/post_types.h"

namespace {

// Byte layout of work_a: 256 uint16_t entries fill 0..511, 256 floats fill 512..1535, and the
// three colour planes follow. The casts to these types need work_a aligned for float.
enum { DIV_TABLE_OFFSET = 0, RECIP_TABLE_OFFSET = 512, RGB_OFFSET = 1536 };

// Pairs per sampled row and sampled rows: every half-size pixel (x, y) reads
// pair (x/2, y/2), so odd half sizes need one more pair or row.
inline int pairs_w(int W) { return (W / 2 + 1) / 2; }
// H = 6 has 3 half-size rows, which need 2 sampled rows: half rows 0 and 1 read the first, row 2
// the second.
inline int pairs_h(int H) { return (H / 2 + 1) / 2; }

struct hmap_job {
    const uint8_t *half_luma, *chroma;
    uint8_t *pairs;
    int W, hw, hh, pair_stride;
    uint8_t *R, *G, *B;
    const uint16_t *D;
    const float *I;
    int16_t *hue;
    float *sat;
};

// Point sampling, pair rows [r0, r1): pair (k, r) is the fused pair at column
// 2k of chroma row 2r.
void sample_band(void *ctx, int, int r0, int r1) {
    const hmap_job *j = static_cast<const hmap_job *>(ctx);
    const int pw = j->pair_stride / 2;
    for (int r = r0; r < r1; ++r) {
        const uint8_t *src = j->chroma + size_t(2 * r) * size_t(j->W);
        uint8_t *dst = j->pairs + size_t(r) * size_t(j->pair_stride);
        for (int k = 0; k < pw; ++k) {
            // A V/U pair takes two bytes and every second pair is kept, hence the step of 4: k = 3
            // copies bytes 12 and 13 to 6 and 7.
            dst[2 * k] = src[4 * k];
            dst[2 * k + 1] = src[4 * k + 1];
        }
    }
}

// Half-size rows [r0, r1): R, G, B of each row, then its hue and saturation
// while the row is in cache.
void hmap_band(void *ctx, int, int r0, int r1) {
    const hmap_job *j = static_cast<const hmap_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    for (int y = r0; y < r1; ++y) {
        const uint8_t *pr = j->pairs + size_t(y / 2) * size_t(j->pair_stride);
        const size_t row = size_t(y) * size_t(j->hw);
        d->rgb_row(j->half_luma + row, pr, j->R + row, j->G + row, j->B + row, j->hw);
        d->hue_row(j->R + row, j->G + row, j->B + row, j->D, j->I, j->hue + row, j->sat + row, j->hw);
    }
}

struct green_job {
    uint8_t *luma;
    const uint8_t *ref, *grad;
    const int16_t *hue;
    const float *sat, *V, *Hw;
    int W;
};

void green_band(void *ctx, int, int r0, int r1) {
    const green_job *j = static_cast<const green_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    const int W = j->W, hw = W / 2;
    for (int y = r0; y < r1; ++y) {
        const size_t row = size_t(y) * size_t(W);
        // Two luma rows share one map row: rows 6 and 7 both read map row 3.
        const size_t hrow = size_t(hw) * size_t(y / 2);
        d->green_row(j->luma + row, j->ref + row, j->grad + row, j->hue + hrow, j->sat + hrow, j->V, j->Hw, W);
    }
}

}  // namespace

void hmap_tables(uint16_t *D, float *I) {
    D[0] = 0;
    I[0] = 0.0f;
    for (int k = 1; k < 256; ++k) {
        // The quotient truncates (k = 7 gives 4388), and the largest, 30720 at k = 1, fits 16
        // bits.
        D[k] = uint16_t(30720 / k);
        I[k] = 1.0f / float(k);
    }
}

void hue_sat_of(int R, int G, int B, const uint16_t *D, const float *I, int16_t *hue, float *sat) {
    postpx::hue_sat(R, G, B, D, I, hue, sat);
}

long long hmap_work_a_bytes(int W, int H) { return RGB_OFFSET + 3LL * (W / 2) * (H / 2); }

long long hmap_work_b_bytes(int W, int H) { return 2LL * pairs_w(W) * pairs_h(H); }

void get_ref_hmap(pool_t *pool, const uint8_t *half_luma, const uint8_t *chroma, int W, int H, uint8_t *work_a,
                  uint8_t *work_b, int16_t *hue_map, float *sat_map) {
    const int hw = W / 2, hh = H / 2;
    const int ph = pairs_h(H), stride = 2 * pairs_w(W);
    uint16_t *D = reinterpret_cast<uint16_t *>(work_a + DIV_TABLE_OFFSET);
    float *I = reinterpret_cast<float *>(work_a + RECIP_TABLE_OFFSET);
    hmap_tables(D, I);
    const size_t plane = size_t(hw) * size_t(hh);
    uint8_t *R = work_a + RGB_OFFSET;
    hmap_job job{half_luma, chroma, work_b, W, hw, hh, stride, R, R + plane, R + 2 * plane, D, I, hue_map, sat_map};
    // Sampling must finish for the whole plane before the next pass, because the two passes split
    // their rows differently and a band may need pairs that another band sampled.
    pool_run_bands(pool, sample_band, &job, pool_split_even(ph, PP_BANDS));
    pool_run_bands(pool, hmap_band, &job, pool_split_fixed(hh, (hh + 3) / 4, PP_BANDS));
}

void green_ref_addback(pool_t *pool, uint8_t *luma, const uint8_t *ref_luma, const int16_t *hue_map,
                       const float *sat_map, int W, int H, const uint8_t *gradient, float ratio, float *hue_weights) {
    float V[256];
    // Grows with the square of k: at ratio 1, k = 128 gives 16384 / 65536 = 0.25.
    for (int k = 0; k < 256; ++k) V[k] = (ratio * float(k * k)) * (1.0f / 65536.0f);
    for (int i = 0; i < HUE_WEIGHT_ENTRIES; ++i) {
        const float t = float(i) / 360.0f - 0.21f;
        // A bell over the index that peaks near 1 at i = 76, where t is about 0.001; i = 0 has t =
        // -0.21 and gets about 0.41.
        hue_weights[i] = expf((t * t) * -20.0f);
    }
    green_job job{luma, ref_luma, gradient, hue_map, sat_map, V, hue_weights, W};
    pool_run_bands(pool, green_band, &job, pool_split_fixed(H, (H + 3) / 4, PP_BANDS));
}
