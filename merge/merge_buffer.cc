#include "merge/merge_buffer.h"

#include <cstring>

#include "fusion/outside_tiles.h"
#include "fusion/subpixel_tiles.h"

#include "merge/fusion_driver.h"
#include "merge/merge_ctx.h"
#include "merge/merge_dsp.h"
#include "merge/merge_tables.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "pool/pool_bands.h"

void merge_geometry_of(const merge_params *p, merge_geometry *g) {
    const int64_t t = p->tile_step;
    g->pw = p->width + 2 * p->border;
    g->ph = p->height + 2 * p->border;
    g->A = int64_t(g->pw) * g->ph;
    g->Lr = int64_t(MERGE_RING_ROWS) * g->pw;
    g->Cr = int64_t(MERGE_RING_ROWS / 2) * (g->pw / 2);
    g->Cb = (t * ((p->T_row_max + 3) / 8 + 2) + t / 2) * g->pw;
    g->F = int64_t(3) * p->width * p->height / 2;
    g->TT = p->T_row_max * p->T_col_max;
}

namespace {

bool g_host_frames = true;
int g_fill_block = -1;

struct planner {
    merge_params *p;
    int64_t end = 0;
    bool overflow = false;
    int add(int64_t size) {
        const int64_t offset = (end + 63) / 64 * 64;
        end = offset + size;
        if (end > INT32_MAX || p->plan_count >= MERGE_PLAN_MAX) {
            overflow = true;
            return p->plan_count;
        }
        p->plan[p->plan_count] = {int32_t(offset), int32_t(size)};
        return p->plan_count++;
    }
};

// Room in the host frames of positions 2 .. n - 1, which the merge no longer
// reads once they are padded (past the padded luma of a frame padded in
// place): the reference (0) is read again by post-processing and position 1
// receives the fused picture.
struct host_room {
    int n;
    int64_t frame_bytes;
    int64_t used[MERGE_MAX_FRAMES] = {};
    // The first frame with room for size bytes at a 64-byte step from its
    // start, or -1.
    merge_host_place take(int64_t size) {
        for (int k = 2; k < n && g_host_frames; ++k) {
            const int64_t offset = (used[k] + 63) / 64 * 64;
            if (offset + size <= frame_bytes) {
                used[k] = offset + size;
                return {k, int32_t(offset)};
            }
        }
        return {-1, 0};
    }
};

template <typename T>
T *at(uint8_t *base, const merge_params *p, int entry) {
    return reinterpret_cast<T *>(base + p->plan[entry].offset);
}

}  // namespace

void merge_test_host_frames(bool use) { g_host_frames = use; }

void merge_test_fill_block(int byte) { g_fill_block = byte; }

