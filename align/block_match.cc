#include "align/block_match.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "api/handle.h"
#include "pool/pool_bands.h"

namespace {

// The reduction factor between levels: a parent position doubles.
enum { LEVEL_FACTOR = 2 };
// Blocks this many rows or columns from the grid's first and last ones use
// the border variants of the search.
enum { INTERIOR_MARGIN = 3 };
// Bands of block rows per level: more than the pool's threads, so that rows
// of unequal cost still keep every thread busy.
enum { MATCH_BANDS = 8 };
// Tile rows and columns at the bottom and right whose vectors are clamped.
enum { CLAMPED_EDGE_TILES = 3 };
// Levels comparing fewer sample differences than this run on the caller.
constexpr long long kPoolMinDifferences = 1000000;

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Region read for one block of a variant: top-left shift, side, sampling step.
struct sad_region {
    int shift, side, step;
};

sad_region region_of(sad_variant v, int o) {
    switch (v) {
    case SAD_HALF: return {0, o, 2};
    case SAD_EXPANDED: return {-o / 2, 2 * o, 2};
    default: return {0, o, 1};
    }
}

// Whether the rectangle [y, y + h) x [x, x + w) lies inside the image.
inline bool inside(const level_image &img, int y, int x, int h, int w) {
    return y >= 0 && x >= 0 && y + h <= img.height && x + w <= img.width;
}

// The search with every coordinate clamped into its image; equal to the
// kernels wherever they would read inside.
void sad_search_clamped(const level_image &ref, int ry0, int rx0, const level_image &frm, int cy0, int cx0, int ny,
                        int nx, const sad_region &r, int *best_dy, int *best_dx) {
    auto sad = [&](int dy, int dx, uint32_t) {
        uint32_t s = 0;
        for (int u = 0; u < r.side; u += r.step) {
            const uint8_t *rrow = ref.data + ptrdiff_t(clampi(ry0 + u, 0, ref.height - 1)) * ref.stride;
            const uint8_t *frow = frm.data + ptrdiff_t(clampi(cy0 + dy + u, 0, frm.height - 1)) * frm.stride;
            for (int v = 0; v < r.side; v += r.step) {
                const int a = rrow[clampi(rx0 + v, 0, ref.width - 1)];
                const int b = frow[clampi(cx0 + dx + v, 0, frm.width - 1)];
                s += uint32_t(std::abs(a - b));
            }
        }
        return s;
    };
    align_search_window(sad, nx, ny, best_dy, best_dx);
}

// Whether the rectangle [y, y + h) x [x, x + w) lies inside the extent.
inline bool inside_extent(const picture_extent &m, int y, int x, int h, int w) {
    return y >= 0 && x >= 0 && y + h <= m.height && x + w <= m.width;
}

// The outside matching's search for a block whose region or candidates leave
// the picture: each candidate is scored by its mean absolute difference over
// the samples that both the reference region and the candidate have inside
// the picture (a plain SAD would favour candidates with fewer such samples),
// compared exactly as s1 / n1 < s2 / n2 by cross products. Visit order and
// tie-break are those of every search; a candidate without such samples is
// never chosen, and when none has any the window origin is kept.
void sad_search_inside_mean(const level_image &ref, int ry0, int rx0, const level_image &frm, int cy0, int cx0,
                            int ny, int nx, const sad_region &r, const picture_extent &m, int *best_dy,
                            int *best_dx) {
    uint64_t best_s = 0, best_n = 1;
    bool found = false;
    int by = 0, bx = 0;
    for (int dy = 0; dy < ny; ++dy)
        for (int dx = 0; dx < nx; ++dx) {
            const int fx0 = cx0 + dx;
            // Sampled columns [lo, hi) with both samples inside the picture.
            int lo = std::max(0, std::max(-rx0, -fx0));
            const int hi = std::min(r.side, std::min(m.width - rx0, m.width - fx0));
            lo = (lo + r.step - 1) / r.step * r.step;
            if (hi <= lo) continue;
            const uint32_t per_row = uint32_t((hi - lo + r.step - 1) / r.step);
            uint32_t s = 0, n = 0;
            for (int u = 0; u < r.side; u += r.step) {
                const int y = ry0 + u, fy = cy0 + dy + u;
                if (y < 0 || y >= m.height || fy < 0 || fy >= m.height) continue;
                const uint8_t *rrow = ref.data + ptrdiff_t(y) * ref.stride + rx0;
                const uint8_t *frow = frm.data + ptrdiff_t(fy) * frm.stride + fx0;
                for (int v = lo; v < hi; v += r.step) s += uint32_t(std::abs(int(rrow[v]) - int(frow[v])));
                n += per_row;
            }
            if (n == 0) continue;
            if (!found || uint64_t(s) * best_n < best_s * uint64_t(n)) {
                best_s = s;
                best_n = n;
                by = dy;
                bx = dx;
                found = true;
            }
        }
    *best_dy = by;
    *best_dx = bx;
}

// Window [max(low, c - r), min(limit, c + r)] along one axis; false when
// empty. low is 0 unless blocks may lie outside the image.
inline bool window(int c, int r, int low, int limit, int *lo, int *n) {
    const int a = c - r > low ? c - r : low;
    const int b = c + r < limit ? c + r : limit;
    *lo = a;
    *n = b - a + 1;
    return b >= a;
}

void refine_rows(void *ctx, int, int first, int end) { refine_band(static_cast<const refine_job *>(ctx), first, end); }

// Parent block and offset from the parent's matched position along one axis.
inline void predict_axis(int i, const grid_axis &g, int parent_count, int k, int o, int *parent, int *s) {
    const int area_end = g.before + parent_count * k;
    if (i < g.before) {
        *parent = 0;
        *s = (i - g.before) * o;
    } else if (i < area_end) {
        *parent = (i - g.before) / k;
        *s = o * ((i - g.before) % k);
    } else {
        *parent = parent_count - 1;
        if (g.partial && i == g.count - 1)
            *s = g.rem % o + o * (i - area_end + k - 1);
        else
            *s = o * (i - area_end + k);
    }
}

// Own position along one axis; a partial last block ends at the level edge.
inline int own_axis(int i, const grid_axis &g, int o, int n) {
    return (g.partial && i == g.count - 1) ? n - o : g.phase + o * i;
}

// Block rows of the coarse grid.
struct coarse_job {
    const align_dsp *dsp;
    level_image ref, frm;
    int radius, o;
    grid_axis gy, gx;
    int16_t *plane_y, *plane_x;
    int margin;  // outside matching (0: blocks stay inside)
};

void coarse_rows(void *ctx, int, int first, int end) {
    const coarse_job *job = static_cast<const coarse_job *>(ctx);
    const level_image &ref = job->ref;
    const int o = job->o, radius = job->radius, cols = job->gx.count, m = job->margin;
    const picture_extent extent{ref.height, ref.width};
    for (int i = first; i < end; ++i)
        for (int j = 0; j < cols; ++j) {
            const int y = job->gy.phase + o * i, x = job->gx.phase + o * j;
            int by = y, bx = x, y0, x0, ny, nx;
            if (window(y, radius, -m, ref.height - o + m, &y0, &ny) &&
                window(x, radius, -m, ref.width - o + m, &x0, &nx)) {
                const sad_variant v = (i == 0 || j == 0) ? SAD_FULL : SAD_EXPANDED;
                sad_search(job->dsp, ref, y, x, job->frm, y0, x0, ny, nx, o, v, &by, &bx, m ? &extent : nullptr);
            }
            job->plane_y[i * cols + j] = int16_t(by);
            job->plane_x[i * cols + j] = int16_t(bx);
        }
}

}  // namespace

