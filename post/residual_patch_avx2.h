// The AVX2 copy of the residual patch step's kernels (post/residual_patch_rows.h
// states them): the same integer distances and the same single-precision
// index products, eight columns a step, with the weight table read by
// hardware gathers (the compiler's own vector form of the C loops reads it
// one entry at a time). Only the AVX2 copy of the SIMD kernel file includes
// this. Static: that file is built twice.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "post/residual_patch.h"
#include "post/residual_patch_kernels.h"

namespace residualpatchavx2 {

constexpr int REACH = RESIDUAL_PATCH_REACH, R = RESIDUAL_SEARCH_RADIUS;
static_assert(RESIDUAL_PATCH_RADIUS == 1, "the distances are written for 3 x 3 patches");

static inline __m256i load8_u8(const uint8_t *p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

static inline __m256i load8_i32(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

static inline void store8_i32(int32_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// Weight indices of eight distances: min(float(d2) scale, 256) truncated.
static inline __m256i index8(__m256i d2, __m256 scale) {
    const __m256 u = _mm256_mul_ps(_mm256_cvtepi32_ps(d2), scale);
    return _mm256_cvttps_epi32(_mm256_min_ps(u, _mm256_set1_ps(float(RESIDUAL_PATCH_WEIGHTS))));
}

// True when every lane's index is zero_from or more: weights of 0, nothing to add.
static inline bool none_weighs(__m256i idx, int32_t zero_from) {
    return _mm256_testz_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(zero_from), idx), _mm256_set1_epi32(-1));
}

static inline int32_t square_sum3(const uint8_t *up, const uint8_t *mid, const uint8_t *dn, const uint8_t *cu,
                                  const uint8_t *cm, const uint8_t *cd, int x, int dx) {
    const int32_t a = int32_t(up[x]) - int32_t(cu[x + dx]);
    const int32_t b = int32_t(mid[x]) - int32_t(cm[x + dx]);
    const int32_t c = int32_t(dn[x]) - int32_t(cd[x + dx]);
    return a * a + b * b + c * c;
}

static void run(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], const uint8_t *out, int x0, int x1,
                const residual_patch_tables &t, const residual_patch_run_rows &r) {
    const uint8_t *up = rows[REACH - 1], *mid = rows[REACH], *dn = rows[REACH + 1];
    const int32_t *table = t.weight;
    // The centre compares with itself (distance 0, no squares to sum): its
    // weight starts the sums.
    for (int x = x0; x <= x1; ++x) {
        r.scale[x] = t.scale[out[x] >> 4];
        const int32_t w = table[residual_patch_index(0, r.scale[x])];
        r.weights[x] = w;
        r.values[x] = w * int32_t(mid[x]);
    }
    int32_t *col = r.col;
    for (int dy = -R; dy <= R; ++dy) {
        const uint8_t *cu = rows[REACH + dy - 1], *cm = rows[REACH + dy], *cd = rows[REACH + dy + 1];
        for (int dx = -R; dx <= R; ++dx) {
            if (dy == 0 && dx == 0) continue;
            // col[x + 1]: the squared differences of column x over the patch's rows.
            int x = x0 - 1;
            for (; x + 7 <= x1 + 1; x += 8) {
                const __m256i a = _mm256_sub_epi32(load8_u8(up + x), load8_u8(cu + x + dx));
                const __m256i b = _mm256_sub_epi32(load8_u8(mid + x), load8_u8(cm + x + dx));
                const __m256i c = _mm256_sub_epi32(load8_u8(dn + x), load8_u8(cd + x + dx));
                const __m256i s = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, a), _mm256_mullo_epi32(b, b)),
                                                   _mm256_mullo_epi32(c, c));
                store8_i32(col + x + 1, s);
            }
            for (; x <= x1 + 1; ++x) col[x + 1] = square_sum3(up, mid, dn, cu, cm, cd, x, dx);
            const uint8_t *candidate = cm + dx;
            x = x0;
            for (; x + 7 <= x1; x += 8) {
                const __m256i d2 =
                    _mm256_add_epi32(_mm256_add_epi32(load8_i32(col + x), load8_i32(col + x + 1)), load8_i32(col + x + 2));
                const __m256i idx = index8(d2, _mm256_loadu_ps(r.scale + x));
                if (none_weighs(idx, t.zero_from)) continue;
                const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int *>(table), idx, 4);
                store8_i32(r.weights + x, _mm256_add_epi32(load8_i32(r.weights + x), w));
                const __m256i v = _mm256_mullo_epi32(w, load8_u8(candidate + x));
                store8_i32(r.values + x, _mm256_add_epi32(load8_i32(r.values + x), v));
            }
            for (; x <= x1; ++x) {
                const int32_t w = table[residual_patch_index(col[x] + col[x + 1] + col[x + 2], r.scale[x])];
                r.weights[x] += w;
                r.values[x] += w * int32_t(candidate[x]);
            }
        }
    }
}