int64_t merge_plan(merge_params *p) {
    merge_geometry g;
    merge_geometry_of(p, &g);
    const int n = p->fuse_count;
    const int S = p->tile_step + 2 * p->border, Sm = S + 4, q = S / 2 + 4;
    p->plan_count = 0;
    planner pl{p};
    // A frame of positions 2 .. n - 1 whose padded luma fits in its host
    // buffer is padded over its own luma (bottom up, after its chroma is
    // copied out): its entry holds the padded chroma alone.
    host_room room{n, g.F};
    // The first A bytes of the session's merge buffer (before the count maps)
    // are long-lived and otherwise unused: the reference's padded luma goes
    // there, so that its pages are not fresh memory every burst.
    p->ref_luma_in_session = uint8_t(g_host_frames && p->merge_buf != nullptr);
    for (int k = 0; k < n && k < MERGE_MAX_FRAMES; ++k) {
        const bool in_place = k >= 2 && g_host_frames && g.A <= g.F;
        p->luma_in_place[k] = uint8_t(in_place);
        if (in_place) room.used[k] = g.A;
        pl.add(in_place || (k == 0 && p->ref_luma_in_session) ? g.A / 2 : 3 * g.A / 2);
    }
    for (int k = 1; k < n; ++k) {
        pl.add(g.TT);
        pl.add(g.TT);
        pl.add(2 * int64_t(g.TT));
    }
    // The band rings: Y sums, the two count maps, U and V sums.
    pl.add(MERGE_BANDS * 2 * g.Lr);
    pl.add(MERGE_BANDS * g.Lr);
    pl.add(MERGE_BANDS * g.Lr);
    pl.add(MERGE_BANDS * 2 * g.Cr);
    pl.add(MERGE_BANDS * 2 * g.Cr);
    for (int i = 0; i < MERGE_BANDS; ++i) {
        pl.add(2 * Sm * Sm);
        pl.add(4 * Sm * Sm);
        pl.add(Sm * Sm);
        for (int c = 0; c < 2; ++c) {
            pl.add(2 * q * q);
            pl.add(4 * q * q);
        }
    }
    pl.add(16 * int64_t(S) * S);
    pl.add(4 * int64_t(p->T_row_max + p->T_col_max));
    // The lens map and the half-resolution planes are written only after the
    // padding: where they fit, they go into host frames the merge is done
    // reading, whose pages are already there; the rest into the block.
    p->lens_place = room.take(lens_map_bytes(g.pw, g.ph));
    if (p->lens_place.position < 0) p->lens_place.offset = pl.add(lens_map_bytes(g.pw, g.ph));
    for (int k = 0; k < n; ++k) {
        p->half_place[k] = room.take(g.A / 4);
        if (p->half_place[k].position < 0) p->half_place[k].offset = pl.add(g.A / 4);
    }
    // Last, so that the entries before it are laid out as without it.
    if (p->outside_reach) pl.add(MERGE_BANDS * int64_t(outside_tiles_band_bytes(g.pw)));
    if (p->subpixel_align) pl.add(MERGE_BANDS * int64_t(subpixel_tiles_band_bytes(g.pw)));
    if (pl.overflow) return -1;
    p->plan_total = int32_t(pl.end);
    return pl.end;
}

void merge_pad_rows(const uint8_t *const *src, uint8_t *const *luma, uint8_t *const *chroma, int n, int W, int H,
                    int r0, int r1, int b) {
    const merge_dsp *dsp = merge_dsp_get();
    const int pw = W + 2 * b, ph = H + 2 * b;
    const size_t A = size_t(pw) * ph;
    const int cw = pw / 2, cb = b / 2;
    for (int k = 0; k < n; ++k) {
        const uint8_t *s = src[k];
        if (uint8_t *d = luma[k])
            for (int y = r0; y < r1; ++y) dsp->pad_luma_row(s + size_t(y) * W, W, d + size_t(b + y) * pw, b);
        const uint8_t *from = s + size_t(W) * H;
        uint8_t *u = chroma[k], *v = chroma[k] + A / 4;
        for (int yc = r0 / 2; yc < r1 / 2; ++yc) {
            const size_t row = size_t(cb + yc) * cw;
            dsp->pad_chroma_row(from + size_t(yc) * W, W, u + row, v + row, cb);
        }
    }
}

void merge_pad_luma_in_place(uint8_t *frame, int W, int H, int b) {
    const merge_dsp *dsp = merge_dsp_get();
    const size_t pw = size_t(W) + 2 * size_t(b);
    // Padded row y starts b * pw + 2 * b * y bytes after the end of picture
    // row y, so it covers only rows below y, which are already copied.
    for (int y = H - 1; y >= 0; --y) dsp->pad_luma_row(frame + size_t(y) * W, W, frame + (size_t(b) + y) * pw, b);
}

namespace {

void reflect_rows(uint8_t *plane, int stride, int rows, int b) {
    // rows counts the picture rows, which start at row b.
    for (int j = 0; j < b; ++j) {
        std::memcpy(plane + size_t(b - 1 - j) * stride, plane + size_t(b + 1 + j) * stride, size_t(stride));
        std::memcpy(plane + size_t(b + rows + j) * stride, plane + size_t(b + rows - 2 - j) * stride,
                    size_t(stride));
    }
}

}  // namespace

void merge_pad_frame_top_bottom(uint8_t *luma, uint8_t *chroma, int W, int H, int b) {
    const int pw = W + 2 * b, ph = H + 2 * b;
    const size_t A = size_t(pw) * ph;
    if (luma) reflect_rows(luma, pw, H, b);
    if (chroma) {
        reflect_rows(chroma, pw / 2, H / 2, b / 2);
        reflect_rows(chroma + A / 4, pw / 2, H / 2, b / 2);
    }
}

