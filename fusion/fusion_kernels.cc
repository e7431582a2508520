/*
 * Weighs candidate tiles against a reference tile, gathers the weighted samples and turns the sums
 * into picture bytes, one pixel at a time in plain C. The weight kernels map differences through a
 * table, and the accumulators add weights to wsum and weight times sample to acc. Outlier
 * rejection and reinforcement then adjust that same pair, the normaliser divides it into band
 * rows, and the converters produce bytes. The kernels keep no state of their own: accumulating
 * ones add to what the caller's buffers already hold, so those need initial values first. Callers
 * reach the kernels through a table of function pointers chosen by kernel set.
 */
#include <algorithm>
#include <cstdlib>

#include "fusion/fusion_dsp.h"
#include "fusion/fusion_math.h"
#include "platform/pixel.h"

namespace {

// Overwrites wmap but adds to dsum, so one dsum gathers the differences of successive frames while
// each frame needs its own wmap if the weights are to be kept. Samples 120 and 113 give d = 7: the
// weight is table[7] and dsum grows by 7.
void half_weights_c(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint8_t *wmap,
                    uint16_t *dsum, int n) {
    for (int v = 0; v < n; ++v) {
        const uint8_t *c = cand + v * stride;
        const uint8_t *r = ref + v * stride;
        for (int u = 0; u < n; ++u) {
            int d = std::abs(c[u] - r[u]);
            wmap[v * n + u] = table[d];
            dsum[v * n + u] = uint16_t(dsum[v * n + u] + d);
        }
    }
}

void half_weights_detail_c(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *cand_full,
                           const uint8_t *ref_full, int full_stride, int gain, int floor, const uint8_t *table,
                           uint8_t *wmap, uint16_t *dsum, int n) {
    for (int v = 0; v < n; ++v) {
        const uint8_t *c = cand + v * stride;
        const uint8_t *r = ref + v * stride;
        for (int u = 0; u < n; ++u) {
            const int d = std::abs(c[u] - r[u]);
            const int e = fusion_detail_index(cand_full, ref_full, full_stride, gain, floor, v, u);
            // Both terms can be large, so the sum is capped at the table's last entry: d = 200
            // with e = 100 reads table[255], not table[300].
            wmap[v * n + u] = table[std::min(d + e, 255)];
            // Takes d without e, so the detail test lowers or raises weights without changing what
            // later steps see as the frame difference.
            dsum[v * n + u] = uint16_t(dsum[v * n + u] + d);
        }
    }
}

// Smooths on the fly instead of writing a smoothed map, so wmap stays intact and neighbours always
// read unsmoothed weights. The nine coefficients add up to 32, so a flat map keeps its value.
void luma_accumulate_c(const uint8_t *wmap, const uint8_t *cand, int stride, uint16_t *wsum, int32_t *acc, int n) {
    const int side = 2 * n;
    for (int v = 0; v < n; ++v) {
        const uint8_t *up = wmap + mirror_index(v - 1, n) * n;
        const uint8_t *mid = wmap + v * n;
        const uint8_t *dn = wmap + mirror_index(v + 1, n) * n;
        for (int u = 0; u < n; ++u) {
            const int w = smooth343(up, mid, dn, mirror_index(u - 1, n), u, mirror_index(u + 1, n));
            // One weight serves four pixels: with n = 32, half sample (3, 5) covers rows 6 and 7,
            // columns 10 and 11. The candidate is stepped by its plane stride, the sums by the
            // compact tile side 64.
            for (int y = 2 * v; y < 2 * v + 2; ++y) {
                for (int x = 2 * u; x < 2 * u + 2; ++x) {
                    int p = cand[y * stride + x];
                    wsum[y * side + x] = uint16_t(wsum[y * side + x] + w);
                    acc[y * side + x] += w * p;
                }
            }
        }
    }
}

void luma_accumulate_frames_c(const uint8_t *const *wmaps, const uint8_t *const *cands, int frames, int stride,
                              uint16_t *wsum, int32_t *acc, int n) {
    for (int k = 0; k < frames; ++k) luma_accumulate_c(wmaps[k], cands[k], stride, wsum, acc, n);
}

// Weights come straight from each pixel's own difference, without smoothing. With p = 130 and a
// reference of 126, w = table[4] and acc grows by 130 * w. A reference passed as its own candidate
// gets table[0] everywhere.
void chroma_accumulate_c(const uint8_t *cand, const uint8_t *ref, int stride, const uint8_t *table, uint16_t *wsum,
                         int32_t *acc, int n) {
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int p = cand[y * stride + x];
            int w = table[std::abs(p - ref[y * stride + x])];
            wsum[y * n + x] = uint16_t(wsum[y * n + x] + w);
            acc[y * n + x] += w * p;
        }
    }
}