// One column alone: the 49 distances as seven rows of eight candidates (the
// eighth beyond the window: its index is set past the table, weight 0), one
// gather a row.
static void pixel(const uint8_t *const rows[2 * RESIDUAL_PATCH_REACH + 1], int x, float scale,
                  const residual_patch_tables &t, int32_t *weight_sum, int32_t *value_sum) {
    __m256i own[3][3];
    for (int py = -1; py <= 1; ++py)
        for (int px = -1; px <= 1; ++px) own[py + 1][px + 1] = _mm256_set1_epi32(rows[REACH + py][x + px]);
    const __m256 vscale = _mm256_set1_ps(scale);
    const __m256i past = _mm256_set1_epi32(RESIDUAL_PATCH_WEIGHTS);
    __m256i ws = _mm256_setzero_si256(), vs = _mm256_setzero_si256();
    for (int dy = -R; dy <= R; ++dy) {
        __m256i d2 = _mm256_setzero_si256();
        __m128i centre_bytes = _mm_setzero_si128();
        for (int py = -1; py <= 1; ++py) {
            // Candidates x - R + i (lane i) shifted by px: bytes x - 4 .. x + 4
            // only, the padding's reach; the shift right by one fills lane 7.
            const uint8_t *c = rows[REACH + dy + py] + x;
            const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c - R - 1));
            const __m128i centre = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c - R));
            const __m128i right = _mm_srli_si128(centre, 1);
            if (py == 0) centre_bytes = centre;
            const __m256i e0 = _mm256_sub_epi32(own[py + 1][0], _mm256_cvtepu8_epi32(left));
            const __m256i e1 = _mm256_sub_epi32(own[py + 1][1], _mm256_cvtepu8_epi32(centre));
            const __m256i e2 = _mm256_sub_epi32(own[py + 1][2], _mm256_cvtepu8_epi32(right));
            d2 = _mm256_add_epi32(d2, _mm256_mullo_epi32(e0, e0));
            d2 = _mm256_add_epi32(d2, _mm256_mullo_epi32(e1, e1));
            d2 = _mm256_add_epi32(d2, _mm256_mullo_epi32(e2, e2));
        }
        const __m256i idx = _mm256_blend_epi32(index8(d2, vscale), past, 0x80);
        if (none_weighs(idx, t.zero_from)) continue;
        const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int *>(t.weight), idx, 4);
        ws = _mm256_add_epi32(ws, w);
        vs = _mm256_add_epi32(vs, _mm256_mullo_epi32(w, _mm256_cvtepu8_epi32(centre_bytes)));
    }
    __m128i w4 = _mm_add_epi32(_mm256_castsi256_si128(ws), _mm256_extracti128_si256(ws, 1));
    __m128i v4 = _mm_add_epi32(_mm256_castsi256_si128(vs), _mm256_extracti128_si256(vs, 1));
    w4 = _mm_add_epi32(w4, _mm_shuffle_epi32(w4, 0x4E));
    v4 = _mm_add_epi32(v4, _mm_shuffle_epi32(v4, 0x4E));
    w4 = _mm_add_epi32(w4, _mm_shuffle_epi32(w4, 0xB1));
    v4 = _mm_add_epi32(v4, _mm_shuffle_epi32(v4, 0xB1));
    *weight_sum = _mm_cvtsi128_si32(w4);
    *value_sum = _mm_cvtsi128_si32(v4);
}