void sad_search(const align_dsp *dsp, const level_image &ref, int ry, int rx, const level_image &frm, int wy0,
                int wx0, int ny, int nx, int o, sad_variant v, int *best_y, int *best_x,
                const picture_extent *extent) {
    const sad_region r = region_of(v, o);
    const int ry0 = ry + r.shift, rx0 = rx + r.shift;
    const int cy0 = wy0 + r.shift, cx0 = wx0 + r.shift;
    int dy = 0, dx = 0;
    if (extent && !(inside_extent(*extent, ry0, rx0, r.side, r.side) &&
                    inside_extent(*extent, cy0, cx0, r.side + ny - 1, r.side + nx - 1))) {
        sad_search_inside_mean(ref, ry0, rx0, frm, cy0, cx0, ny, nx, r, *extent, &dy, &dx);
    } else if (inside(ref, ry0, rx0, r.side, r.side) && inside(frm, cy0, cx0, r.side + ny - 1, r.side + nx - 1)) {
        const uint8_t *rp = ref.data + ptrdiff_t(ry0) * ref.stride + rx0;
        const uint8_t *fp = frm.data + ptrdiff_t(cy0) * frm.stride + cx0;
        if (r.step == 1)
            dsp->search_full(rp, ref.stride, fp, frm.stride, r.side, r.side, nx, ny, &dy, &dx);
        else
            dsp->search_even(rp, ref.stride, fp, frm.stride, r.side, r.side, nx, ny, &dy, &dx);
    } else {
        sad_search_clamped(ref, ry0, rx0, frm, cy0, cx0, ny, nx, r, &dy, &dx);
    }
    *best_y = wy0 + dy;
    *best_x = wx0 + dx;
}

