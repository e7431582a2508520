#include "merge/merge_tables.h"

#include <cmath>
#include <cstring>

#include "fusion/fusion_math.h"
#include "merge/merge_ctx.h"
#include "platform/numeric.h"

namespace {

uint8_t falloff_value(int i, double D) {
    // A non-positive divisor (or NaN) would give 0/0 at i = 0 and a growing
    // exponential elsewhere; the limit of D -> 0+ keeps only exact matches.
    if (!(D > 0.0)) return i == 0 ? 255 : 0;
    const int32_t sq = int32_t(i) * int32_t(i);
    const double e = std::exp(-double(sq) / D);
    return clamp_u8(sat_d2i32(255.0 * e));
}

}  // namespace

void falloff_table(uint8_t *table, int n, double D, int floor) {
    for (int i = 0; i < n; ++i) {
        const uint8_t v = falloff_value(i, D);
        table[i] = v < floor ? uint8_t(floor) : v;
    }
}

void merge_build_tables(merge_params *p) {
    const double sigma = p->merge_mode == MERGE_MODE_SIGMA2 ? double(p->weight_sigma2) : double(p->weight_sigma1);
    // Luma and chroma falloffs: 256 live entries, the rest 0.
    std::memset(p->luma_falloff, 0, sizeof p->luma_falloff);
    std::memset(p->chroma_falloff, 0, sizeof p->chroma_falloff);
    falloff_table(p->luma_falloff, 256, sigma * 65025.0, 1);
    falloff_table(p->chroma_falloff, 256, double(p->weight_sigma1_uv) * 65025.0, 1);
    falloff_table(p->lum_table, 256, double(p->lum_sigma) * 65025.0, 1);
    // 65025 * 0.1 and 65025 * 0.05 with the factors taken in single precision.
    falloff_table(p->mean_diff_luma, 1024, 65025.0 * double(0.1f), 1);
    falloff_table(p->mean_diff_chroma, 1024, 65025.0 * double(0.05f), 1);
    const double outlier_d = double(p->reduce_outliers_sigma) * 383.0 * 383.0;
    for (int g = 0; g < 384; ++g) std::memset(p->outlier_table + 25 * g, falloff_value(g, outlier_d), 25);
}

uint16_t merge_detail_floor(float floor) {
    const int32_t f = sat_f2i32(floor * 4.0f + 0.5f);
    return uint16_t(f < 0 ? 0 : (f > FUSION_DETAIL_FLOOR_MAX ? FUSION_DETAIL_FLOOR_MAX : f));
}

uint16_t merge_detail_gain(float weight) {
    const int32_t g = sat_f2i32(weight * 256.0f + 0.5f);
    return uint16_t(g < 0 ? 0 : (g > FUSION_DETAIL_GAIN_MAX ? FUSION_DETAIL_GAIN_MAX : g));
}