static inline __m256i load16_u8(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

static inline __m256i load16_u16(const uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// The rows of one offset's pairs: p on the own row, q = p + (dx, dy).
struct pair_rows {
    const uint8_t *cm, *mid;  // q's row, p's row
    const float *sp, *sq;
    int32_t *wp, *vp, *wq, *vq;
    const int *pairs;
    int dx;
    int32_t zero_from;
    bool own_inside;  // p's row inside the tile
};

// Eight pairs from x on with distances d2: both weights in one gather.
static inline void pair_step(const pair_rows &r, __m256i d2, int x) {
    const __m256 fp = _mm256_loadu_ps(r.sp + x), fq = _mm256_loadu_ps(r.sq + x + r.dx);
    // Where the bins agree (most lanes) the two indices do too.
    const __m256i ip = index8(d2, fp);
    const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(fp), _mm256_castps_si256(fq));
    const __m256i iq = _mm256_testc_si256(same, _mm256_set1_epi32(-1)) ? ip : index8(d2, fq);
    if (none_weighs(_mm256_min_epi32(ip, iq), r.zero_from)) return;
    const __m256i pair = _mm256_i32gather_epi32(r.pairs, _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(ip, 8), ip), iq), 4);
    const __m256i w_p = _mm256_and_si256(pair, _mm256_set1_epi32(0xFFFF)), w_q = _mm256_srli_epi32(pair, 16);
    if (r.own_inside) {
        store8_i32(r.wp + x, _mm256_add_epi32(load8_i32(r.wp + x), w_p));
        store8_i32(r.vp + x, _mm256_add_epi32(load8_i32(r.vp + x), _mm256_mullo_epi32(w_p, load8_u8(r.cm + x + r.dx))));
    }
    int32_t *wq = r.wq + x + r.dx, *vq = r.vq + x + r.dx;
    store8_i32(wq, _mm256_add_epi32(load8_i32(wq), w_q));
    store8_i32(vq, _mm256_add_epi32(load8_i32(vq), _mm256_mullo_epi32(w_q, load8_u8(r.mid + x))));
}

static inline void pair_one(const pair_rows &r, const residual_patch_tables &t, int32_t d2, int x) {
    const int32_t w_p = t.weight[residual_patch_index(d2, r.sp[x])];
    const int32_t w_q = t.weight[residual_patch_index(d2, r.sq[x + r.dx])];
    r.wp[x] += w_p;
    r.vp[x] += w_p * int32_t(r.cm[x + r.dx]);
    r.wq[x + r.dx] += w_q;
    r.vq[x + r.dx] += w_q * int32_t(r.mid[x]);
}