namespace {

struct pad_job {
    const uint8_t *src[MERGE_MAX_FRAMES];
    uint8_t *luma[MERGE_MAX_FRAMES];    // null for the frames padded in place
    uint8_t *chroma[MERGE_MAX_FRAMES];
    uint8_t *in_place[MERGE_MAX_FRAMES];
    // Rows above and below the picture, per frame: the luma padded into the
    // block (null for a frame padded in place, whose own task does them) and
    // the chroma.
    uint8_t *edge_luma[MERGE_MAX_FRAMES];
    uint8_t *edge_chroma[MERGE_MAX_FRAMES];
    int n, W, H, b;
};

void pad_band(void *ctx, int, int r0, int r1) {
    const pad_job *j = static_cast<const pad_job *>(ctx);
    merge_pad_rows(j->src, j->luma, j->chroma, j->n, j->W, j->H, r0, r1, j->b);
}

void pad_in_place(void *ctx, int item, int, int) {
    const pad_job *j = static_cast<const pad_job *>(ctx);
    merge_pad_luma_in_place(j->in_place[item], j->W, j->H, j->b);
    merge_pad_frame_top_bottom(j->in_place[item], nullptr, j->W, j->H, j->b);
}

void pad_edges(void *ctx, int k, int, int) {
    const pad_job *j = static_cast<const pad_job *>(ctx);
    merge_pad_frame_top_bottom(j->edge_luma[k], j->edge_chroma[k], j->W, j->H, j->b);
}

// Band k's rings, zeroed. They are written here before any tile reads them:
// a first read of fresh memory would map the shared zero page, and the first
// write then copy it and flush the translations of every core running the
// session's threads.
void clear_rings(void *ctx, int band, int, int) {
    const merge_params *p = static_cast<const merge_params *>(ctx);
    merge_geometry g;
    merge_geometry_of(p, &g);
    const size_t Lr = size_t(g.Lr), Cr = size_t(g.Cr), k = size_t(band);
    std::memset(p->band_out[0] + k * Lr, 0, Lr * sizeof(uint16_t));
    std::memset(p->max_count + k * Lr, 0, Lr);
    std::memset(p->min_count + k * Lr, 0, Lr);
    std::memset(p->band_out[1] + k * Cr, 0, Cr * sizeof(uint16_t));
    std::memset(p->band_out[2] + k * Cr, 0, Cr * sizeof(uint16_t));
    // The band's slice of the difference map, which its tiles add into.
    std::memset(p->diff_map[k], 0, size_t(g.Cb / 2));
}

void pad_all(merge_params *p) {
    const int n = p->fuse_count, W = p->width, H = p->height, b = p->border;
    // Positions 1 .. n - 1 first, the reference last.
    pad_job job{};
    int in_place = 0;
    for (int i = 0; i < n; ++i) {
        const int k = i + 1 < n ? i + 1 : 0;
        job.src[i] = p->frame_bufs[k];
        job.chroma[i] = p->chroma_planes[k];
        if (p->luma_in_place[k])
            job.in_place[in_place++] = p->frame_bufs[k];
        else
            job.luma[i] = p->frame_planes[k];
    }
    job.n = n;
    job.W = W;
    job.H = H;
    job.b = b;
    // Every chroma plane and the luma padded into the block first: the frames
    // padded in place write over their chroma. The rings are cleared in the
    // same batch.
    const pool_band_set first[2] = {{pad_band, &job, pool_split_even(H, MERGE_POOL_THREADS)},
                                    {clear_rings, p, pool_split_items(MERGE_BANDS)}};
    pool_run_band_sets(p->pool, first, 2);
    // The rows above and below the picture mirror rows that other bands may
    // have written (small heights), so they are filled once all are done:
    // with the frames padded in place (each by its own task, after its rows),
    // and for the other planes one frame a task beside them.
    for (int k = 0; k < n; ++k) {
        job.edge_luma[k] = p->luma_in_place[k] ? nullptr : p->frame_planes[k];
        job.edge_chroma[k] = p->chroma_planes[k];
    }
    const pool_band_set second[2] = {{pad_in_place, &job, pool_split_items(in_place)},
                                     {pad_edges, &job, pool_split_items(n)}};
    pool_run_band_sets(p->pool, second, 2);
}

}  // namespace

