#include <cstddef>

#include "align/align_dsp.h"
#include "platform/simd.h"
#if !MFNR_NEON_NATIVE && defined(__SSE2__)
#include "align/align_filter_x86.h"
#include "align/align_sad_x86.h"
#include "align/align_ssd_x86.h"
#endif

namespace {

// 16 source columns a step give 8 outputs; the single-pixel form finishes
// the row.
void box_row_neon(const uint8_t *r0, const uint8_t *r1, uint8_t *dst, int n) {
    int x = 0;
#if !MFNR_NEON_NATIVE && defined(__AVX2__)
    for (; x + 16 <= n; x += 16) box_x86_step16(r0, r1, dst, x);
#endif
    for (; x + 8 <= n; x += 8) {
        const uint16x8_t s = vaddq_u16(vpaddlq_u8(vld1q_u8(r0 + 2 * x)), vpaddlq_u8(vld1q_u8(r1 + 2 * x)));
        vst1_u8(dst + x, vshrn_n_u16(s, 2));
    }
    for (; x < n; ++x) dst[x] = align_box_px(r0, r1, x);
}

// One source row around 8 even columns c = 2x, 2x + 2, ... in 16-bit lanes:
// the even columns, the odd ones after them, the odd ones before them and
// the even ones after them. Three loads seen as 16-bit lanes (little-endian:
// the low byte is the column the load starts at) give all four.
struct split_row {
    uint16x8_t even, odd, odd_before, even_after;
};

static inline split_row split_at(const uint8_t *p) {
    const uint16x8_t low_byte = vdupq_n_u16(0x00FF);
    const uint16x8_t at = vreinterpretq_u16_u8(vld1q_u8(p));
    return {vandq_u16(at, low_byte), vshrq_n_u16(at, 8), vandq_u16(vreinterpretq_u16_u8(vld1q_u8(p - 1)), low_byte),
            vshrq_n_u16(vreinterpretq_u16_u8(vld1q_u8(p + 1)), 8)};
}

// (4 * cross + 16 + 3 * diag) >> 5 with the rounding already in cross.
static inline uint16x8_t smooth_sum_shift(uint16x8_t cross_plus_4, uint16x8_t diag) {
    return vshrq_n_u16(vaddq_u16(vshlq_n_u16(cross_plus_4, 2), vmulq_n_u16(diag, 3)), 5);
}

// The smoothed pixels of row r between rows a and b (the 3-4-3 / 4-4-4 /
// 3-4-3 kernel) at the 8 even columns plus those at the 8 odd ones: with
// outer = a + b, cross[c] = outer[c] + r[c - 1] + r[c] + r[c + 1] and
// diag[c] = outer[c - 1] + outer[c + 1]; r[c] + r[c + 1] (+ 4 for the
// rounding) is shared by the even column c and the odd column c + 1.
static inline uint16x8_t smoothed_pair_sum(const split_row &a, const split_row &r, const split_row &b) {
    const uint16x8_t outer_even = vaddq_u16(a.even, b.even), outer_odd = vaddq_u16(a.odd, b.odd);
    const uint16x8_t outer_odd_before = vaddq_u16(a.odd_before, b.odd_before);
    const uint16x8_t outer_even_after = vaddq_u16(a.even_after, b.even_after);
    const uint16x8_t middle = vaddq_u16(vaddq_u16(r.even, r.odd), vdupq_n_u16(4));
    const uint16x8_t at_even = smooth_sum_shift(vaddq_u16(vaddq_u16(outer_even, r.odd_before), middle),
                                                vaddq_u16(outer_odd_before, outer_odd));
    const uint16x8_t at_odd = smooth_sum_shift(vaddq_u16(vaddq_u16(outer_odd, r.even_after), middle),
                                               vaddq_u16(outer_even, outer_even_after));
    return vaddq_u16(at_even, at_odd);
}

// Output 0 needs the mirrored column -1 and the last outputs read past the
// row: the single-pixel form does those; the 8-output steps in between read
// only inside the rows. Each step smooths the even and the odd columns in
// separate lanes, so the 2 x 2 mean is a lane-wise sum.
void filter_row_neon(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, uint8_t *dst,
                     int src_w, int out_w) {
    // The 8-output step at x reads source columns 2x - 1 .. 2x + 16.
    const int last_step = src_w >= 17 ? (src_w - 17) / 2 : 0;
    if (out_w <= 0) return;
    dst[0] = align_filter_px(rm, r0, r1, r2, 0, src_w);
    int x = 1;
#if !MFNR_NEON_NATIVE && defined(__AVX2__)
    // The 16-output step at x reads source columns 2x - 1 .. 2x + 32.
    const int last_step16 = src_w >= 33 ? (src_w - 33) / 2 : 0;
    for (; x <= last_step16; x += 16) filter_x86_step16(rm, r0, r1, r2, dst, x);
#endif
    for (; x <= last_step; x += 8) {
        const int c = 2 * x;
        const split_row above = split_at(rm + c), upper = split_at(r0 + c), lower = split_at(r1 + c),
                        below = split_at(r2 + c);
        const uint16x8_t s =
            vaddq_u16(smoothed_pair_sum(above, upper, lower), smoothed_pair_sum(upper, lower, below));
        vst1_u8(dst + x, vshrn_n_u16(s, 2));
    }
    for (; x < out_w; ++x) dst[x] = align_filter_px(rm, r0, r1, r2, x, src_w);
}

// Rows summed between two looks at the running SAD: often enough that a
// candidate that cannot win stops early, rarely enough that the horizontal
// sums stay cheap.
enum { ROWS_PER_LOOK = 4 };

#if MFNR_NEON_NATIVE || !defined(__SSE2__)
// Every pixel: 16 bytes a step (8 for a rest of 8), absolute differences
// summed in 16-bit lanes and widened to 32 bits after every ROWS_PER_LOOK
// rows, or fewer for rows wider than 512 (at most 2 * 255 a step and lane:
// 16 bits hold 128 steps; rows up to 2048 pixels). Stops once the SAD
// reaches limit. BW > 0 fixes the width so the row unrolls.
template <int BW>
uint32_t sad_full(const uint8_t *a, int as, const uint8_t *b, int bs, int bw, int bh, uint32_t limit) {
    if (BW > 0) bw = BW;
    const int wide = bw & ~15;
    const int steps = (bw + 15) / 16;
    const int rows = steps * ROWS_PER_LOOK <= 128 ? ROWS_PER_LOOK : 128 / steps;
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y0 = 0; y0 < bh; y0 += rows) {
        const int y1 = bh - y0 < rows ? bh : y0 + rows;
        uint16x8_t sum = vdupq_n_u16(0);
        for (int y = y0; y < y1; ++y) {
            const uint8_t *pa = a + ptrdiff_t(y) * as, *pb = b + ptrdiff_t(y) * bs;
            int x = 0;
            for (; x < wide; x += 16) sum = vpadalq_u8(sum, vabdq_u8(vld1q_u8(pa + x), vld1q_u8(pb + x)));
            if (x < bw) sum = vaddw_u8(sum, vabd_u8(vld1_u8(pa + x), vld1_u8(pb + x)));
        }
        acc = vpadalq_u16(acc, sum);
        if (y1 < bh && vaddvq_u32(acc) >= limit) break;
    }
    return vaddvq_u32(acc);
}

