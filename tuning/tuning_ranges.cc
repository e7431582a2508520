#include "tuning/tuning_ranges.h"

#include <cstdint>
#include <cstring>

#include "platform/log.h"

namespace {

#define FLOAT_RANGE(field, lo, hi) {#field, offsetof(tuning_param, field), true, lo, hi}
#define BYTE_RANGE(field, lo, hi) {#field, offsetof(tuning_param, field), false, lo, hi}

// Kept in agreement with the "Sound ranges" list of data/tuning/mfnr_tuning.xml
// (a test compares the two).
const tuning_range k_ranges[] = {
    // Reinforced weight sums keep within 16 bits only below 100.
    BYTE_RANGE(increase_ratio, 0, 99),
    // Falloff widths: 0 keeps only exact matches, beyond 1000 every difference weighs alike.
    FLOAT_RANGE(weight_sigma1, 0, 1000),
    FLOAT_RANGE(weight_sigma1_uv, 0, 1000),
    FLOAT_RANGE(weight_sigma2, 0, 1000),
    FLOAT_RANGE(reduce_outliers_sigma, 0, 1000),
    // The lens floor is 255 * (1 - ratio), clipped to 0..255.
    FLOAT_RANGE(lens_denoise_ratio, 0, 1),
    // The ghost smoothing's weights leave the 8-bit range above 1.
    FLOAT_RANGE(ghost_denoise_ratio, 0, 1),
    // Add-back weights of the reference texture; above 2 the step amplifies.
    FLOAT_RANGE(ref_add_ratio, 0, 2),
    FLOAT_RANGE(green_add_ratio, 0, 2),
    // The sharpening clips its ratio at 4.
    FLOAT_RANGE(sharpen_ratio, 0, 4),
    // In 1/10000: up to a sigma of 1.
    FLOAT_RANGE(py_denoise_sigma, 0, 10000),
    FLOAT_RANGE(single_denoise_sigma, 0, 10000),
    FLOAT_RANGE(noise_add_back_ratio, 0, 1),
    FLOAT_RANGE(single_denoise_sigma_boun, 0, 10000),
    FLOAT_RANGE(lum_sigma, 0, 1000),
    // A share of a tile's pixels.
    FLOAT_RANGE(unaligned_thr, 0, 1),
    // Residual denoise: a noise sigma in luma levels, a share of it, a difference level.
    FLOAT_RANGE(residual_denoise_sigma, 0, 64),
    FLOAT_RANGE(residual_denoise_static, 0, 1),
    FLOAT_RANGE(residual_denoise_motion, 0, 255),
    FLOAT_RANGE(residual_denoise_reject, 0, 64),
    FLOAT_RANGE(residual_denoise_shot, 0, 1),
    // In noise sigmas; above 8 every candidate patch weighs nearly alike.
    FLOAT_RANGE(residual_denoise_patch, 0, 8),
    // Range sigmas of the guided chroma denoise, in 8-bit levels; its window
    // is 5 x 5 chroma samples, so a wider spatial sigma changes little.
    FLOAT_RANGE(chroma_denoise_sigma, 0, 255),
    FLOAT_RANGE(chroma_denoise_luma_sigma, 0, 255),
    FLOAT_RANGE(chroma_denoise_spatial_sigma, 0, 10),
    // In chroma levels; from 128 on nothing can fall back.
    FLOAT_RANGE(chroma_denoise_reject, 0, 128),
    // A switch.
    BYTE_RANGE(outside_match_enable, 0, 1),
    BYTE_RANGE(subpixel_align_enable, 0, 1),
    // Levels of index per level of fine difference; the merge takes at most 16.
    FLOAT_RANGE(merge_detail_weight, 0, 16),
    // Levels of the fine difference of a 2 x 2 block, which reaches 1530.
    FLOAT_RANGE(merge_detail_floor, 0, 1530),
};

#undef FLOAT_RANGE
#undef BYTE_RANGE

}  // namespace

const tuning_range *tuning_ranges(size_t *count) {
    *count = sizeof k_ranges / sizeof k_ranges[0];
    return k_ranges;
}

double tuning_range_value(const tuning_range &r, const tuning_param *t) {
    const unsigned char *base = reinterpret_cast<const unsigned char *>(t) + r.offset;
    if (r.is_float) {
        float v;
        std::memcpy(&v, base, sizeof v);
        return double(v);
    }
    return double(*base);
}

int tuning_warn_out_of_range(const tuning_param *t) {
    int warned = 0;
    for (const tuning_range &r : k_ranges) {
        const double v = tuning_range_value(r, t);
        if (v >= r.lo && v <= r.hi) continue;
        LOGW("tuning_param %s = %g is outside its documented range %g..%g\n", r.key, v, r.lo, r.hi);
        ++warned;
    }
    return warned;
}