int merge_get_buffer(merge_ctx *ctx) {
    merge_params *p = &ctx->params;
    const int n = p->fuse_count;
    const int64_t total = merge_plan(p);
    // The allocator aligns to 16 bytes: 64 more bytes let every entry start
    // on a 64-byte boundary of the block.
    // The block is not cleared: every entry is written before it is read
    // (the rings are zeroed with the padding), so no clearing pass over the
    // whole block runs on the caller's thread. A test fills it with other
    // bytes and compares.
    const size_t bytes = size_t((total + 63) / 64 * 64 + 64);
    uint8_t *raw = total < 0 ? nullptr : static_cast<uint8_t *>(mfnr_malloc(bytes));
    if (!raw) {
        LOGE("  unibuf malloc failed\n");
        p->plan_count = 0;
        return 1;
    }
    if (g_fill_block >= 0) std::memset(raw, g_fill_block, bytes);
    p->unibuf = raw;
    uint8_t *block = raw + ((64 - reinterpret_cast<uintptr_t>(raw) % 64) % 64);
    merge_geometry g;
    merge_geometry_of(p, &g);

    int e = 0;
    for (int k = 0; k < n; ++k) {
        uint8_t *entry = at<uint8_t>(block, p, e++);
        const bool ref_spare = k == 0 && p->ref_luma_in_session;
        p->frame_planes[k] = p->luma_in_place[k] ? p->frame_bufs[k] : ref_spare ? p->merge_buf : entry;
        p->chroma_planes[k] = p->luma_in_place[k] || ref_spare ? entry : entry + g.A;
    }
    p->ref_planes = p->frame_planes[0];
    for (int k = 1; k < n; ++k) {
        p->sigma_y[k] = at<uint8_t>(block, p, e++);
        p->sigma_c[k] = at<uint8_t>(block, p, e++);
        p->mv_range[k] = at<int16_t>(block, p, e++);
    }
    // The rings are zeroed with the padding and each band clears the rows it
    // has finished, so a row reads zero when its first tile adds in.
    p->band_out[0] = at<uint16_t>(block, p, e++);
    p->max_count = at<uint8_t>(block, p, e++);
    p->min_count = at<uint8_t>(block, p, e++);
    p->band_out[1] = at<uint16_t>(block, p, e++);
    p->band_out[2] = at<uint16_t>(block, p, e++);
    for (int i = 0; i < MERGE_BANDS; ++i) {
        p->tile_wsum[i][0] = at<uint16_t>(block, p, e++);
        p->tile_acc[i][0] = at<int32_t>(block, p, e++);
        p->weight_map[i] = at<uint8_t>(block, p, e++);
        for (int c = 1; c <= 2; ++c) {
            p->tile_wsum[i][c] = at<uint16_t>(block, p, e++);
            p->tile_acc[i][c] = at<int32_t>(block, p, e++);
        }
    }
    p->diff_scratch = at<uint8_t>(block, p, e++);
    p->tile_origins = at<int32_t>(block, p, e++);
    auto placed = [&](const merge_host_place &place) {
        if (place.position >= 0) return p->frame_bufs[place.position] + place.offset;
        ++e;
        return at<uint8_t>(block, p, place.offset);
    };
    p->lens_map = placed(p->lens_place);
    for (int k = 0; k < n; ++k) p->half_plane[k] = placed(p->half_place[k]);
    p->outside_tiles = p->outside_reach ? at<uint8_t>(block, p, e++) : nullptr;
    p->subpixel_tiles = p->subpixel_align ? at<uint8_t>(block, p, e++) : nullptr;

    p->max_map = p->merge_buf + g.A;
    p->min_map = p->merge_buf + 2 * g.A;
    p->diff_map_base = p->merge_buf + 3 * g.A;
    for (int i = 0; i < MERGE_BANDS; ++i) p->diff_map[i] = p->diff_map_base + i * (g.Cb / 2);

    merge_build_tables(p);
    p->pw = g.pw;
    p->ph = g.ph;

    pad_all(p);

    // The fused picture needs no clearing: the bands write every one of its
    // bytes. The difference map's slices are cleared with the rings.

    LOGI("MFNR_MEM: merge memory %d bytes, pos = %p, (%f MB)\n", p->plan_total, static_cast<void *>(block),
         double(float(p->plan_total) / 1024.0f / 1024.0f));
    return 0;
}
