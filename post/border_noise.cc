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

// The two tables, then four strips holding what the margins' 3 x 3 windows
// read, with mirrored borders: the top and bottom strips are m + 2 rows of
// columns -1 .. W, the left and right ones rows m - 1 .. H - m of the m + 2
// columns next to their edge. Only the margins are filtered, so the interior
// needs no copy of its own.
inline long long tables_bytes() { return (4LL * (RANGE_ENTRIES + BRIGHT_ENTRIES) + 63) & ~63LL; }

inline int clamped_margin(int margin, int W, int H) {
    int m = margin < 0 ? 0 : margin;
    if (2 * m > H) m = H / 2;
    if (2 * m > W) m = W / 2;
    return m;
}

struct strips {
    int W, H, m;
    uint8_t *top, *bottom, *left, *right;
    int wide() const { return W + 2; }    // stride of the top and bottom strips
    int narrow() const { return m + 2; }  // stride of the side strips
    int side_rows() const { return H - 2 * m + 2; }
};

strips strips_of(uint8_t *scratch, int W, int H, int m) {
    strips st{W, H, m, nullptr, nullptr, nullptr, nullptr};
    const long long across = (long long)(m + 2) * (W + 2), side = (long long)(H - 2 * m + 2) * (m + 2);
    st.top = scratch + tables_bytes();
    st.bottom = st.top + across;
    st.left = st.bottom + across;
    st.right = st.left + side;
    return st;
}

struct noise_job {
    const uint8_t *src;
    uint8_t *dst;
    strips st;
    const float *Tr, *Tb;
};

// Strip k of the four: rows and columns mirrored from the source.
void strip_task(void *ctx, int k, int, int) {
    const noise_job *j = static_cast<const noise_job *>(ctx);
    const strips &st = j->st;
    const int W = st.W, H = st.H, m = st.m;
    auto src_row = [&](int y) { return j->src + size_t(mirror_index(y, H)) * size_t(W); };
    if (k < 2) {
        uint8_t *strip = k == 0 ? st.top : st.bottom;
        const int y0 = k == 0 ? -1 : H - m - 1;
        for (int r = 0; r < m + 2; ++r) {
            const uint8_t *s = src_row(y0 + r);
            uint8_t *d = strip + size_t(r) * size_t(st.wide());
            d[0] = s[mirror_index(-1, W)];
            std::memcpy(d + 1, s, size_t(W));
            d[W + 1] = s[mirror_index(W, W)];
        }
    } else {
        uint8_t *strip = k == 2 ? st.left : st.right;
        const int x0 = k == 2 ? -1 : W - m - 1;
        for (int r = 0; r < st.side_rows(); ++r) {
            const uint8_t *s = src_row(m - 1 + r);
            uint8_t *d = strip + size_t(r) * size_t(st.narrow());
            for (int c = 0; c < m + 2; ++c) d[c] = s[mirror_index(x0 + c, W)];
        }
    }
}

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Task k filters one margin from its strip and, unless the filter works in
// place, copies one slice of the interior rows. The slices are cut at k * f
// but kept inside [m, H - m), so a short picture never has a copied row that a
// margin task also writes.
void noise_task(void *ctx, int k, int, int) {
    const noise_job *j = static_cast<const noise_job *>(ctx);
    const strips &st = j->st;
    const int W = st.W, H = st.H, m = st.m;
    const post_dsp *d = post_dsp_get();
    if (k < 2) {
        const uint8_t *strip = k == 0 ? st.top : st.bottom;
        const int y0 = k == 0 ? 0 : H - m;
        const size_t ps = size_t(st.wide());
        for (int r = 0; r < m; ++r) {
            const uint8_t *mid = strip + size_t(r + 1) * ps + 1;
            d->border_row(mid - ps, mid, mid + ps, j->Tr, j->Tb, j->dst + size_t(y0 + r) * size_t(W), W);
        }
    } else if (m > 0) {
        const uint8_t *strip = k == 2 ? st.left : st.right;
        const int x0 = k == 2 ? 0 : W - m;
        const size_t ps = size_t(st.narrow());
        for (int y = m; y < H - m; ++y) {
            const uint8_t *mid = strip + size_t(y - m + 1) * ps + 1;
            d->border_row(mid - ps, mid, mid + ps, j->Tr, j->Tb, j->dst + size_t(y) * size_t(W) + size_t(x0), m);
        }
    }
    if (j->src == j->dst) return;
    const int f = (H + 3) / 4;
    const int a = clampi(k * f, m, H - m);
    const int b = k == 3 ? H - m : clampi((k + 1) * f, m, H - m);
    for (int y = a; y < b; ++y)
        std::memcpy(j->dst + size_t(y) * size_t(W) + size_t(m), j->src + size_t(y) * size_t(W) + size_t(m),
                    size_t(W - 2 * m));
}

}  // namespace

long long single_noise_scratch_bytes(int W, int H, int margin) {
    const int m = clamped_margin(margin, W, H);
    return tables_bytes() + 2LL * (m + 2) * (W + 2) + 2LL * (H - 2 * m + 2) * (m + 2);
}

void single_noise(mfnr_handle *h, const uint8_t *src, uint8_t *dst, int W, int H, int margin, uint8_t *scratch,
                  float sigma_b) {
    // The margins must not cross: at most half of each side.
    const int m = clamped_margin(margin, W, H);
    float *Tr = reinterpret_cast<float *>(scratch);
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
    noise_job job{src, dst, strips_of(scratch, W, H, m), Tr, Tb};
    // Every strip is complete before any margin is written: with src == dst
    // the margins overwrite what the strips were taken from.
    if (m > 0) pool_run_bands(h->pool, strip_task, &job, pool_split_items(PP_BANDS));
    // One task per margin; each also copies one slice of the interior.
    pool_run_bands(h->pool, noise_task, &job, pool_split_items(PP_BANDS));
}
