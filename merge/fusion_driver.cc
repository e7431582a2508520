#include "merge/fusion_driver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "fusion/band_frame.h"
#include "fusion/fusion_band.h"
#include "fusion/outside_tiles.h"
#include "fusion/subpixel_tiles.h"
#include "merge/merge_ctx.h"
#include "merge/small_filter.h"
#include "pool/pool_bands.h"

namespace {

// Squared distance from the centre at which the lens falloff drops to 1 / e.
constexpr float kLensSpread = 4500000.0f;
// Falloff product at which the lens map reaches 255 (the row profile is
// scaled by 255 / 0.7).
constexpr float kLensPeakShare = 0.7f;
// Strength of the mismatch gain curve (its divisor over 255^2).
constexpr float kMismatchGainRatio = 0.2f;

}  // namespace

void lens_profiles_build(float *gx, float *gy, int pw, int ph) {
    // The squares are 32-bit integers, converted to float before the division.
    for (int j = 0; j <= pw / 2; ++j) {
        const int32_t d = pw / 2 - j;
        gx[j] = expf(-float(d * d) / kLensSpread);
    }
    for (int j = 0; j <= ph / 2; ++j) {
        const int32_t d = ph / 2 - j;
        gy[j] = expf(-float(d * d) / kLensSpread) * 255.0f / kLensPeakShare;
    }
}

void lens_map_build(uint8_t *map, int pw, int ph, int first_row, int end_row, const float *gx, const float *gy,
                    uint8_t *corner) {
    auto weight = [](float v) -> uint8_t {
        if (!(v > 0.0f)) return 0;
        return v >= 255.0f ? 255 : uint8_t(v);
    };
    const uint8_t c = weight(gx[0] * gy[0]);
    *corner = c;
    (void)ph;  // the rows asked for are the quarter's
    const int half_w = pw / 2, stride = lens_map_stride(pw);
    for (int y = first_row; y <= end_row; ++y) {
        uint8_t *row = map + size_t(y) * size_t(stride);
        for (int x = 0; x <= half_w; ++x) row[x] = uint8_t(weight(gy[y] * gx[x]) - c);
    }
}

void lens_knee_build(uint8_t *table, uint8_t corner) {
    const float span = float(255 - corner);
    for (int i = 0; i < 256; ++i) {
        // corner 255 divides by zero: 0 / 0 gives entry 0 = 0, the rest saturate.
        const float v = 255.0f * float(i) / span + 0.5f;
        table[i] = !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : uint8_t(v));
    }
}

void mismatch_gain_build(uint8_t *table, float ratio) {
    const double div = double(ratio) * 65025.0;
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - int(255.0 * std::exp(-double(i * i) / div)));
}

namespace {

void band_work(merge_band *b) {
    const merge_params *p = b->params;
    switch (p->merge_mode) {
    case 0:
        core_merge_blks_mode0(p, b->first_tile_row, b->end_tile_row, b->first_row, b->end_row, b->tile_wsum,
                              b->tile_acc, b->band_out, b->fused_picture, b->max_map, b->min_map, b->aux,
                              b->diff_scratch, b->diff_map);
        break;
    case 1:
        core_merge_blks_mode1(p, b->first_tile_row, b->end_tile_row, b->first_row, b->end_row, b->tile_wsum,
                              b->tile_acc, b->band_out, b->fused_picture, b->max_map, b->min_map, b->aux,
                              b->diff_scratch, b->diff_map);
        break;
    default:
        core_merge_blks_plain(p, b->first_tile_row, b->end_tile_row, b->first_row, b->end_row, b->tile_wsum,
                              b->tile_acc, b->band_out, b->fused_picture, b->max_map, b->min_map, b->aux,
                              b->diff_scratch);
        break;
    }
}

struct lens_job {
    uint8_t *map;
    int pw, ph;
    const float *gx, *gy;
};

void lens_band(void *ctx, int, int r0, int r1) {
    const lens_job *j = static_cast<const lens_job *>(ctx);
    uint8_t corner;  // the same for every band; the caller keeps its own
    lens_map_build(j->map, j->pw, j->ph, r0, r1 - 1, j->gx, j->gy, &corner);
}

void band_entry(void *ctx, int band, int, int) { band_work(static_cast<merge_band *>(ctx) + band); }

std::atomic<bool> g_band_seams{true};
std::atomic<int> g_seam_count{0};

}  // namespace