// Every second byte of every second row: the absolute differences of 16
// bytes, seen as 8 16-bit lanes, keep their low byte (byte lanes 0, 2, ...:
// the even columns), 8 samples a step (at most 255 a step and lane: 16 bits
// hold 256 steps; rows up to 4096 pixels). Stops once the SAD reaches limit.
template <int BW>
uint32_t sad_even(const uint8_t *a, int as, const uint8_t *b, int bs, int bw, int bh, uint32_t limit) {
    if (BW > 0) bw = BW;
    const uint16x8_t low_byte = vdupq_n_u16(0x00FF);
    const int steps = bw / 16;
    const int rows = steps * ROWS_PER_LOOK <= 256 ? ROWS_PER_LOOK : 256 / steps;
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y0 = 0; y0 < bh; y0 += 2 * rows) {
        const int y1 = bh - y0 < 2 * rows ? bh : y0 + 2 * rows;
        uint16x8_t sum = vdupq_n_u16(0);
        for (int y = y0; y < y1; y += 2) {
            const uint8_t *pa = a + ptrdiff_t(y) * as, *pb = b + ptrdiff_t(y) * bs;
            for (int x = 0; x < bw; x += 16) {
                const uint8x16_t d = vabdq_u8(vld1q_u8(pa + x), vld1q_u8(pb + x));
                sum = vaddq_u16(sum, vandq_u16(vreinterpretq_u16_u8(d), low_byte));
            }
        }
        acc = vpadalq_u16(acc, sum);
        if (y1 < bh && vaddvq_u32(acc) >= limit) break;
    }
    return vaddvq_u32(acc);
}

