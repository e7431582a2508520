#include "post/residual_denoise.h"

#include <cmath>
#include <cstring>

#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_types.h"
#include "post/residual_kernels.h"
#include "post/residual_patch.h"

namespace {

enum { DIFF_LEVELS = 256 };

inline long long align64(long long v) { return (v + 63) & ~63LL; }

// The rows above and below a band that its windows read: copied before any
// band writes, since the neighbouring bands overwrite them in place.
// 2 for the fallback rows of the outermost windows, 1 for their squared differences.
constexpr int HALO_ROWS = 2 * RESIDUAL_RADIUS + 1;

// Row storage, the band's stray histogram, then its halo rows.
long long band_row_bytes(int W) { return align64(4 * residual_band_floats(W)); }
constexpr long long HIST_BYTES = sizeof(uint32_t) * RESIDUAL_STRAY_LEVELS;
long long halo_bytes(int W) { return align64(2LL * HALO_ROWS * W); }
long long band_bytes(int W) { return band_row_bytes(W) + HIST_BYTES + halo_bytes(W); }

uint32_t *band_hist(uint8_t *rows, int band, int W) {
    return reinterpret_cast<uint32_t *>(rows + band * band_bytes(W) + band_row_bytes(W));
}

// Halo row y of band [r0, r1): rows r0 - 4 .. r0 - 1 first, then r1 .. r1 + 3.
uint8_t *halo_row(uint8_t *rows, int band, int W, int r0, int r1, int y) {
    uint8_t *h = rows + band * band_bytes(W) + band_row_bytes(W) + HIST_BYTES;
    const int k = y < r0 ? y - (r0 - HALO_ROWS) : HALO_ROWS + (y - r1);
    return h + size_t(k) * size_t(W);
}

struct hist_job {
    const uint8_t *luma, *ref;
    const int32_t *scale;
    int W, H;
    uint8_t *rows;
};

// Every second row of the band; the bands' counts are added up afterwards,
// so the sum does not depend on how the rows were split. Nothing is written
// to the picture yet, so this pass also keeps the band's halo rows.
void hist_band(void *ctx, int band, int r0, int r1) {
    const hist_job *j = static_cast<const hist_job *>(ctx);
    const int W = j->W;
    uint32_t *h = band_hist(j->rows, band, W);
    for (int y = r0 + (r0 & 1); y < r1; y += 2)
        residual_stray_histogram_row(j->luma + size_t(y) * size_t(W), j->ref + size_t(y) * size_t(W), j->scale, W, h);
    for (int y = r0 - HALO_ROWS; y < r1 + HALO_ROWS; ++y) {
        if (y == r0) y = r1;
        if (y < 0 || y >= j->H) continue;
        std::memcpy(halo_row(j->rows, band, W, r0, r1, y), j->luma + size_t(y) * size_t(W), size_t(W));
    }
}

struct residual_job {
    uint8_t *luma;  // filtered in place
    const uint8_t *ref;
    int W, H;
    residual_diff_source diff;
    const residual_tables *t;
    uint8_t *rows;
    uint8_t *levels;  // null: not kept
};

// The difference-map row of picture row y: half-size padded row (y + border) / 2
// in the slice of the merge band that holds y.
const uint8_t *diff_row(const residual_diff_source &d, int W, int y) {
    const int k = y / d.band_rows;
    const long long half_stride = (W + 2 * d.border) / 2;
    return d.bands[k] + ((y + d.border) / 2 - k * (d.band_rows / 2)) * half_stride + d.border / 2;
}

// Row storage of one band.
struct band_rows {
    float *a_ring, *b_ring;  // RESIDUAL_SIDE rows of W each
    int32_t *eps;
    float *pad0, *pad1;
    int32_t *sum1, *sum2;
    uint8_t *share;   // RESIDUAL_INPUT_RING rows of W
    uint8_t *input;   // RESIDUAL_INPUT_RING rows of W
    uint16_t *square; // RESIDUAL_SQUARE_RING rows of W
};

band_rows carve(uint8_t *at, int W) {
    band_rows r;
    float *f = reinterpret_cast<float *>(at);
    r.a_ring = f;
    r.b_ring = r.a_ring + RESIDUAL_SIDE * W;
    r.eps = reinterpret_cast<int32_t *>(r.b_ring + RESIDUAL_SIDE * W);
    r.pad0 = reinterpret_cast<float *>(r.eps + W);
    r.pad1 = r.pad0 + (W + 4);
    r.sum1 = reinterpret_cast<int32_t *>(r.pad1 + (W + 4));
    r.sum2 = r.sum1 + (W + 4);
    r.share = reinterpret_cast<uint8_t *>(r.sum2 + (W + 4));
    r.input = r.share + RESIDUAL_INPUT_RING * W;
    r.square = reinterpret_cast<uint16_t *>(r.input + RESIDUAL_INPUT_RING * W + (RESIDUAL_INPUT_RING * W) % 2);
    return r;
}

void residual_band(void *ctx, int band, int r0, int r1) {
    const residual_job *j = static_cast<const residual_job *>(ctx);
    const int W = j->W, H = j->H;
    const band_rows s = carve(j->rows + band * band_bytes(W), W);
    const residual_dsp *dsp = residual_dsp_get();
    auto in_row = [&](int y) { return s.input + size_t(y % RESIDUAL_INPUT_RING) * size_t(W); };
    auto share_row = [&](int y) { return s.share + size_t(y % RESIDUAL_INPUT_RING) * size_t(W); };
    auto sq_row = [&](int y) { return s.square + size_t(y % RESIDUAL_SQUARE_RING) * size_t(W); };
    // The merged row y: this band's rows are read before it overwrites them
    // (row y is written once rows up to y + 5 have been read), the others
    // come from the halo kept before any band wrote.
    auto fused_row = [&](int y) -> const uint8_t * {
        return y >= r0 && y < r1 ? j->luma + size_t(y) * size_t(W) : halo_row(j->rows, band, W, r0, r1, y);
    };

    // Input rows (after the fallback), coefficient rows and output rows are
    // made in order; each row a later one needs (mirrors included) lies
    // within 2 rows of it, so the rings never drop a row still in use.
    const int first = r0 - 2 * RESIDUAL_RADIUS > 0 ? r0 - 2 * RESIDUAL_RADIUS : 0;
    int next_in = first;
    int next_sq = first - 1 > 0 ? first - 1 : 0;
    int next = r0 - RESIDUAL_RADIUS > 0 ? r0 - RESIDUAL_RADIUS : 0;
    for (int y = r0; y < r1; ++y) {
        const int last = y + RESIDUAL_RADIUS < H - 1 ? y + RESIDUAL_RADIUS : H - 1;
        for (; next <= last; ++next) {
            const int last_in = next + RESIDUAL_RADIUS < H - 1 ? next + RESIDUAL_RADIUS : H - 1;
            for (; next_in <= last_in; ++next_in) {
                const int last_sq = next_in + 1 < H - 1 ? next_in + 1 : H - 1;
                for (; next_sq <= last_sq; ++next_sq)
                    dsp->square_row(fused_row(next_sq), j->ref + size_t(next_sq) * size_t(W), W, sq_row(next_sq));
                dsp->fallback_row(fused_row(next_in), j->ref + size_t(next_in) * size_t(W),
                                      sq_row(mirror_index(next_in - 1, H)), sq_row(next_in),
                                      sq_row(mirror_index(next_in + 1, H)), *j->t, W, in_row(next_in),
                                      share_row(next_in));
            }
            const uint8_t *rows[RESIDUAL_SIDE];
            for (int r = 0; r < RESIDUAL_SIDE; ++r) rows[r] = in_row(mirror_index(next + r - RESIDUAL_RADIUS, H));
            residual_noise_row(diff_row(j->diff, W, next), share_row(next), *j->t, W, s.eps);
            if (j->levels && next >= r0 && next < r1)
                residual_patch_level_row(diff_row(j->diff, W, next), share_row(next), j->t->share_of_diff, W,
                                         j->levels + size_t(next) * size_t(W));
            const size_t slot = size_t(next % RESIDUAL_SIDE) * size_t(W);
            dsp->coeff_row(rows, s.eps, j->t->flat, j->t->per_sum, W, s.a_ring + slot, s.b_ring + slot, s.sum1,
                           s.sum2);
        }
        const float *a_rows[RESIDUAL_SIDE], *b_rows[RESIDUAL_SIDE];
        for (int r = 0; r < RESIDUAL_SIDE; ++r) {
            const size_t slot = size_t(mirror_index(y + r - RESIDUAL_RADIUS, H) % RESIDUAL_SIDE) * size_t(W);
            a_rows[r] = s.a_ring + slot;
            b_rows[r] = s.b_ring + slot;
        }
        dsp->output_row(a_rows, b_rows, in_row(y), W, j->luma + size_t(y) * size_t(W), s.pad0, s.pad1);
    }
}

}  // namespace