void core_merge_blks(merge_ctx *ctx, uint8_t *out) {
    merge_params *p = &ctx->params;
    const int W = p->width, H = p->height, pw = p->pw, ph = p->ph, n = p->fuse_count;
    const int t = 32, S = 64;
    const int T_rows = p->T_row_max, T_cols = p->T_col_max;
    const size_t A = size_t(pw) * size_t(ph);

    // 1. Tile origins; the last row and column end at the picture edge.
    int32_t *row_origin = p->tile_origins;
    int32_t *col_origin = p->tile_origins + T_rows;
    for (int r = 0; r < T_rows; ++r) row_origin[r] = r < T_rows - 1 ? r * t : H - t;
    for (int c = 0; c < T_cols; ++c) col_origin[c] = c < T_cols - 1 ? c * t : W - t;

    // 2. Lens profiles, in the band scratch (each band rewrites it per tile
    // before reading it).
    float *gx = reinterpret_cast<float *>(p->diff_scratch);
    float *gy = gx + (pw / 2 + 1);
    lens_profiles_build(gx, gy, pw, ph);

    // 3 - 5. Lens map and its two curves.
    // Rows 0 .. ph / 2 of its quarter in bands over the pool; the empty range
    // gives the corner alone.
    lens_map_build(p->lens_map, pw, ph, 0, -1, gx, gy, &p->lens_corner);
    lens_job lens = {p->lens_map, pw, ph, gx, gy};
    pool_run_bands(p->pool, lens_band, &lens, pool_split_even(ph / 2 + 1, MERGE_POOL_THREADS));
    lens_knee_build(p->lens_knee, p->lens_corner);
    mismatch_gain_build(p->mismatch_gain, kMismatchGainRatio);

    // 6. Half-resolution planes.
    uint8_t *half[MERGE_MAX_FRAMES] = {};
    for (int k = 0; k < n; ++k) half[k] = p->half_plane[k];
    small_filter_adapt(ctx, p->small_origin, half, n);

    // 7. Four bands of tile rows.
    const int c4 = (T_rows + 3) / 4;
    const size_t Lr = size_t(MERGE_RING_ROWS) * size_t(pw);
    const size_t Cr = size_t(MERGE_RING_ROWS / 2) * size_t(pw / 2);
    const size_t Cb = size_t(t * ((T_rows + 3) / 8 + 2) + t / 2) * size_t(pw);
    p->diff_map_base = p->merge_buf + 3 * A;

    merge_band bands[MERGE_BANDS];
    band_aux aux[MERGE_BANDS];
    for (int i = 0; i < MERGE_BANDS; ++i) {
        merge_band &b = bands[i];
        band_aux &a = aux[i];
        std::memset(&b, 0, sizeof b);
        std::memset(&a, 0, sizeof a);
        b.first_tile_row = i * c4;
        b.end_tile_row = (i + 1) * c4 < T_rows ? (i + 1) * c4 : T_rows;
        b.first_row = i * c4 * t;
        b.end_row = (i + 1) * c4 * t < H ? (i + 1) * c4 * t : H;
        b.params = p;
        b.pw = pw;
        b.ph = ph;
        b.width = W;
        b.acc_slot = &p->band_out[0];
        b.tile_side = S;
        b.tile_step = t;
        b.pool = p->pool;
        for (int pl = 0; pl < 3; ++pl) {
            b.tile_acc[pl] = p->tile_acc[i][pl];
            b.tile_wsum[pl] = p->tile_wsum[i][pl];
        }
        b.band_out[0] = p->band_out[0] + size_t(i) * Lr;
        b.band_out[1] = p->band_out[1] + size_t(i) * Cr;
        b.band_out[2] = p->band_out[2] + size_t(i) * Cr;
        b.fused_picture = out;
        b.diff_scratch = p->diff_scratch + size_t(i) * 4 * S * S;
        b.max_map = p->merge_buf + A;
        b.min_map = p->merge_buf + 2 * A;
        p->diff_map[i] = p->diff_map_base + size_t(i) * (Cb / 2);
        b.diff_map = p->diff_map[i];
        b.aux = &a;

        a.weight_map = p->weight_map[i];
        a.den_y = p->den_y[i];
        a.den_c = p->den_c[i];
        a.max_count = p->max_count + size_t(i) * Lr;
        a.min_count = p->min_count + size_t(i) * Lr;
        a.row_origin = row_origin;
        a.col_origin = col_origin;
        for (int k = 0; k < n; ++k) a.half_planes[k] = half[k];
        a.lens_map = p->lens_map;
        a.lens_stride = lens_map_stride(pw);
        a.lens_mid_y = ph / 2;
        a.lens_mid_x = pw / 2;
        if (p->outside_tiles) a.outside_tiles = p->outside_tiles + size_t(i) * outside_tiles_band_bytes(pw);
        if (p->subpixel_tiles) a.subpixel_tiles = p->subpixel_tiles + size_t(i) * subpixel_tiles_band_bytes(pw);
    }
    // Seams: where the next band starts at a tile row r of the regular step,
    // it runs the tile row above it anyway, so it holds every sum this band
    // would give the rows from r's origin on: it converts this band's last
    // border of picture rows, and this band stops one tile row earlier (the
    // middle bands run one tile row fewer each). Not where the last, shifted
    // tile row starts above r + 1's origin: it reaches those rows, or the
    // difference-map rows of the seam, only in the band below, and the band
    // above gives them without it.
    int seam_at[MERGE_BANDS] = {};  // first tile row of the band below, or 0
    const bool with_diff_map = p->merge_mode == 0 || p->merge_mode == 1;  // as band_work passes it
    int seams = 0;
    for (int i = 0; i + 1 < MERGE_BANDS && g_band_seams.load(); ++i) {
        merge_band &above = bands[i], &below = bands[i + 1];
        const int r = below.first_tile_row;
        if (above.first_tile_row >= above.end_tile_row || r >= below.end_tile_row || r != above.end_tile_row ||
            r > T_rows - 2 || below.first_row != r * t || row_origin[T_rows - 1] < (r + 1) * t)
            continue;
        seam_at[i] = r;
        ++seams;
        above.end_row = below.first_row = r * t - FUSION_BORDER;
        aux[i].seam_below = 1;
        if (!with_diff_map) continue;
        aux[i + 1].seam_slice = above.diff_map;
        aux[i + 1].seam_slice_row = (t * std::max(above.first_tile_row - 1, 0)) / 2;
    }
    g_seam_count.store(seams);
    // Every band runs, also one past the last tile row (it copies maps down).
    pool_run_bands(p->pool, band_entry, bands, pool_split_items(MERGE_BANDS));
    // The seams' upper difference-map rows: both tile rows that reach them
    // ran in the band below, which added nothing to them after; the band
    // above has only one of the two.
    const int cs = pw / 2;
    for (int i = 0; i + 1 < MERGE_BANDS; ++i) {
        if (!seam_at[i] || !with_diff_map) continue;
        const int first = row_origin[seam_at[i]] / 2, end = first + FUSION_HALF / 2;
        const int above_row = aux[i + 1].seam_slice_row, below_row = (t * (seam_at[i] - 1)) / 2;
        for (int hr = first; hr < end; ++hr)
            std::memcpy(bands[i].diff_map + size_t(hr - above_row) * cs, bands[i + 1].diff_map + size_t(hr - below_row) * cs,
                        size_t(cs));
    }
}

void fusion_test_band_seams(bool on) { g_band_seams.store(on); }

int fusion_test_seam_count() { return g_seam_count.load(); }
