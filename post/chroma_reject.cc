/*
 * Blends each fused V/U pair back towards the reference frame's pair according to how far apart
 * they are. One limit becomes a 256-entry weight table, which the bands share read-only while each
 * rewrites its own rows of the result in place. The entry point on the handle supplies the planes
 * and the limit, then logs the time and dumps the picture.
 */
#include "post/chroma_reject.h"

#include <cstddef>
#include <cstdlib>

#include "api/handle.h"
#include "debug/dump.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/numeric.h"
#include "pool/pool_bands.h"
#include "post/post_types.h"

void chroma_reject_table_init(float limit, chroma_reject_table *t) {
    const double k = double(limit);
    for (int d = 0; d < 256; ++d) {
        double w;
        // Written as a negation so that a NaN limit lands here too, instead of falling through to
        // the division.
        if (!(k > 0.0))
            w = d == 0 ? double(CHROMA_REJECT_ONE) : 0.0;
        else if (d <= k)
            w = double(CHROMA_REJECT_ONE);
        else if (d >= 2.0 * k)
            w = 0.0;
        else
            w = CHROMA_REJECT_ONE * (2.0 * k - d) / k;
        // A limit of 4 gives 16 up to d = 4, then 12, 8 and 4, and 0 from d = 8.
        t->weight[d] = clamp_u8(sat_d2i32(w + 0.5));
    }
}

void chroma_reject_row(const uint8_t *fused, const uint8_t *ref, uint8_t *out, int n, const chroma_reject_table *t) {
    for (int i = 0; i < 2 * n; i += 2) {
        // Both differences are taken before either byte is written, which lets out be fused. With
        // ref 100, fused 106 and weight 8 the result is (1600 + 48 + 8) >> 4 = 103.
        const int dv = int(fused[i]) - ref[i], du = int(fused[i + 1]) - ref[i + 1];
        const int d = std::abs(dv) > std::abs(du) ? std::abs(dv) : std::abs(du);
        const int w = t->weight[d];
        // A convex mix of two bytes: never below 0 or above 255 * 16 + 8.
        out[i] = uint8_t((ref[i] * CHROMA_REJECT_ONE + dv * w + CHROMA_REJECT_ONE / 2) >> 4);
        out[i + 1] = uint8_t((ref[i + 1] * CHROMA_REJECT_ONE + du * w + CHROMA_REJECT_ONE / 2) >> 4);
    }
}

namespace {

struct reject_job {
    uint8_t *chroma;
    const uint8_t *ref;
    int cw;
    chroma_reject_table t;
};

void reject_band(void *ctx, int, int r0, int r1) {
    const reject_job *j = static_cast<const reject_job *>(ctx);
    for (int y = r0; y < r1; ++y) {
        uint8_t *row = j->chroma + size_t(y) * size_t(2 * j->cw);
        chroma_reject_row(row, j->ref + size_t(y) * size_t(2 * j->cw), row, j->cw, &j->t);
    }
}

}  // namespace

void chroma_reject_plane(pool_t *pool, uint8_t *chroma, const uint8_t *ref_chroma, int cw, int ch, float limit) {
    reject_job j{chroma, ref_chroma, cw, {}};
    chroma_reject_table_init(limit, &j.t);
    pool_run_bands(pool_for_samples(pool, 2LL * cw * ch), reject_band, &j, pool_split_even(ch, PP_BANDS));
}

void chroma_reject(mfnr_handle *h) {
    const double t0 = clock_ms();
    const size_t luma_size = size_t(h->width) * size_t(h->height);
    const uint8_t *ref = h->input_records[h->ref_index].buffer;
    // A burst answered by its reference frame alone has nothing to hold.
    if (h->result_img != ref)
        chroma_reject_plane(h->pool, h->result_img + luma_size, ref + luma_size, h->width / 2, h->height / 2,
                            h->chroma_denoise_reject);
    // The clock is read before the dump, so the dump's cost stays out of the figure.
    LOGI("MFNR_5_TIMER: chroma_reject %f ms\n", clock_ms() - t0);
    saveYUVNV21(0, h->result_img, h->result_img + luma_size, "chroma_reject", h->width, h->height, h->session_id);
}