#else
// x86: psadbw (align/align_sad_x86.h) sums 8 absolute differences into a
// 64-bit lane, so no lane can overflow and the rows need no widening; the
// running SAD is looked at every ROWS_PER_LOOK rows (sampled rows for the even
// form), as in the NEON forms. The AVX2 copy takes a 32-byte row in one step.

// Rows 0, row_step, 2 * row_step, ... below bh: add(acc, a_row, b_row) adds
// one, sum(acc) reads the running SAD. Whole groups of ROWS_PER_LOOK rows
// unroll; the rest of the rows follows without a look.
template <typename Acc, typename Add, typename Sum>
inline uint32_t sad_rows(const uint8_t *a, int as, const uint8_t *b, int bs, int bh, int row_step, uint32_t limit,
                         Acc acc, const Add &add, const Sum &sum) {
    const ptrdiff_t step_a = ptrdiff_t(as) * row_step, step_b = ptrdiff_t(bs) * row_step;
    const int rows = (bh + row_step - 1) / row_step;
    int r = 0;
    while (r + ROWS_PER_LOOK <= rows) {
        for (int i = 0; i < ROWS_PER_LOOK; ++i, a += step_a, b += step_b) acc = add(acc, a, b);
        r += ROWS_PER_LOOK;
        if (r < rows && sum(acc) >= limit) return sum(acc);
    }
    for (; r < rows; ++r, a += step_a, b += step_b) acc = add(acc, a, b);
    return sum(acc);
}

template <int BW>
uint32_t sad_full(const uint8_t *a, int as, const uint8_t *b, int bs, int bw, int bh, uint32_t limit) {
    auto sum = [](__m128i acc) { return sad_x86_total(acc); };
#if defined(__AVX2__)
    if constexpr (BW == 32) {
        return sad_rows(
            a, as, b, bs, bh, 1, limit, _mm256_setzero_si256(),
            [](__m256i acc, const uint8_t *pa, const uint8_t *pb) { return sad_x86_add32(acc, pa, pb); },
            [](__m256i acc) { return sad_x86_total(sad_x86_fold(acc)); });
    }
#endif
    if constexpr (BW == 16 || BW == 32) {
        return sad_rows(
            a, as, b, bs, bh, 1, limit, _mm_setzero_si128(),
            [](__m128i acc, const uint8_t *pa, const uint8_t *pb) {
                acc = sad_x86_add16(acc, pa, pb);
                return BW == 32 ? sad_x86_add16(acc, pa + 16, pb + 16) : acc;
            },
            sum);
    }
    if (BW > 0) bw = BW;
    const int wide = bw & ~15;
    return sad_rows(
        a, as, b, bs, bh, 1, limit, _mm_setzero_si128(),
        [wide, bw](__m128i acc, const uint8_t *pa, const uint8_t *pb) {
            int x = 0;
            for (; x < wide; x += 16) acc = sad_x86_add16(acc, pa + x, pb + x);
            return x < bw ? sad_x86_add8(acc, pa + x, pb + x) : acc;
        },
        sum);
}