long long residual_scratch_bytes(int W) { return PP_BANDS * band_bytes(W); }

namespace {

uint8_t share_level(float share) { return clamp_u8(sat_f2i32(share * 255.0f + 0.5f)); }

// The noise sigma at bin b relative to mid-grey's.
float noise_shape(float shot, int bin) {
    const float level = float(16 * bin + 8);
    return std::sqrt((1.0f - shot) + shot * level / 128.0f);
}

float clamped_shot(const residual_params &p) { return p.shot < 0.0f ? 0.0f : (p.shot > 1.0f ? 1.0f : p.shot); }

// The spread of the stray histogram as a Gaussian sigma at mid-grey: 1.4826
// times the median, interpolated inside the level that holds it.
float stray_sigma(const uint32_t *h) {
    uint64_t n = 0;
    for (int v = 0; v < RESIDUAL_STRAY_LEVELS; ++v) n += h[v];
    if (n == 0) return 0.0f;
    const double half = double(n) / 2.0;
    double below = 0.0;
    for (int v = 0; v < RESIDUAL_STRAY_LEVELS; ++v) {
        if (below + double(h[v]) >= half) {
            const double at = double(v) + (half - below) / double(h[v]);
            return float(1.4826 * at / double(RESIDUAL_STRAY_STEPS));
        }
        below += double(h[v]);
    }
    return 255.0f;
}

void build_tables(const residual_params &p, float stray, residual_tables *t) {
    // Noise left at difference level m: the static share at 0, rising
    // linearly to a single frame's at the motion level.
    for (int m = 0; m < 256; ++m) {
        float moving = 1.0f;
        if (p.motion > 0.0f) {
            moving = float(m) / p.motion;
            if (moving > 1.0f) moving = 1.0f;
        }
        t->share_of_diff[m] = share_level(p.static_share + (1.0f - p.static_share) * moving);
    }
    // Noise variance at brightness l, relative to mid-grey's: the shot share
    // grows with l, the rest is flat.
    const float shot = clamped_shot(p);
    t->flat = 1.0f - shot;
    t->per_sum = shot / float(RESIDUAL_TAPS * 128);
    // What is kept of the merge where it strays from the reference by a root
    // mean square r over 3 x 3 pixels: all of it up to the threshold t,
    // nothing from 2 t on. t is reject sigmas at the bin's brightness; the
    // sigma is the level's, or the spread the whole burst shows when that is
    // larger (noisier than the level assumes), so a level that underrates the
    // noise does not discard the merge. reject <= 0 keeps everything.
    const float sigma = stray > p.sigma ? stray : p.sigma;
    for (int bin = 0; bin < RESIDUAL_BRIGHTNESS_BINS; ++bin) {
        const float thr = p.reject * sigma * noise_shape(shot, bin);
        // 9 * 255^2 bounds every sum, so 1e9 keeps everything.
        const float all = thr > 0.0f ? 9.0f * thr * thr : 1e9f;
        t->keep_all[bin] = sat_f2i32(all < 1e9f ? all : 1e9f);
        t->keep_none[bin] = sat_f2i32(4.0f * all < 2e9f ? 4.0f * all : 2e9f);
        if (t->keep_none[bin] <= t->keep_all[bin]) t->keep_none[bin] = t->keep_all[bin] + 1;
    }
    for (int l = 0; l < 256; ++l) {
        const float s = p.sigma * (float(l) / 255.0f);
        t->eps_of_share[l] = sat_f2i32(float(RESIDUAL_TAPS * RESIDUAL_TAPS) * (s * s) + 0.5f);
    }
}

}  // namespace

