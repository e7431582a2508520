// Per-pixel kernels of the block fusion: a C form of each, and a NEON form
// beside it. Tile kernels take the half tile side n (32 for 64 x 64 tiles);
// n must be a multiple of 8 and at least 2. Row kernels take any width.
#pragma once

#include <cstdint>

#include "platform/kernel_set.h"

struct fusion_dsp {
    // Half-resolution weights of one candidate: for the n x n tile,
    // d = |cand - ref|, wmap[v * n + u] = table[d], dsum[v * n + u] += d
    // (16-bit wrap). cand and ref share the row stride.
    void (*half_weights)(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint8_t *wmap,
                         uint16_t *dsum, int n);
    // half_weights with the full-resolution agreement test: the weight of
    // half sample (v, u) is table[min(d + e, 255)], where e = min((gain *
    // max(D - floor, 0) + 512) >> 10, 255) and D = sum over the 2 x 2
    // full-resolution pixels i it covers of |4 (cand_full_i - ref_full_i) - s|,
    // s the sum of those four differences: the fine mismatch the half-size
    // difference d cannot see, less what noise alone gives. dsum still takes
    // d alone. cand_full and ref_full share full_stride; gain is at most
    // 4096, floor at most 65535.
    void (*half_weights_detail)(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *cand_full,
                                const uint8_t *ref_full, int full_stride, int gain, int floor, const uint8_t *table,
                                uint8_t *wmap, uint16_t *dsum, int n);
    // Smooths the n x n weight map with (3 4 3 / 4 4 4 / 3 4 3) / 32 (mirrored
    // edges) and adds each smoothed weight w to the 2 x 2 full-resolution
    // pixels it covers: wsum += w (16-bit wrap), acc += w * p. The full tile
    // is 2n x 2n with row stride 2n; cand has row stride stride.
    void (*luma_accumulate)(const uint8_t *wmap, const uint8_t *cand, int stride, uint16_t *wsum, int32_t *acc, int n);
    // luma_accumulate of frames (at most 8) weight maps wmaps[k] with their
    // candidates cands[k] in one pass over wsum and acc: the same sums as one
    // call per frame, since the additions commute modulo 2^16 and 2^32.
    void (*luma_accumulate_frames)(const uint8_t *const *wmaps, const uint8_t *const *cands, int frames, int stride,
                                   uint16_t *wsum, int32_t *acc, int n);
    // One chroma plane of an n x n tile: w = table[|cand - ref|];
    // wsum += w (16-bit wrap), acc += w * cand. wsum and acc have stride n.
    void (*chroma_accumulate)(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint16_t *wsum,
                              int32_t *acc, int n);
    // chroma_accumulate of frames (at most 8) candidates cands[k] with their
    // tables tables[k] against one reference, in one pass over wsum and acc
    // (the additions commute, as for luma_accumulate_frames).
    void (*chroma_accumulate_frames)(const uint8_t *const *cands, const uint8_t *ref, int stride,
                                     const uint8_t *const *tables, int frames, uint16_t *wsum, int32_t *acc, int n);
    // One tile row into the band: q = acc / wsum (wsum read as signed 16-bit,
    // exact single-precision division, truncated to unsigned 32 bits with
    // negatives and NaN as 0), out += (q * win + 2048) >> 12 modulo 2^16.
    void (*normalize_row)(uint16_t *out, const uint16_t *wsum, const int32_t *acc, const uint16_t *win, int n);
    // out[x] = clamp(trunc(4096 * sum[x] / den[x] + 0.5), 0, 255), single precision.
    void (*convert_luma_row)(uint8_t *out, const uint16_t *sum, const uint16_t *den, int n);
    // Interleaved NV21 chroma: out[2x] from v[x], out[2x + 1] from u[x],
    // both converted as luma with den[x].
    void (*convert_chroma_row)(uint8_t *out, const uint16_t *u, const uint16_t *v, const uint16_t *den, int n);
    // Sum of a w x h block (w a multiple of 8, at most 64 x 64 of 8-bit values).
    uint32_t (*block_sum)(const uint8_t *p, int stride, int w, int h);
    // Sum of |p - m| over a w x h block (same limits).
    uint32_t (*block_abs_dev)(const uint8_t *p, int stride, int w, int h, uint8_t m);
    // Per pixel of one row, the smallest and largest value over n rows
    // (n >= 1; w a multiple of 8).
    void (*row_extremes)(const uint8_t *const *rows, int n, uint8_t *lo, uint8_t *hi, int w);
    // One tile row (w at most 64) of the outlier rejection. At each x where
    // hi[x] >= lo[x] + 5 and the reference sample ref[x] is hi[x] or lo[x]:
    // wsum[x] -= R (16-bit wrap) and acc[x] -= R * ref[x] with R = reject[x / 2];
    // when cmax is not null, cmax[x] (ref at the highest) or cmin[x] (at the
    // lowest) counts one, 8-bit wrap. Returns how many x with
    // hi[x] >= lo[x] + 5 have busy[x / 2] != 0 and lie outside [skip0, skip1).
    int (*outlier_row)(const uint8_t *ref, const uint8_t *lo, const uint8_t *hi, const uint8_t *reject,
                       const uint8_t *busy, uint16_t *wsum, int32_t *acc, uint8_t *cmax, uint8_t *cmin, int w,
                       int skip0, int skip1);
    // Difference map of one tile: h rows of w values (w a multiple of 8),
    // dm[y * stride + x] += (min(dsum[y * w + x], FUSION_DIFF_MAX) / divisor) >> 2
    // with an 8-bit wrap; divisor (frames - 1) 1 .. 7.
    void (*diff_map_add)(uint8_t *dm, int stride, const uint16_t *dsum, int w, int h, int divisor);
    // Outlier weights of n box sums (n a multiple of 8): reject[i] =
    // table[min(box[i], FUSION_OUTLIER_INDEX_MAX)], busy[i] = 1 where box[i] >
    // FUSION_MISALIGNED_BOX_SUM, else 0. table has FUSION_OUTLIER_INDEX_MAX + 4
    // entries at least: a vector form reads four bytes at an index.
    void (*outlier_weights)(const uint16_t *box, const uint8_t *table, uint8_t *reject, uint8_t *busy, int n);
    // Ring reinforcement of w pixels of a tile row (w a multiple of 8): with
    // R = knee[x] and g = gain[x / 2], delta = ((R * inc + 128) >> 8) *
    // ((R * g + 128) >> 8); d = min(delta, 32767 - wsum[x] read as signed
    // 16-bit); wsum[x] += d, acc[x] += d * ref[x].
    void (*reinforce_row)(const uint8_t *knee, const uint8_t *gain, const uint8_t *ref, uint8_t inc, uint16_t *wsum,
                          int32_t *acc, int w);
    // 5 x 5 box sums of the n x n difference sum a (n a multiple of 8, at
    // least 8), mirrored edges, modulo 2^16, into b; row_sums (n x n) is scratch.
    void (*box_sums)(const uint16_t *a, uint16_t *row_sums, uint16_t *b, int n);
    // Weight table of one frame, d = 0 .. 255: w[d] = (scale * falloff[min(d *
    // step, 1023)] + 2^(shift - 1)) >> shift, shift 8 or 16, scale 0 .. 65025,
    // step 0 .. 255. falloff (1024 entries) is 0 from live_end on
    // (falloff_live_end): a form may skip the lookups there.
    void (*falloff_table)(const uint8_t *falloff, int live_end, int32_t scale, int32_t step, int shift, uint8_t *w);