template <int BW>
uint32_t sad_even(const uint8_t *a, int as, const uint8_t *b, int bs, int bw, int bh, uint32_t limit) {
#if defined(__AVX2__)
    if constexpr (BW == 32) {
        const __m256i even_bytes = _mm256_set1_epi16(0x00FF);
        return sad_rows(
            a, as, b, bs, bh, 2, limit, _mm256_setzero_si256(),
            [even_bytes](__m256i acc, const uint8_t *pa, const uint8_t *pb) {
                return sad_x86_add32_even(acc, pa, pb, even_bytes);
            },
            [](__m256i acc) { return sad_x86_total(sad_x86_fold(acc)); });
    }
#endif
    if (BW > 0) bw = BW;
    const __m128i even_bytes = sad_x86_even_mask();
    return sad_rows(
        a, as, b, bs, bh, 2, limit, _mm_setzero_si128(),
        [even_bytes, bw](__m128i acc, const uint8_t *pa, const uint8_t *pb) {
            for (int x = 0; x < (BW > 0 ? BW : bw); x += 16) acc = sad_x86_add16_even(acc, pa + x, pb + x, even_bytes);
            return acc;
        },
        [](__m128i acc) { return sad_x86_total(acc); });
}

#endif

typedef uint32_t (*sad_fn)(const uint8_t *, int, const uint8_t *, int, int, int, uint32_t);

// The level searches visit blocks left to right along a block row: the lines
// a block a few steps on reads are fetched while this one is searched (its
// rows are too many separate streams for the hardware to follow).
enum { FETCH_AHEAD = 64 };

void fetch_ahead(const uint8_t *p, int stride, int rows, int row_step, int width) {
    for (int y = 0; y < rows; y += row_step) __builtin_prefetch(p + ptrdiff_t(y) * stride + width + FETCH_AHEAD);
}

// ROW_STEP: every row of the reference block the SAD reads, or every second.
template <sad_fn SAD, int ROW_STEP>
void search_with(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                 int *best_dy, int *best_dx) {
    fetch_ahead(ref, rs, bh, ROW_STEP, bw);
    fetch_ahead(frame, fs, bh + ny - 1, 1, bw + nx - 1);
    align_search_window(
        [&](int dy, int dx, uint32_t limit) { return SAD(ref, rs, frame + dy * fs + dx, fs, bw, bh, limit); }, nx, ny,
        best_dy, best_dx);
}

#if !MFNR_NEON_NATIVE && defined(__AVX2__)
// 16 x 16 blocks in the AVX2 copy: two rows a step in the halves of a 256-bit
// register, the reference's eight row pairs loaded once for all candidates.
enum { PAIR_ROWS = 16 };

void search_16x16_avx2(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int nx, int ny, int *best_dy,
                       int *best_dx) {
    const ptrdiff_t next_f = fs;
    __m256i pairs[PAIR_ROWS / 2];
    for (int i = 0; i < PAIR_ROWS / 2; ++i) pairs[i] = sad_x86_load_pair(ref + ptrdiff_t(2 * i) * rs, rs);
    fetch_ahead(ref, rs, PAIR_ROWS, 1, PAIR_ROWS);
    fetch_ahead(frame, fs, PAIR_ROWS + ny - 1, 1, PAIR_ROWS + nx - 1);
    auto sum = [](__m256i acc) { return sad_x86_total(sad_x86_fold(acc)); };
    align_search_window(
        [&](int dy, int dx, uint32_t limit) {
            const uint8_t *f = frame + ptrdiff_t(dy) * fs + dx;
            __m256i acc = _mm256_setzero_si256();
            for (int i = 0; i < PAIR_ROWS / 2; ++i) {
                const __m256i rows2 = sad_x86_load_pair(f + ptrdiff_t(2 * i) * next_f, next_f);
                acc = _mm256_add_epi64(acc, _mm256_sad_epu8(rows2, pairs[i]));
                // A look after every ROWS_PER_LOOK rows but the last.
                if ((2 * i + 2) % ROWS_PER_LOOK == 0 && 2 * i + 2 < PAIR_ROWS && sum(acc) >= limit) return sum(acc);
            }
            return sum(acc);
        },
        nx, ny, best_dy, best_dx);
}
#endif