// A tile's sums (the C form: residualpatchrows::tile), eight pixels p a step:
// one distance for p and q = p + o and one gather of both weights from the
// pair table (a gather costs as much as eight loads). Rows above the tile
// only take the sums of their pairs' pixels inside it.
static void tile_wide(const residual_patch_tile &k, const residual_patch_tables &t) {
    constexpr int PAD = RESIDUAL_PATCH_TILE_PAD;
    const int w = k.w, h = k.h, S = k.stride;
    const int *table = reinterpret_cast<const int *>(t.weight);
    static_assert(RESIDUAL_PATCH_WEIGHTS + 1 == 257, "pair indices as i * 256 + i + j");
    for (int y = -R; y < h + R; ++y) {
        int32_t *wr = k.weights + y * S, *vr = k.values + y * S;
        for (int x = -PAD; x < w + PAD; ++x) {
            wr[x] = 0;
            vr[x] = 0;
        }
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t *mid = k.ref[y + REACH];
        const float *sc = k.scale + y * S;
        int32_t *wr = k.weights + y * S, *vr = k.values + y * S;
        int x = 0;
        for (; x + 7 < w; x += 8) {
            const __m256i wc = _mm256_i32gather_epi32(table, index8(_mm256_setzero_si256(), _mm256_loadu_ps(sc + x)), 4);
            store8_i32(wr + x, wc);
            store8_i32(vr + x, _mm256_mullo_epi32(wc, load8_u8(mid + x)));
        }
        for (; x < w; ++x) {
            const int32_t wc = t.weight[residual_patch_index(0, sc[x])];
            wr[x] = wc;
            vr[x] = wc * int32_t(mid[x]);
        }
    }
    const int *pairs = reinterpret_cast<const int *>(k.pairs);
    int32_t *col = k.col + PAD;
    for (int py = -R; py < h; ++py) {
        const uint8_t *up = k.ref[py + REACH - 1], *mid = k.ref[py + REACH], *dn = k.ref[py + REACH + 1];
        for (int dy = 0; dy <= R; ++dy) {
            if (py + dy < 0) continue;
            pair_rows pr;
            pr.cm = k.ref[py + dy + REACH];
            pr.mid = mid;
            pr.sp = k.scale + py * S;
            pr.sq = k.scale + (py + dy) * S;
            pr.wp = k.weights + py * S;
            pr.vp = k.values + py * S;
            pr.wq = k.weights + (py + dy) * S;
            pr.vq = k.values + (py + dy) * S;
            pr.pairs = pairs;
            pr.zero_from = t.zero_from;
            pr.own_inside = py >= 0;
            const uint8_t *cu = k.ref[py + dy + REACH - 1], *cm = pr.cm, *cd = k.ref[py + dy + REACH + 1];
            for (int dx = dy == 0 ? 1 : -R; dx <= R; ++dx) {
                pr.dx = dx;
                // col[x]: the squared differences of column x over the patch rows.
                int x = -R - 1;
                for (; x + 7 < w + R + 1; x += 8) {
                    const __m256i a = _mm256_sub_epi32(load8_u8(up + x), load8_u8(cu + x + dx));
                    const __m256i b = _mm256_sub_epi32(load8_u8(mid + x), load8_u8(cm + x + dx));
                    const __m256i c = _mm256_sub_epi32(load8_u8(dn + x), load8_u8(cd + x + dx));
                    store8_i32(col + x, _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, a), _mm256_mullo_epi32(b, b)),
                                                         _mm256_mullo_epi32(c, c)));
                }
                for (; x < w + R + 1; ++x) col[x] = square_sum3(up, mid, dn, cu, cm, cd, x, dx);
                x = -R;
                for (; x + 7 < w + R; x += 8)
                    pair_step(pr,
                              _mm256_add_epi32(_mm256_add_epi32(load8_i32(col + x - 1), load8_i32(col + x)), load8_i32(col + x + 1)),
                              x);
                for (; x < w + R; ++x) pair_one(pr, t, col[x - 1] + col[x] + col[x + 1], x);
            }
        }
    }
}


