/*
 * Smooths an interleaved V/U plane with a 5 x 5 joint bilateral filter, in two banded passes over
 * one work block. The first pass, pad_band, copies guide and chroma into the block with a border
 * of R samples on each side; the second, filter_band, reads only those copies, so the output may
 * overwrite the input. The weights come from tables built beforehand from three sigmas and only
 * read by the bands. chroma_denoise_picture allocates the block and builds the tables for a whole
 * NV21 picture, and chroma_denoise wraps it with the handle's settings, timing and a dump.
 */
#include "post/chroma_denoise.h"

#include <cmath>
#include <cstddef>

#include "api/handle.h"
#include "debug/dump.h"
#include "platform/alloc.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/chroma_dsp.h"
#include "post/post_types.h"

namespace {

// round(scale * exp(-d^2 / (2 sigma^2))), single precision step by step; the
// limit (only d = 0 weighs) for a sigma at or below 0.
uint8_t gauss_weight(float d, float sigma, float scale) {
    // Written as a negated test so that a NaN sigma takes this branch as well. It also keeps the
    // division below away from zero.
    if (!(sigma > 0.0f)) return d == 0.0f ? uint8_t(scale) : 0;
    const float a = d / sigma;
    const float e = std::exp(-0.5f * (a * a));
    return clamp_u8(sat_f2i32(e * scale + 0.5f));
}

// The smallest shift (at most 2: 64 entries then cover 0..255) whose table
// reaches four sigmas.
uint8_t table_shift(float sigma) {
    // A sigma of 16 needs 64 levels and keeps shift 0; 20 needs 80 and takes shift 1; 40 needs
    // 160, more than the 128 of shift 1, and falls through to 2.
    for (int s = 0; s < 2; ++s)
        if (float(CHROMA_WEIGHT_ENTRIES << s) >= 4.0f * sigma) return uint8_t(s);
    return 2;
}

void fill_weights(float sigma, uint8_t shift, uint8_t *table) {
    // Each entry is weighed at the lowest difference that maps to it: with shift 1, differences 6
    // and 7 both read entry 3, computed for 6.
    for (int k = 0; k < CHROMA_WEIGHT_ENTRIES; ++k) table[k] = gauss_weight(float(k << shift), sigma, 255.0f);
}

// Mirrored border, held at the edge where the plane is narrower than the window.
inline int border_index(int i, int n) {
    const int m = mirror_index(i, n);
    return m < 0 ? 0 : (m >= n ? n - 1 : m);
}

struct plane_geometry {
    int cw, ch;    // chroma samples per row, rows
    int pw, ph;    // padded guide columns and rows
};

plane_geometry geometry_of(int cw, int ch) {
    const int R = CHROMA_DENOISE_RADIUS;
    return {cw, ch, cw + 2 * R, ch + 2 * R};
}

struct denoise_job {
    plane_geometry g;
    const uint8_t *guide;      // cw x ch guide, or null when luma is given
    const uint8_t *luma;       // 2cw x 2ch luma reduced by 2 x 2 means into the guide
    const uint8_t *chroma_in;  // interleaved V/U, stride 2 cw
    uint8_t *chroma_out;
    const chroma_denoise_tables *t;
    uint8_t *padded_guide;     // pw x ph
    uint8_t *padded_chroma;    // 2 pw x ph
};

// Padded rows [r0, r1): each reads only the sources and writes only itself.
void pad_band(void *ctx, int, int r0, int r1) {
    const denoise_job *j = static_cast<const denoise_job *>(ctx);
    const int R = CHROMA_DENOISE_RADIUS, cw = j->g.cw, pw = j->g.pw;
    for (int pr = r0; pr < r1; ++pr) {
        // Padded row pr stands for source row pr - R, so rows outside the plane are fetched from a
        // mirrored one.
        const int sy = border_index(pr - R, j->g.ch);
        uint8_t *grow = j->padded_guide + size_t(pr) * size_t(pw);
        uint8_t *crow = j->padded_chroma + size_t(pr) * size_t(2 * pw);
        if (j->luma) {
            const size_t lw = size_t(2 * cw);
            // Guide row sy averages luma rows 2 * sy and 2 * sy + 1. The + 2 in the sum rounds to
            // nearest: 10, 11, 11, 12 add up to 44, and 46 >> 2 is 11.
            const uint8_t *l0 = j->luma + size_t(2 * sy) * lw;
            const uint8_t *l1 = l0 + lw;
            for (int x = 0; x < cw; ++x)
                grow[R + x] = uint8_t((l0[2 * x] + l0[2 * x + 1] + l1[2 * x] + l1[2 * x + 1] + 2) >> 2);
        } else {
            const uint8_t *src = j->guide + size_t(sy) * size_t(cw);
            for (int x = 0; x < cw; ++x) grow[R + x] = src[x];
        }
        const uint8_t *csrc = j->chroma_in + size_t(sy) * size_t(2 * cw);
        for (int x = 0; x < 2 * cw; ++x) crow[2 * R + x] = csrc[x];
        // The side borders are copied from this row's own interior, so they must come after the
        // loops that fill it. V and U move as a pair, which keeps even bytes V and odd bytes U.
        for (int k = 0; k < R; ++k) {
            const int left = border_index(-R + k, cw), right = border_index(cw + k, cw);
            grow[k] = grow[R + left];
            grow[R + cw + k] = grow[R + right];
            crow[2 * k] = crow[2 * (R + left)];
            crow[2 * k + 1] = crow[2 * (R + left) + 1];
            crow[2 * (R + cw + k)] = crow[2 * (R + right)];
            crow[2 * (R + cw + k) + 1] = crow[2 * (R + right) + 1];
        }
    }
}

// Output rows [r0, r1), from the padded copies only.
void filter_band(void *ctx, int, int r0, int r1) {
    const denoise_job *j = static_cast<const denoise_job *>(ctx);
    const int pw = j->g.pw;
    const chroma_dsp *dsp = chroma_dsp_get();
    const uint8_t *guide_rows[CHROMA_DENOISE_TAPS];
    const uint8_t *chroma_rows[CHROMA_DENOISE_TAPS];
    for (int y = r0; y < r1; ++y) {
        for (int k = 0; k < CHROMA_DENOISE_TAPS; ++k) {
            // Padding shifted everything down by R, so padded rows y .. y + 4 are source rows y -
            // 2 .. y + 2, with the centre at k = R.
            guide_rows[k] = j->padded_guide + size_t(y + k) * size_t(pw);
            chroma_rows[k] = j->padded_chroma + size_t(y + k) * size_t(2 * pw);
        }
        dsp->denoise_row(guide_rows, chroma_rows, j->chroma_out + size_t(y) * size_t(2 * j->g.cw), 0, j->g.cw, j->t);
    }
}

void run(pool_t *pool, denoise_job *j, uint8_t *block) {
    // The block holds the guide first, one byte per padded sample, then the chroma at two;
    // chroma_denoise_block_size must match this layout.
    j->padded_guide = block;
    j->padded_chroma = block + size_t(j->g.pw) * size_t(j->g.ph);
    // The second pass starts only when every padded row is written.
    pool_run_bands(pool, pad_band, j, pool_split_even(j->g.ph, PP_BANDS));
    pool_run_bands(pool, filter_band, j, pool_split_even(j->g.ch, PP_BANDS));
}

}  // namespace