    // Round-to-nearest forms of the normaliser and the conversions, for the
    // tuning's round_nearest_enable. The band accumulators then carry
    // FUSION_FINE_BITS fractional bits, so that the windowed sum of a tile's
    // rounded terms no longer moves the converted value.
    // q = trunc(acc * 2^F / wsum + 0.5) (wsum read as signed 16-bit, negatives
    // and NaN as 0), out += (q * win + 2048) >> 12 modulo 2^16.
    void (*normalize_row_nearest)(uint16_t *out, const uint16_t *wsum, const int32_t *acc, const uint16_t *win, int n);
    // out[x] = clamp(trunc(4096 / 2^F * sum[x] / den[x] + 0.5), 0, 255).
    void (*convert_luma_row_nearest)(uint8_t *out, const uint16_t *sum, const uint16_t *den, int n);
    // Interleaved NV21 chroma as convert_chroma_row, with the rule above.
    void (*convert_chroma_row_nearest)(uint8_t *out, const uint16_t *u, const uint16_t *v, const uint16_t *den, int n);
};

void fusion_dsp_init_c(fusion_dsp *dsp);
void fusion_dsp_init_neon(fusion_dsp *dsp);
// The same NEON forms compiled for AVX2 (x86-64 builds only).
void fusion_dsp_init_neon_avx2(fusion_dsp *dsp);
// The table of one kernel set (platform/kernel_set.h).
const fusion_dsp *fusion_dsp_for(kernel_set set);
// The table the library runs with: the active kernel set's.
const fusion_dsp *fusion_dsp_get();