void block_sad_search(const align_dsp *dsp, const level_image &ref, int ry, int rx, const level_image &frm, int wy0,
                      int wx0, int ny, int nx, int o, int level, int *best_y, int *best_x,
                      const picture_extent *extent) {
    sad_search(dsp, ref, ry, rx, frm, wy0, wx0, ny, nx, o, level == 2 ? SAD_EXPANDED : SAD_FULL, best_y, best_x,
               extent);
}

void coarse_search(const align_dsp *dsp, const level_image &ref, const level_image &frm, int radius, int o,
                   int offset[2], int16_t *plane_y, int16_t *plane_x, int rows[2], int cols[2], int q, pool_t *pool,
                   int margin) {
    coarse_job job{dsp, ref, frm, radius, o, {}, {}, plane_y, plane_x, margin};
    coarse_axis(ref.height, o, q, &job.gy);
    coarse_axis(ref.width, o, q, &job.gx);
    offset[0] = job.gy.phase;
    offset[1] = job.gx.phase;
    rows[0] = job.gy.count;
    cols[0] = job.gx.count;
    if (match_on_caller((long long)job.gy.count * job.gx.count, radius, o)) pool = nullptr;
    pool_run_bands(pool, coarse_rows, &job, pool_split_even(job.gy.count, MATCH_BANDS));
}

void refine_band(const refine_job *job, int first, int end) {
    const int o = job->o, level = job->level, R = job->radius;
    const int H = job->ref.height, W = job->ref.width;
    const int cols = job->gx.count, rows = job->gy.count;
    // Block positions searched: inside the image, or with the outside
    // matching up to the margin beyond it on every side.
    const int low = -job->margin, max_y = H - o + job->margin, max_x = W - o + job->margin;
    const picture_extent *extent = job->margin ? &job->extent : nullptr;
    for (int i = first; i < end; ++i) {
        int pr, sy;
        predict_axis(i, job->gy, job->parent_rows, job->k, o, &pr, &sy);
        const int y = own_axis(i, job->gy, o, H);
        for (int j = 0; j < cols; ++j) {
            int pc, sx;
            predict_axis(j, job->gx, job->parent_cols, job->k, o, &pc, &sx);
            const int x = own_axis(j, job->gx, o, W);
            const int p = pr * job->parent_cols + pc;
            const int pred_y = sy + LEVEL_FACTOR * job->parent_y[p];
            const int pred_x = sx + LEVEL_FACTOR * job->parent_x[p];
            int cy = pred_y, cx = pred_x;
            bool search = true;
            if (level == 0) {
                cx = clampi(pred_x, low, max_x);
                cy = clampi(pred_y, low, max_y);
            } else if (pred_x > max_x) {
                search = false;  // keeps the prediction
            }
            if (search && (cy > max_y || cx < low || cy < low)) search = false;
            int by = cy, bx = cx, y0, x0, ny, nx;
            if (search && window(cy, R, low, max_y, &y0, &ny) && window(cx, R, low, max_x, &x0, &nx)) {
                const bool interior = i >= INTERIOR_MARGIN && i <= rows - INTERIOR_MARGIN && j >= INTERIOR_MARGIN &&
                                      j <= cols - INTERIOR_MARGIN;
                if (interior)
                    block_sad_search(job->dsp, job->ref, y, x, job->frm, y0, x0, ny, nx, o, level, &by, &bx, extent);
                else
                    sad_search(job->dsp, job->ref, y, x, job->frm, y0, x0, ny, nx, o, level == 0 ? SAD_HALF : SAD_FULL,
                               &by, &bx, extent);
            }
            job->out_y[i * cols + j] = int16_t(by);
            job->out_x[i * cols + j] = int16_t(bx);
            if (level == 0) {
                job->mv_y[i * cols + j] = int16_t(by - y);
                job->mv_x[i * cols + j] = int16_t(bx - x);
            }
        }
    }
}

void refine_level(mfnr_handle *h, const level_image &ref, const level_image &frm, match_state *st, int level, int idx,
                  int k) {
    const int o = h->tile_scale[level];
    const int op = h->tile_scale[level + 1];
    const int parent_rows = st->rows[1 - idx], parent_cols = st->cols[1 - idx];
    refine_job job{};
    job.dsp = align_dsp_get();
    job.ref = ref;
    job.frm = frm;
    job.level = level;
    job.o = o;
    job.radius = h->align_level_param[level];
    job.k = int(unsigned(LEVEL_FACTOR * op) / unsigned(o));
    refine_axis(level, ref.height, o, job.k, parent_rows, st->offset[0], &job.gy);
    refine_axis(level, ref.width, o, job.k, parent_cols, st->offset[1], &job.gx);
    job.parent_rows = parent_rows;
    job.parent_cols = parent_cols;
    job.parent_y = st->plane_y[1 - idx];
    job.parent_x = st->plane_x[1 - idx];
    job.out_y = st->plane_y[idx];
    job.out_x = st->plane_x[idx];
    if (level == 0) {
        job.mv_y = h->tile_buf_a[k - 1];
        job.mv_x = h->tile_buf_b[k - 1];
    }
    if (h->outside_reach) {
        int margin[4];
        outside_margins(h->align_level_param, margin);
        job.margin = margin[level];
        job.extent = level == 0 ? picture_extent{h->height, h->width} : picture_extent{ref.height, ref.width};
    }

    const int rows = job.gy.count;
    pool_t *pool = match_on_caller((long long)rows * job.gx.count, job.radius, o) ? nullptr : h->pool;
    pool_run_bands(pool, refine_rows, &job, pool_split_even(rows, MATCH_BANDS));

    st->offset[0] = job.gy.phase;
    st->offset[1] = job.gx.phase;
    st->rows[idx] = rows;
    st->cols[idx] = job.gx.count;
}

