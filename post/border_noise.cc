#include "post/border_noise.h"

#include <cmath>
#include <cstring>

#include "api/handle.h"
#include "platform/numeric.h"
#include "platform/pixel.h"
#include "pool/pool_bands.h"
#include "post/post_dsp.h"
#include "post/post_pixels.h"
#include "post/post_types.h"

namespace {

enum { RANGE_ENTRIES = 256, BRIGHT_ENTRIES = 77 };

inline long long table_offset(int W, int H) { return ((long long)(W + 4) * (H + 4) + 15) & ~15LL; }

struct noise_job {
    const uint8_t *pad;  // (W + 4) x (H + 4), source pixel (0, 0) at (2, 2)
    uint8_t *dst;
    int W, H, m;
    const float *Tr, *Tb;
};

void filter_rect(const noise_job *j, int y0, int y1, int x0, int x1) {
    if (x1 <= x0) return;
    const post_dsp *d = post_dsp_get();
    const size_t ps = size_t(j->W) + 4;
    for (int y = y0; y < y1; ++y) {
        const uint8_t *mid = j->pad + size_t(y + 2) * ps + size_t(x0 + 2);
        d->border_row(mid - ps, mid, mid + ps, j->Tr, j->Tb, j->dst + size_t(y) * size_t(j->W) + size_t(x0), x1 - x0);
    }
}

void copy_rows(const noise_job *j, int y0, int y1) {
    const int ps = j->W + 4;
    for (int y = y0; y < y1; ++y)
        std::memcpy(j->dst + size_t(y) * size_t(j->W) + size_t(j->m),
                    j->pad + size_t(y + 2) * size_t(ps) + size_t(j->m + 2), size_t(j->W - 2 * j->m));
}

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Task k filters one margin and copies one slice of the interior rows. The
// slices are cut at k * f but kept inside [m, H - m), so a short picture never
// has a copied row that a margin task also writes.
void noise_task(void *ctx, int k, int, int) {
    const noise_job *j = static_cast<const noise_job *>(ctx);
    const int W = j->W, H = j->H, m = j->m;
    const int f = (H + 3) / 4;
    const int top = m, bottom = H - m;
    switch (k) {
        case 0: filter_rect(j, 0, top, 0, W); break;
        case 1: filter_rect(j, bottom, H, 0, W); break;
        case 2: filter_rect(j, top, bottom, 0, m); break;
        default: filter_rect(j, top, bottom, W - m, W); break;
    }
    const int a = clampi(k * f, top, bottom);
    const int b = k == 3 ? bottom : clampi((k + 1) * f, top, bottom);
    copy_rows(j, a, b);
}

struct pad_job {
    const uint8_t *src;
    uint8_t *pad;
    int W, H;
};

// Rows [r0, r1) of the padded copy, row r holding source row r - 2 with
// 2-pixel mirrored borders on every side.
void pad_band(void *ctx, int, int r0, int r1) {
    const pad_job *j = static_cast<const pad_job *>(ctx);
    const int W = j->W, ps = W + 4;
    for (int r = r0; r < r1; ++r) {
        const uint8_t *s = j->src + size_t(mirror_index(r - 2, j->H)) * size_t(W);
        uint8_t *d = j->pad + size_t(r) * size_t(ps);
        d[0] = s[mirror_index(-2, W)];
        d[1] = s[mirror_index(-1, W)];
        std::memcpy(d + 2, s, size_t(W > 0 ? W : 0));
        d[W + 2] = s[mirror_index(W, W)];
        d[W + 3] = s[mirror_index(W + 1, W)];
    }
}

}  // namespace

long long single_noise_scratch_bytes(int W, int H) {
    return table_offset(W, H) + 4LL * (RANGE_ENTRIES + BRIGHT_ENTRIES);
}

void single_noise(mfnr_handle *h, const uint8_t *src, uint8_t *dst, int W, int H, int margin, uint8_t *scratch,
                  float sigma_b) {
    // The margins must not cross: at most half of each side.
    int m = margin < 0 ? 0 : margin;
    if (2 * m > H) m = H / 2;
    if (2 * m > W) m = W / 2;
    pad_job pj{src, scratch, W, H};
    pool_run_bands(h->pool, pad_band, &pj, pool_split_even(H + 4, PP_BANDS));
    float *Tr = reinterpret_cast<float *>(scratch + table_offset(W, H));
    float *Tb = Tr + RANGE_ENTRIES;
    if (sigma_b > 0.0f) {
        const float den = (sigma_b * 255.0f) * 255.0f;
        for (int i = 0; i < RANGE_ENTRIES; ++i) Tr[i] = expf(-float(i * i) / den);
    } else {
        // The limit for sigma -> 0+: only equal values weigh.
        Tr[0] = 1.0f;
        for (int i = 1; i < RANGE_ENTRIES; ++i) Tr[i] = 0.0f;
    }
    for (int k = 0; k < BRIGHT_ENTRIES; ++k) Tb[k] = expf(-float((76 - k) * (76 - k)) / 6502.5f);
    noise_job job{scratch, dst, W, H, m, Tr, Tb};
    // One task per margin; each also copies one slice of the interior.
    pool_run_bands(h->pool, noise_task, &job, pool_split_items(PP_BANDS));
}