void chroma_accumulate_frames_c(const uint8_t *const *cands, const uint8_t *ref, int stride,
                                const uint8_t *const *tables, int frames, uint16_t *wsum, int32_t *acc, int n) {
    // Each frame brings its own table, but all are compared with the one reference; zero frames
    // leave the sums untouched.
    for (int k = 0; k < frames; ++k) chroma_accumulate_c(cands[k], ref, stride, tables[k], wsum, acc, n);
}

// One row loop per step for the truncating and the round-to-nearest rule,
// the single-pixel form its template argument.
template <uint16_t (*Px)(uint16_t, uint16_t, int32_t, uint16_t)>
void normalize_row_c(uint16_t *out, const uint16_t *wsum, const int32_t *acc, const uint16_t *win, int n) {
    // The old out[x] is an input too: overlapping tiles add their windowed shares to the same band
    // row, so a row must be cleared before its first tile.
    for (int x = 0; x < n; ++x) out[x] = Px(out[x], wsum[x], acc[x], win[x]);
}

template <uint8_t (*Px)(uint16_t, uint16_t)>
void convert_luma_row_c(uint8_t *out, const uint16_t *sum, const uint16_t *den, int n) {
    for (int x = 0; x < n; ++x) out[x] = Px(sum[x], den[x]);
}

template <uint8_t (*Px)(uint16_t, uint16_t)>
void convert_chroma_row_c(uint8_t *out, const uint16_t *u, const uint16_t *v, const uint16_t *den, int n) {
    for (int x = 0; x < n; ++x) {
        // V goes first because NV21 stores V before U. Both share one denominator, and out takes
        // 2n bytes for n samples.
        out[2 * x] = Px(v[x], den[x]);
        out[2 * x + 1] = Px(u[x], den[x]);
    }
}

// At the largest block, 64 x 64 samples of 255, the sum is 1044480, far inside 32 bits.
uint32_t block_sum_c(const uint8_t *p, int stride, int w, int h) {
    uint32_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s += p[y * stride + x];
    return s;
}

uint32_t block_abs_dev_c(const uint8_t *p, int stride, int w, int h, uint8_t m) {
    uint32_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s += uint32_t(std::abs(p[y * stride + x] - m));
    return s;
}

int outlier_row_c(const uint8_t *ref, const uint8_t *lo, const uint8_t *hi, const uint8_t *reject, const uint8_t *busy,
                  uint16_t *wsum, int32_t *acc, uint8_t *cmax, uint8_t *cmin, int w, int skip0, int skip1) {
    int count = 0;
    for (int x = 0; x < w; ++x)
        count += fusion_outlier_px(ref, lo, hi, reject, busy, wsum, acc, cmax, cmin, x, skip0, skip1);
    return count;
}

void row_extremes_c(const uint8_t *const *rows, int n, uint8_t *lo, uint8_t *hi, int w) {
    for (int x = 0; x < w; ++x) {
        // Both extremes start from row 0, hence n must be at least 1; a single row gives lo equal
        // to hi. Values 7, 3, 9 end as a = 3 and b = 9.
        uint8_t a = rows[0][x], b = rows[0][x];
        for (int j = 1; j < n; ++j) {
            a = rows[j][x] < a ? rows[j][x] : a;
            b = rows[j][x] > b ? rows[j][x] : b;
        }
        lo[x] = a;
        hi[x] = b;
    }
}

// dsum is packed at row stride w while the map has its own stride. Adding rather than storing lets
// overlapping tiles build up the map.
void diff_map_add_c(uint8_t *dm, int stride, const uint16_t *dsum, int w, int h, int divisor) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dm[y * stride + x] = uint8_t(dm[y * stride + x] + fusion_diff_step(dsum[y * w + x], divisor));
}