// The block sides of the alignment (8, 16 and 32 at the four levels, 32 for
// the sampled regions) get a fixed-width form.
void search_full_neon(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                      int *best_dy, int *best_dx) {
    switch (bw) {
    case 8: return search_with<sad_full<8>, 1>(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx);
    case 16:
#if !MFNR_NEON_NATIVE && defined(__AVX2__)
        if (bh == PAIR_ROWS) return search_16x16_avx2(ref, rs, frame, fs, nx, ny, best_dy, best_dx);
#endif
        return search_with<sad_full<16>, 1>(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx);
    case 32: return search_with<sad_full<32>, 1>(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx);
    default: return search_with<sad_full<0>, 1>(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx);
    }
}

void search_even_neon(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny,
                      int *best_dy, int *best_dx) {
    switch (bw) {
    case 16: return search_with<sad_even<16>, 2>(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx);
    case 32: return search_with<sad_even<32>, 2>(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx);
    default: return search_with<sad_even<0>, 2>(ref, rs, frame, fs, bw, bh, nx, ny, best_dy, best_dx);
    }
}

// 16 columns a step: |a - b| in bytes, squared into 16-bit lanes (at most
// 255^2), added pairwise into 32-bit lanes, which hold a 64 x 64 block's sum;
// the columns past the last step are finished sample by sample. On x86 the
// step is pmaddwd's (align_ssd_x86.h).
uint64_t ssd_block_neon(const uint8_t *a, int as_, const uint8_t *b, int bs, int rows, int cols) {
    uint64_t tail = 0;
#if !MFNR_NEON_NATIVE && defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
#if defined(__AVX2__)
    __m256i wide = _mm256_setzero_si256();
#endif
    for (int y = 0; y < rows; ++y) {
        const uint8_t *ra = a + std::ptrdiff_t(y) * as_, *rb = b + std::ptrdiff_t(y) * bs;
        int x = 0;
#if defined(__AVX2__)
        for (; x + 32 <= cols; x += 32) wide = ssd_x86_add32(wide, ra + x, rb + x);
#endif
        for (; x + 16 <= cols; x += 16) acc = ssd_x86_add16(acc, ra + x, rb + x);
        for (; x < cols; ++x) {
            const int d = int(ra[x]) - int(rb[x]);
            tail += uint64_t(d * d);
        }
    }
#if defined(__AVX2__)
    acc = _mm_add_epi32(acc, ssd_x86_fold(wide));
#endif
    return tail + ssd_x86_total(acc);
#else
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y = 0; y < rows; ++y) {
        const uint8_t *ra = a + std::ptrdiff_t(y) * as_, *rb = b + std::ptrdiff_t(y) * bs;
        int x = 0;
        for (; x + 16 <= cols; x += 16) {
            const uint8x16_t d = vabdq_u8(vld1q_u8(ra + x), vld1q_u8(rb + x));
            acc = vpadalq_u16(acc, vmull_u8(vget_low_u8(d), vget_low_u8(d)));
            acc = vpadalq_u16(acc, vmull_u8(vget_high_u8(d), vget_high_u8(d)));
        }
        for (; x < cols; ++x) {
            const int d = int(ra[x]) - int(rb[x]);
            tail += uint64_t(d * d);
        }
    }
    return tail + uint64_t(vgetq_lane_u32(acc, 0)) + uint64_t(vgetq_lane_u32(acc, 1)) +
           uint64_t(vgetq_lane_u32(acc, 2)) + uint64_t(vgetq_lane_u32(acc, 3));
#endif
}

