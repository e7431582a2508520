// The reductions' 16-output steps for the AVX2 copy of the alignment's SIMD
// kernel file: the NEON steps' arithmetic (align_kernels_neon.cc) in 256-bit
// registers, 16 lanes where the emulated NEON forms reach 8. Static: that
// file is built twice.
#pragma once

#include <immintrin.h>

#include <cstdint>

#if defined(__AVX2__)
// Box mean outputs x .. x + 15 from source columns 2x .. 2x + 31 of both
// rows: byte pairs summed into 16-bit lanes (multiplied by 1 and added).
static inline void box_x86_step16(const uint8_t *r0, const uint8_t *r1, uint8_t *dst, int x) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i a = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(r0 + 2 * x)), ones);
    const __m256i b = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(r1 + 2 * x)), ones);
    const __m256i s = _mm256_srli_epi16(_mm256_add_epi16(a, b), 2);
    const __m128i out = _mm_packus_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), out);
}

// Source row around 16 even columns c = 2x, 2x + 2, ...: even columns, odd
// ones after them, odd ones before them, even ones after them (16-bit lanes;
// the low byte of a lane is the column its load starts at).
struct filter_x86_row {
    __m256i even, odd, odd_before, even_after;
};

static inline __m256i filter_x86_load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

static inline filter_x86_row filter_x86_split(const uint8_t *p) {
    const __m256i low_byte = _mm256_set1_epi16(0x00FF);
    const __m256i at = filter_x86_load(p);
    return {_mm256_and_si256(at, low_byte), _mm256_srli_epi16(at, 8),
            _mm256_and_si256(filter_x86_load(p - 1), low_byte), _mm256_srli_epi16(filter_x86_load(p + 1), 8)};
}

// (4 * (cross + 4) + 3 * diag) >> 5: one smoothed pixel per lane.
static inline __m256i filter_x86_smooth(__m256i cross_plus_4, __m256i diag) {
    const __m256i three_diag = _mm256_add_epi16(_mm256_slli_epi16(diag, 1), diag);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(cross_plus_4, 2), three_diag), 5);
}

// Smoothed pixels of row r between rows a and b at the even columns plus
// those at the odd ones.
static inline __m256i filter_x86_pair_sum(const filter_x86_row &a, const filter_x86_row &r, const filter_x86_row &b) {
    const __m256i outer_even = _mm256_add_epi16(a.even, b.even), outer_odd = _mm256_add_epi16(a.odd, b.odd);
    const __m256i outer_odd_before = _mm256_add_epi16(a.odd_before, b.odd_before);
    const __m256i outer_even_after = _mm256_add_epi16(a.even_after, b.even_after);
    const __m256i middle = _mm256_add_epi16(_mm256_add_epi16(r.even, r.odd), _mm256_set1_epi16(4));
    const __m256i at_even = filter_x86_smooth(_mm256_add_epi16(_mm256_add_epi16(outer_even, r.odd_before), middle),
                                              _mm256_add_epi16(outer_odd_before, outer_odd));
    const __m256i at_odd = filter_x86_smooth(_mm256_add_epi16(_mm256_add_epi16(outer_odd, r.even_after), middle),
                                             _mm256_add_epi16(outer_even, outer_even_after));
    return _mm256_add_epi16(at_even, at_odd);
}

// Outputs x .. x + 15 from source columns 2x - 1 .. 2x + 32 of the four rows.
static inline void filter_x86_step16(const uint8_t *rm, const uint8_t *r0, const uint8_t *r1, const uint8_t *r2,
                                     uint8_t *dst, int x) {
    const int c = 2 * x;
    const filter_x86_row above = filter_x86_split(rm + c), upper = filter_x86_split(r0 + c),
                         lower = filter_x86_split(r1 + c), below = filter_x86_split(r2 + c);
    const __m256i s = _mm256_srli_epi16(
        _mm256_add_epi16(filter_x86_pair_sum(above, upper, lower), filter_x86_pair_sum(upper, lower, below)), 2);
    // Every lane is at most 255: the pack keeps the values, in lane order.
    const __m128i out = _mm_packus_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), out);
}
#endif
