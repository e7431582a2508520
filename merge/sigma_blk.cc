/*
 * Turns the motion vectors of each frame into a per-tile motion range, and that range into a luma
 * and a chroma strength. core_sigmaBLK copies thresholds and levels into one job and runs a task
 * per non-reference frame; each task walks its tile grid and maps every range through
 * sigma_from_range. The job is read-only to the tasks, which share nothing they write.
 */
#include "merge/sigma_blk.h"

#include <cstdlib>

#include "merge/merge_ctx.h"
#include "pool/pool_bands.h"

namespace {

int32_t clamp_level(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Truncating division; a zero divisor gives 0. Products are taken in 64 bits
// so that extreme thresholds cannot overflow.
int64_t div0(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

}  // namespace

void sigma_from_range(int32_t M, const sigma_levels *lv, uint8_t *sigma_y, uint8_t *sigma_c) {
    int64_t sy, sc;
    if (M <= lv->t0) {
        sy = lv->r0;
        sc = 1;
    } else if (M <= lv->t1) {
        // Reaching this branch means t0 < M <= t1, so span is positive and d is at most span: the
        // result stays between r0 and r1. With t0 = 4, t1 = 12, r0 = 10, r1 = 30 and M = 6, d is 2
        // and span 8, so sy = 10 + 40 / 8 = 15 and sc = 1 + 8 / 8 = 2.
        const int64_t span = int64_t(lv->t1) - lv->t0, d = int64_t(M) - lv->t0;
        sy = lv->r0 + div0(d * (lv->r1 - lv->r0), span);
        sc = 1 + div0(4 * d, span);
    } else if (M <= lv->t2) {
        sy = lv->r1;
        sc = 5;
    } else if (M <= lv->t3) {
        const int64_t span = int64_t(lv->t3) - lv->t2, d = int64_t(M) - lv->t2;
        sy = lv->r1 + div0(d * (lv->r2 - lv->r1), span);
        sc = 5 + div0(5 * d, span);
    } else {
        sy = lv->r2;
        sc = 10;
    }
    *sigma_y = uint8_t(sy);
    *sigma_c = uint8_t(sc);
}

void sigma_blk_frame(const int16_t *mv_y, const int16_t *mv_x, int rows, int cols, const sigma_levels *lv,
                     int16_t *range, uint8_t *sigma_y, uint8_t *sigma_c) {
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            int ay_min = 10000, ay_max = 0, ax_min = 10000, ax_max = 0;
            for (int di = -1; di <= 1; ++di) {
                const int r = i + di;
                // Neighbours outside the grid are skipped, not mirrored, so a corner tile compares
                // at most four vectors. The tile itself always counts.
                if (r < 0 || r >= rows) continue;
                for (int dj = -1; dj <= 1; ++dj) {
                    const int c = j + dj;
                    if (c < 0 || c >= cols) continue;
                    // Magnitudes are compared without sign: neighbours moving by 3 and -3 show no
                    // spread.
                    const int ay = std::abs(int(mv_y[r * cols + c]));
                    const int ax = std::abs(int(mv_x[r * cols + c]));
                    if (ay < ay_min) ay_min = ay;
                    if (ay > ay_max) ay_max = ay;
                    if (ax < ax_min) ax_min = ax;
                    if (ax > ax_max) ax_max = ax;
                }
            }
            const int32_t M = (ay_max - ay_min) + (ax_max - ax_min);
            const int ti = i * cols + j;
            range[ti] = int16_t(M);
            sigma_from_range(M, lv, &sigma_y[ti], &sigma_c[ti]);
        }
    }
}

namespace {

struct sigma_job {
    const merge_params *p;
    sigma_levels lv;
};

void sigma_frame_band(void *ctx, int item, int, int) {
    const sigma_job *j = static_cast<const sigma_job *>(ctx);
    const merge_params *p = j->p;
    // Position 0 is the reference frame, so task 0 handles frame 1.
    const int k = item + 1;
    sigma_blk_frame(p->mv_y[k], p->mv_x[k], p->T_row_max, p->T_col_max, &j->lv, p->mv_range[k], p->sigma_y[k],
                    p->sigma_c[k]);
}

}  // namespace

void core_sigmaBLK(merge_params *p) {
    // Levels are clamped here because sigma_from_range narrows its results to uint8_t without a
    // check.
    sigma_job job = {p, {p->mv_t0, p->mv_t1, p->mv_t2, p->mv_t3, clamp_level(p->mv_r0), clamp_level(p->mv_r1),
                               clamp_level(p->mv_r2)}};
    // One frame a task: each writes only its own tables.
    const int frames = (p->fuse_count < MERGE_MAX_FRAMES ? p->fuse_count : MERGE_MAX_FRAMES) - 1;
    // A fuse_count of 1 or less leaves no frame to do and starts no task.
    if (frames > 0) pool_run_bands(p->pool, sigma_frame_band, &job, pool_split_items(frames));
}