void chroma_denoise_tables_init(const chroma_denoise_sigmas &s, chroma_denoise_tables *t) {
    t->luma_shift = table_shift(s.luma);
    t->chroma_shift = table_shift(s.chroma);
    fill_weights(s.luma, t->luma_shift, t->luma_weight);
    fill_weights(s.chroma, t->chroma_shift, t->chroma_weight);
    const int R = CHROMA_DENOISE_RADIUS;
    // With a spatial sigma of 1 the centre gets 8, its direct neighbours 8 * exp(-0.5) = 4.85,
    // rounded to 5, the diagonal ones 3, and the corners 0.
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx)
            t->spatial[dy + R][dx + R] =
                gauss_weight(std::sqrt(float(dx * dx + dy * dy)), s.spatial, float(CHROMA_SPATIAL_CENTRE));
}

size_t chroma_denoise_block_size(int cw, int ch) {
    const plane_geometry g = geometry_of(cw, ch);
    // A 4 x 2 chroma plane pads to 8 x 6, so it needs 48 * 3 = 144 bytes.
    return size_t(g.pw) * size_t(g.ph) * 3;
}

void chroma_denoise_plane(pool_t *pool, const uint8_t *guide, const uint8_t *chroma_in, uint8_t *chroma_out, int cw,
                          int ch, const chroma_denoise_tables *t, uint8_t *block) {
    denoise_job j{geometry_of(cw, ch), guide, nullptr, chroma_in, chroma_out, t, nullptr, nullptr};
    run(pool, &j, block);
}

int chroma_denoise_picture(pool_t *pool, uint8_t *nv21, int W, int H, const chroma_denoise_sigmas &s) {
    const int cw = W / 2, ch = H / 2;
    const size_t size = chroma_denoise_block_size(cw, ch);
    uint8_t *block = static_cast<uint8_t *>(mfnr_malloc(size));
    if (!block) {
        LOGE("MFNR_MEM: chroma_denoise memory malloc fail\n");
        return -1;
    }
    LOGI("MFNR_MEM: chroma_denoise memory %d bytes, pos = %p, (%f MB)\n", int(size), static_cast<void *>(block),
         double(float(size) / 1024.0f / 1024.0f));
    chroma_denoise_tables t;
    chroma_denoise_tables_init(s, &t);
    uint8_t *chroma = nv21 + size_t(W) * size_t(H);
    // The null guide makes pad_band reduce the luma itself. Input and output are the same chroma
    // plane, which works because the padding pass has finished before the first output row is
    // written. The job and tables can live on this stack since run returns only after its bands
    // are done.
    denoise_job j{geometry_of(cw, ch), nullptr, nv21, chroma, chroma, &t, nullptr, nullptr};
    run(pool, &j, block);
    mfnr_free(block);
    return 0;
}

int chroma_denoise(mfnr_handle *h) {
    const double t0 = clock_ms();
    // Filled by position: the order must stay chroma, luma, spatial, as in the struct.
    const chroma_denoise_sigmas s = {h->chroma_denoise_sigma, h->chroma_denoise_luma_sigma,
                                     h->chroma_denoise_spatial_sigma};
    const int rc = chroma_denoise_picture(h->pool, h->result_img, h->width, h->height, s);
    LOGI("MFNR_5_TIMER: chroma_denoise %f ms\n", clock_ms() - t0);
    // The dump comes after the timer line, so its cost is not part of the logged time.
    if (rc == 0) {
        uint8_t *luma = h->result_img;
        saveYUVNV21(0, luma, luma + size_t(h->width) * size_t(h->height), "chroma_denoise", h->width, h->height,
                    h->session_id);
    }
    return rc;
}