void residual_denoise(pool_t *pool, uint8_t *luma, const uint8_t *ref, int W, int H, const residual_diff_source &diff,
                      const residual_params &p, uint8_t *rows, residual_levels *levels) {
    const pool_band_split split = pool_split_even(H, PP_BANDS);
    // A band of the split that is empty never runs: every count starts at 0.
    for (int k = 0; k < PP_BANDS; ++k) std::memset(band_hist(rows, k, W), 0, HIST_BYTES);
    int32_t scale[RESIDUAL_BRIGHTNESS_BINS];
    for (int bin = 0; bin < RESIDUAL_BRIGHTNESS_BINS; ++bin)
        scale[bin] = sat_f2i32(4096.0f / noise_shape(clamped_shot(p), bin) + 0.5f);
    hist_job hj{luma, ref, scale, W, H, rows};
    pool_run_bands(pool, hist_band, &hj, split);
    // The bands' counts added up in band order: integers, so the same for any split.
    uint32_t *total = band_hist(rows, 0, W);
    for (int k = 1; k < PP_BANDS; ++k) {
        const uint32_t *h = band_hist(rows, k, W);
        for (int v = 0; v < RESIDUAL_STRAY_LEVELS; ++v) total[v] += h[v];
    }
    const float stray = stray_sigma(total);
    residual_tables t;
    build_tables(p, stray, &t);
    if (levels) levels->static_level = t.share_of_diff[0];
    residual_job job{luma, ref, W, H, diff, &t, rows, levels ? levels->plane : nullptr};
    pool_run_bands(pool, residual_band, &job, split);
}
