/*
 * Prepares luma for the later filters: sharpens or copies it into work_a, then optionally runs the
 * pyramid denoise on that plane. Sharpening is split into row bands on the pool; each band writes
 * its own rows of dst and reads src one row beyond its ends, so bands need no order among
 * themselves.
 */
#include "post/sharpen.h"

#include <cstring>

#include "api/handle.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_dsp.h"
#include "post/post_types.h"
#include "post/pyramid_denoise.h"

namespace {

struct sharpen_job {
    const uint8_t *src;
    uint8_t *dst;
    int W, H, amount;
    bool round_nearest;
};

void sharpen_band(void *ctx, int, int r0, int r1) {
    const sharpen_job *j = static_cast<const sharpen_job *>(ctx);
    const post_dsp *d = post_dsp_get();
    for (int y = r0; y < r1; ++y) {
        const uint8_t *u = j->src + size_t(mirror_index(y - 1, j->H)) * size_t(j->W);
        const uint8_t *c = j->src + size_t(y) * size_t(j->W);
        const uint8_t *dn = j->src + size_t(mirror_index(y + 1, j->H)) * size_t(j->W);
        uint8_t *out = j->dst + size_t(y) * size_t(j->W);
        if (j->round_nearest) {
            d->sharpen_row_nearest(u, c, dn, out, j->W, j->amount);
            continue;
        }
        // out first holds the blurred row and is then overwritten by the sharpened one, which
        // saves a scratch row per band.
        d->blur_row(u, c, dn, out, j->W);
        d->sharpen_row(c, out, out, j->W, j->amount);
    }
}

}  // namespace

void sharpen_img(pool_t *pool, const uint8_t *luma, uint8_t *work_a, int W, int H, float ratio, bool round_nearest) {
    const double r = ratio < 4.0f ? double(ratio) : 4.0;
    // Strength in 1/32 steps, 0 to 128: a ratio of 1.5 gives 48, and anything from 4 up gives 128.
    const int amount = r < 0.0 ? 0 : int(r * 32.0);
    sharpen_job job{luma, work_a, W, H, amount, round_nearest};
    // Band height is a quarter of H rounded up, then made even: H = 1082 gives 271, then 272.
    pool_run_bands(pool, sharpen_band, &job, pool_split_fixed(H, ((H + 3) / 4 + 1) & ~1, PP_BANDS));
}

const uint8_t *img_pre_process(mfnr_handle *h, const uint8_t *luma, uint8_t *work_a, int W, int H, uint8_t enable,
                               uint8_t *scratch, uint8_t *work_b, float sharpen_ratio, float sigma, uint8_t *result) {
    double t0 = clock_ms();
    if (sharpen_ratio > PP_RATIO_OFF)
        sharpen_img(h->pool, luma, work_a, W, H, sharpen_ratio, h->round_nearest != 0);
    else if (work_a != luma)
        std::memcpy(work_a, luma, size_t(W) * size_t(H));
    LOGI("MFNR_5_TIMER: --pp-- %f ms. img_pre_process sharpen_img\n", clock_ms() - t0);
    if (enable == 1) {
        t0 = clock_ms();
        multi_scale_denoise(h, work_a, W, H, PYR_LEVELS, scratch, work_b, sigma, result);
        LOGI("MFNR_5_TIMER: --pp-- %f ms. img_pre_process multi_scale_denoise\n", clock_ms() - t0);
        // result counts only when the denoise ran; otherwise it is left unwritten and work_a is
        // returned.
        if (result) return result;
    }
    return work_a;
}