void outlier_weights_c(const uint16_t *box, const uint8_t *table, uint8_t *reject, uint8_t *busy, int n) {
    for (int i = 0; i < n; ++i) {
        reject[i] = table[box[i] < FUSION_OUTLIER_INDEX_MAX ? box[i] : int(FUSION_OUTLIER_INDEX_MAX)];
        // Tests the unclamped sum, strictly: a box equal to the threshold is not busy.
        busy[i] = box[i] > FUSION_MISALIGNED_BOX_SUM ? 1 : 0;
    }
}

void reinforce_row_c(const uint8_t *knee, const uint8_t *gain, const uint8_t *ref, uint8_t inc, uint16_t *wsum,
                     int32_t *acc, int w) {
    // knee and ref have one entry per pixel, gain one per pair: pixels 6 and 7 both read gain[3].
    for (int x = 0; x < w; ++x) fusion_reinforce_px(knee[x], gain[x / 2], ref[x], inc, wsum + x, acc + x);
}

void box_sums_c(const uint16_t *a, uint16_t *row_sums, uint16_t *b, int n) {
    // Separable: 5-sample sums along each row, then 5 of those down each
    // column. Both are taken modulo 2^16, as the stored result is.
    for (int v = 0; v < n; ++v) {
        for (int u = 0; u < n; ++u) {
            uint16_t s = 0;
            for (int d = -2; d <= 2; ++d) s = uint16_t(s + a[v * n + mirror_index(u + d, n)]);
            row_sums[v * n + u] = s;
        }
    }
    // Needs the complete row_sums, since each output reads two rows below as well as above. A flat
    // input of 3 gives 15 after the first pass and 75 here.
    for (int v = 0; v < n; ++v) {
        for (int u = 0; u < n; ++u) {
            uint16_t s = 0;
            for (int d = -2; d <= 2; ++d) s = uint16_t(s + row_sums[mirror_index(v + d, n) * n + u]);
            b[v * n + u] = s;
        }
    }
}

void falloff_table_c(const uint8_t *falloff, int live_end, int32_t scale, int32_t step, int shift, uint8_t *w) {
    (void)live_end;  // the rule reads every entry
    for (int d = 0; d < 256; ++d) w[d] = fusion_falloff_entry(falloff, scale, step, shift, d);
}

}  // namespace

// Must set every pointer of the table: a kernel added to fusion_dsp needs its line here as well.
void fusion_dsp_init_c(fusion_dsp *dsp) {
    dsp->half_weights = half_weights_c;
    dsp->half_weights_detail = half_weights_detail_c;
    dsp->luma_accumulate = luma_accumulate_c;
    dsp->luma_accumulate_frames = luma_accumulate_frames_c;
    dsp->chroma_accumulate = chroma_accumulate_c;
    dsp->chroma_accumulate_frames = chroma_accumulate_frames_c;
    dsp->normalize_row = normalize_row_c<fusion_normalize_px>;
    dsp->convert_luma_row = convert_luma_row_c<fusion_convert_px>;
    dsp->convert_chroma_row = convert_chroma_row_c<fusion_convert_px>;
    dsp->block_sum = block_sum_c;
    dsp->block_abs_dev = block_abs_dev_c;
    dsp->row_extremes = row_extremes_c;
    dsp->outlier_row = outlier_row_c;
    dsp->diff_map_add = diff_map_add_c;
    dsp->outlier_weights = outlier_weights_c;
    dsp->reinforce_row = reinforce_row_c;
    dsp->falloff_table = falloff_table_c;
    dsp->box_sums = box_sums_c;
    // The nearest forms reuse the same row loops and differ only in the per-pixel rule. Normaliser
    // and converters have to be picked from the same family, because the nearest band sums carry
    // extra fractional bits.
    dsp->normalize_row_nearest = normalize_row_c<fusion_normalize_px_nearest>;
    dsp->convert_luma_row_nearest = convert_luma_row_c<fusion_convert_px_nearest>;
    dsp->convert_chroma_row_nearest = convert_chroma_row_c<fusion_convert_px_nearest>;
}

const fusion_dsp *fusion_dsp_for(kernel_set set) {
    // Built once, on the first call; C++ makes that initialisation safe when several threads
    // arrive together.
    static const kernel_tables<fusion_dsp> tables(fusion_dsp_init_c, fusion_dsp_init_neon,
                                                  MFNR_AVX2_COPY(fusion_dsp_init_neon));
    return tables.of(set);
}

const fusion_dsp *fusion_dsp_get() { return fusion_dsp_for(kernel_set_active()); }