// The same sums where no distance of 65535 or more can weigh (every bin
// indexes it past the table; the products only grow with the distance):
// 16-bit distances saturating there, sixteen columns a step, all of a row's
// distances first, then eight pixels p at a time over every offset with
// their own sums held in registers. The pair table's two 16-bit halves are
// added whole: the low halves of p's sums (its 24 pairs as p and its centre)
// and the high halves of a plane of q's sums (its 24 pairs as q) stay below
// 2^16 and never carry into each other, so one mask and one shift at the end
// give the weights.
static void tile_narrow(const residual_patch_tile &k, const residual_patch_tables &t) {
    constexpr int PAD = RESIDUAL_PATCH_TILE_PAD, HALF = RESIDUAL_PATCH_HALF;
    const int w = k.w, h = k.h, S = k.stride, DS = w + 2 * PAD;
    const int *table = reinterpret_cast<const int *>(t.weight);
    const int *pairs = reinterpret_cast<const int *>(k.pairs);
    int32_t *const lo = k.weights, *const hi = k.spare;
    for (int y = -R; y < h + R; ++y)
        for (int x = -PAD; x < w + PAD; ++x) {
            lo[y * S + x] = 0;
            hi[y * S + x] = 0;
            k.values[y * S + x] = 0;
        }
    for (int y = 0; y < h; ++y) {
        const uint8_t *mid = k.ref[y + REACH];
        const float *sc = k.scale + y * S;
        for (int x = 0; x < w; ++x) {
            const int32_t wc = t.weight[residual_patch_index(0, sc[x])];
            lo[y * S + x] = wc;
            k.values[y * S + x] = wc * int32_t(mid[x]);
        }
    }
    uint16_t *col16 = reinterpret_cast<uint16_t *>(k.col) + PAD;
    for (int py = -R; py < h; ++py) {
        const uint8_t *up = k.ref[py + REACH - 1], *mid = k.ref[py + REACH], *dn = k.ref[py + REACH + 1];
        // The offsets whose q lies at or below the tile's first row.
        int n = 0;
        // q's planes lie delta[o] entries from p's (all planes share the
        // stride), its row of the reference at cand[o].
        int delta[HALF];
        const uint8_t *cand[HALF];
        for (int dy = 0; dy <= R; ++dy) {
            if (py + dy < 0) continue;
            const uint8_t *cu = k.ref[py + dy + REACH - 1], *cm = k.ref[py + dy + REACH], *cd = k.ref[py + dy + REACH + 1];
            for (int dx = dy == 0 ? 1 : -R; dx <= R; ++dx, ++n) {
                delta[n] = dy * S + dx;
                cand[n] = cm + dx;
                // Sixteen columns a step; the last step of a row ends at its
                // end and writes the columns it shares with the one before
                // again, with the same values.
                auto squares = [&](int x) {
                    const __m256i a = _mm256_sub_epi16(load16_u8(up + x), load16_u8(cu + x + dx));
                    const __m256i b = _mm256_sub_epi16(load16_u8(mid + x), load16_u8(cm + x + dx));
                    const __m256i c = _mm256_sub_epi16(load16_u8(dn + x), load16_u8(cd + x + dx));
                    const __m256i v = _mm256_adds_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(a, a), _mm256_mullo_epi16(b, b)),
                                                        _mm256_mullo_epi16(c, c));
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(col16 + x), v);
                };
                const int v_end = w + R + 1;
                int x = -R - 1;
                if (v_end - x >= 16) {
                    for (; x + 16 <= v_end; x += 16) squares(x);
                    if (x < v_end) squares(v_end - 16);
                } else {
                    for (; x < v_end; ++x) {
                        const int32_t v = square_sum3(up, mid, dn, cu, cm, cd, x, dx);
                        col16[x] = uint16_t(v < 65535 ? v : 65535);
                    }
                }
                uint16_t *d = k.dist + n * DS + PAD;
                __m256i least = _mm256_set1_epi16(-1);
                auto sums = [&](int x) {
                    const __m256i v = _mm256_adds_epu16(_mm256_adds_epu16(load16_u16(col16 + x - 1), load16_u16(col16 + x)),
                                                        load16_u16(col16 + x + 1));
                    least = _mm256_min_epu16(least, v);
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + x), v);
                };
                const int d_end = w + R;
                x = -R;
                int32_t row_least = 65535;
                if (d_end - x >= 16) {
                    for (; x + 16 <= d_end; x += 16) sums(x);
                    if (x < d_end) sums(d_end - 16);
                    const __m128i l8 = _mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
                    row_least = _mm_extract_epi16(_mm_minpos_epu16(l8), 0);
                } else {
                    for (; x < d_end; ++x) {
                        const int32_t v = int32_t(col16[x - 1]) + col16[x] + col16[x + 1];
                        d[x] = uint16_t(v < 65535 ? v : 65535);
                        row_least = d[x] < row_least ? d[x] : row_least;
                    }
                }
                // An offset none of whose pairs weighs is left out.
                if (row_least >= t.zero_distance) --n;
            }
        }
        const bool own_inside = py >= 0;
        const float *sp = k.scale + py * S;
        int32_t *wlo = lo + py * S, *whi = hi + py * S, *vp = k.values + py * S;
        // Eight pixels p a step; where the row's length is no multiple of
        // eight the last step ends at its end, its lanes of the step before
        // masked to weigh nothing.
        const __m256 far = _mm256_set1_ps(float(t.zero_from));
        auto step = [&](int x, __m256i keep) {
            const __m256 fp = _mm256_loadu_ps(sp + x);
            const __m256i cp = _mm256_slli_epi32(load8_u8(mid + x), 16);  // p's value in the high half
            __m256i acc_w = _mm256_setzero_si256(), acc_v = _mm256_setzero_si256();
            for (int o = 0; o < n; ++o) {
                const int q = x + delta[o];
                const __m256i d2 =
                    _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(k.dist + o * DS + PAD + x)));
                const __m256 fd = _mm256_cvtepi32_ps(d2);
                const __m256 up = _mm256_mul_ps(fd, fp), uq = _mm256_mul_ps(fd, _mm256_loadu_ps(sp + q));
                // Pairs this far apart in every lane weigh nothing (most pairs
                // of a textured or moving area): no look-up, nothing to add.
                // An index truncates u, so it is zero_from or more exactly
                // where u is (zero_from is an integer up to the table's end).
                if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_min_ps(up, uq), far, _CMP_GE_OQ)) == 0xFF) continue;
                const __m256 lim = _mm256_set1_ps(float(RESIDUAL_PATCH_WEIGHTS));
                // Both indices always: where the bins differ by turns a branch costs more.
                const __m256i ip = _mm256_cvttps_epi32(_mm256_min_ps(up, lim));
                const __m256i iq = _mm256_cvttps_epi32(_mm256_min_ps(uq, lim));
                const __m256i pair = _mm256_and_si256(
                    keep,
                    _mm256_i32gather_epi32(pairs, _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(ip, 8), ip), iq), 4));
                acc_w = _mm256_add_epi32(acc_w, pair);
                acc_v = _mm256_add_epi32(acc_v, _mm256_madd_epi16(pair, load8_u8(cand[o] + x)));
                store8_i32(whi + q, _mm256_add_epi32(load8_i32(whi + q), pair));
                store8_i32(vp + q, _mm256_add_epi32(load8_i32(vp + q), _mm256_madd_epi16(pair, cp)));
            }
            if (own_inside) {
                store8_i32(wlo + x, _mm256_add_epi32(load8_i32(wlo + x), acc_w));
                store8_i32(vp + x, _mm256_add_epi32(load8_i32(vp + x), acc_v));
            }
        };
        const int p_end = w + R;
        int x = -R;
        if (p_end - x >= 8) {
            for (; x + 8 <= p_end; x += 8) step(x, _mm256_set1_epi32(-1));
            if (x < p_end) {
                // Lane i of the last step is column p_end - 8 + i; columns below x are done.
                const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
                step(p_end - 8, _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(x - (p_end - 8) - 1)));
                x = p_end;
            }
        }
        for (; x < w + R; ++x)
            for (int o = 0; o < n; ++o) {
                const int q = x + delta[o];
                const int32_t d2 = k.dist[o * DS + PAD + x];
                const int32_t w_p = table[residual_patch_index(d2, sp[x])], w_q = table[residual_patch_index(d2, sp[q])];
                wlo[x] += w_p;
                vp[x] += w_p * int32_t(cand[o][x]);
                whi[q] += w_q << 16;
                vp[q] += w_q * int32_t(mid[x]);
            }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) lo[y * S + x] = (lo[y * S + x] & 0xFFFF) + int32_t(uint32_t(hi[y * S + x]) >> 16);
}

static void tile(const residual_patch_tile &k, const residual_patch_tables &t) {
    bool narrow = true;
    for (int b = 0; b < RESIDUAL_PATCH_BINS; ++b) narrow = narrow && residual_patch_index(65535, t.scale[b]) == RESIDUAL_PATCH_WEIGHTS;
    if (narrow)
        tile_narrow(k, t);
    else
        tile_wide(k, t);
}

}  // namespace residualpatchavx2
