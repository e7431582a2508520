// Sums of squared differences on x86: pmaddwd squares eight 16-bit
// differences and adds them in pairs into 32-bit lanes in one instruction,
// where the emulated NEON steps (vmull_u8, vpadalq_u16) take many more. Only
// the alignment's SIMD kernel file includes this, and only on x86. Static:
// that file is built twice.
#pragma once

#include <immintrin.h>

#include <cstdint>

// 16 byte pairs into the four 32-bit lanes of acc (each lane grows by at most
// 4 * 255^2 a step: a 64 x 64 block stays below 2^27 a lane).
static inline __m128i ssd_x86_add16(__m128i acc, const uint8_t *a, const uint8_t *b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    return _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
}

#if defined(__AVX2__)
// 32 byte pairs into the eight 32-bit lanes of acc (each lane grows by at most
// 4 * 255^2 a step).
static inline __m256i ssd_x86_add32(__m256i acc, const uint8_t *a, const uint8_t *b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
    const __m256i lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero));
    const __m256i hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero));
    return _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
}

static inline __m128i ssd_x86_fold(__m256i acc) {
    return _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
}
#endif

static inline uint64_t ssd_x86_total(__m128i acc) {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
    return uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}