// Nine sums of squared differences around a vector. On AVX2 in one pass
// over the candidate's rows: each row is widened to 16 bits once per column
// shift and squared against the (once widened) reference rows it meets at
// dy = -1, 0, +1, so that the nine sums share their loads and unpacking; the
// columns past the last 32-column step are finished sample by sample. Every
// lane grows by at most 4 * 255^2 a step, 128 steps at most: below 2^32.
// Elsewhere the nine calls of ssd_block.
void ssd_nine_neon(const uint8_t *a, int as_, const uint8_t *b, int bs, int rows, int cols, uint64_t out[3][3]) {
#if !MFNR_NEON_NATIVE && defined(__AVX2__)
    const int wide = cols & ~31;
    if (wide > 0 && rows > 0) {
        // The reference rows widened, in the unpack's lane order (the
        // candidate's rows take the same order).
        alignas(32) int16_t a16[64 * 64];
        const __m256i zero = _mm256_setzero_si256();
        for (int i = 0; i < rows; ++i)
            for (int x = 0; x < wide; x += 32) {
                const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + std::ptrdiff_t(i) * as_ + x));
                _mm256_store_si256(reinterpret_cast<__m256i *>(a16 + i * 64 + x), _mm256_unpacklo_epi8(va, zero));
                _mm256_store_si256(reinterpret_cast<__m256i *>(a16 + i * 64 + x + 16), _mm256_unpackhi_epi8(va, zero));
            }
        __m256i acc[3][3];
        for (auto &row : acc)
            for (auto &v : row) v = zero;
        auto step = [](__m256i s, const int16_t *ar, __m256i lo, __m256i hi) {
            const __m256i dlo = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i *>(ar)), lo);
            const __m256i dhi = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i *>(ar + 16)), hi);
            return _mm256_add_epi32(s, _mm256_add_epi32(_mm256_madd_epi16(dlo, dlo), _mm256_madd_epi16(dhi, dhi)));
        };
        // Candidate row j meets reference row j + 1 at dy = -1, j at 0, j - 1 at +1.
        for (int j = -1; j <= rows; ++j) {
            const bool up = j + 1 < rows, mid = j >= 0 && j < rows, down = j >= 1;
            for (int x = 0; x < wide; x += 32) {
                const uint8_t *rb = b + std::ptrdiff_t(j) * bs + x;
                for (int dx = 0; dx < 3; ++dx) {
                    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rb + dx - 1));
                    const __m256i lo = _mm256_unpacklo_epi8(vb, zero), hi = _mm256_unpackhi_epi8(vb, zero);
                    if (up) acc[0][dx] = step(acc[0][dx], a16 + (j + 1) * 64 + x, lo, hi);
                    if (mid) acc[1][dx] = step(acc[1][dx], a16 + j * 64 + x, lo, hi);
                    if (down) acc[2][dx] = step(acc[2][dx], a16 + (j - 1) * 64 + x, lo, hi);
                }
            }
        }
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) {
                uint64_t tail = 0;
                for (int i = 0; i < rows && wide < cols; ++i) {
                    const uint8_t *ra = a + std::ptrdiff_t(i) * as_;
                    const uint8_t *rb = b + std::ptrdiff_t(i + dy - 1) * bs + (dx - 1);
                    for (int x = wide; x < cols; ++x) {
                        const int d = int(ra[x]) - int(rb[x]);
                        tail += uint64_t(d * d);
                    }
                }
                out[dy][dx] = tail + ssd_x86_total(ssd_x86_fold(acc[dy][dx]));
            }
        return;
    }
#endif
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            out[dy + 1][dx + 1] = ssd_block_neon(a, as_, b + (std::ptrdiff_t(dy) * bs + dx), bs, rows, cols);
}

}  // namespace

void align_dsp_init_neon(align_dsp *dsp) {
    dsp->box_row = box_row_neon;
    dsp->filter_row = filter_row_neon;
    dsp->search_full = search_full_neon;
    dsp->search_even = search_even_neon;
    dsp->ssd_block = ssd_block_neon;
    dsp->ssd_nine = ssd_nine_neon;
}