bool match_on_caller(long long blocks, int radius, int side) {
    const long long candidates = (2LL * radius + 1) * (2LL * radius + 1);
    return blocks * candidates * side * side < kPoolMinDifferences;
}

void outside_margins(const uint8_t radius[4], int margin[4]) {
    margin[3] = radius[3];
    for (int level = 2; level >= 0; --level) margin[level] = radius[level] + LEVEL_FACTOR * margin[level + 1];
}

void clamp_edge_vectors(mfnr_handle *h, int k) {
    const int rows = h->T_row_max, cols = h->T_col_max;
    const int s0 = h->tile_scale[0];
    const int step = 2 * h->border;
    int16_t *mv_y = h->tile_buf_a[k - 1];
    int16_t *mv_x = h->tile_buf_b[k - 1];
    const int max_y = h->height - s0, max_x = h->width - s0;
    if (h->outside_reach) {
        // The merge's tile origins (the last row and column end at the
        // picture edge) plus the vector stay within the reach on every side.
        const int m = h->outside_reach;
        for (int r = 0; r < rows; ++r) {
            const int oy = r < rows - 1 ? step * r : max_y;
            for (int c = 0; c < cols; ++c) {
                const int ox = c < cols - 1 ? step * c : max_x;
                int16_t &vy = mv_y[r * cols + c];
                int16_t &vx = mv_x[r * cols + c];
                vy = int16_t(clampi(oy + vy, -m, max_y + m) - oy);
                vx = int16_t(clampi(ox + vx, -m, max_x + m) - ox);
            }
        }
        return;
    }
    const int first_row = rows > CLAMPED_EDGE_TILES ? rows - CLAMPED_EDGE_TILES : 0;
    const int first_col = cols > CLAMPED_EDGE_TILES ? cols - CLAMPED_EDGE_TILES : 0;
    // Pictures of fewer than three tile rows or columns clamp all of them.
    for (int r = first_row; r < rows; ++r) {
        const int origin = r < rows - 1 ? step * r : max_y;
        for (int c = 0; c < cols; ++c) {
            int16_t &v = mv_y[r * cols + c];
            if (origin + v > max_y) v = int16_t(max_y - origin);
        }
    }
    for (int r = 0; r < rows; ++r)
        for (int c = first_col; c < cols; ++c) {
            const int origin = c < cols - 1 ? step * c : max_x;
            int16_t &v = mv_x[r * cols + c];
            if (origin + v > max_x) v = int16_t(max_x - origin);
        }
}

void estimate_frame_motion(mfnr_handle *h, const align_pyramid *ref, const align_pyramid *cur, int t_rows, int t_cols,
                           int k) {
    auto image = [](const pyramid_level &l) { return level_image{l.data, l.width, l.height, l.stride}; };
    const size_t tt = size_t(t_rows) * size_t(t_cols);
    int16_t *planes = h->align.result;
    match_state st{};
    st.plane_y[0] = planes;
    st.plane_y[1] = planes + tt;
    st.plane_x[0] = planes + 2 * tt;
    st.plane_x[1] = planes + 3 * tt;
    // Level-3 phases are multiples of a level-0 block side in level-3 pixels.
    const int phase_quantum = h->tile_scale[0] / 8;
    int margin[4] = {0, 0, 0, 0};
    if (h->outside_reach) outside_margins(h->align_level_param, margin);
    const int coarse_margin = margin[3];
    coarse_search(align_dsp_get(), image(ref->level[3]), image(cur->level[3]), h->align_level_param[3],
                  h->tile_scale[3], st.offset, st.plane_y[0], st.plane_x[0], st.rows, st.cols, phase_quantum, h->pool,
                  coarse_margin);
    for (int level = 2; level >= 0; --level) {
        const int idx = (level == 1) ? 0 : 1;
        refine_level(h, image(ref->level[level]), image(cur->level[level]), &st, level, idx, k);
    }
    clamp_edge_vectors(h, k);
}
