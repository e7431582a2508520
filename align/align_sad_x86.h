// Sums of absolute differences on x86: psadbw adds the absolute differences
// of 8 byte pairs into a 64-bit lane in one instruction, where the emulated
// NEON steps (vabdq_u8, then vpadalq_u8) take five. Only the alignment's SIMD
// kernel file includes this, and only on x86: its baseline copy reaches SSE2,
// its AVX2 copy also the 256-bit forms. Static: that file is built twice.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// The running SAD lives in the 64-bit lanes; the sum of the lanes is the SAD
// (its low 32 bits: what a 32-bit running sum would hold).
static inline __m128i sad_x86_load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

static inline __m128i sad_x86_add16(__m128i acc, const uint8_t *a, const uint8_t *b) {
    return _mm_add_epi64(acc, _mm_sad_epu8(sad_x86_load16(a), sad_x86_load16(b)));
}

static inline __m128i sad_x86_add8(__m128i acc, const uint8_t *a, const uint8_t *b) {
    const __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(a));
    const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b));
    return _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
}

// Bytes 0, 2, ..., 14 of 16 only: the odd bytes of both sides are cleared,
// so they add nothing.
static inline __m128i sad_x86_add16_even(__m128i acc, const uint8_t *a, const uint8_t *b, __m128i even_bytes) {
    const __m128i va = _mm_and_si128(sad_x86_load16(a), even_bytes);
    const __m128i vb = _mm_and_si128(sad_x86_load16(b), even_bytes);
    return _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
}

static inline __m128i sad_x86_even_mask() { return _mm_set1_epi16(0x00FF); }

static inline uint32_t sad_x86_total(__m128i acc) {
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc))));
}

#if defined(__AVX2__)
// 32 bytes a step: one 256-bit psadbw, four 64-bit lanes.
static inline __m256i sad_x86_load32(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

static inline __m256i sad_x86_add32(__m256i acc, const uint8_t *a, const uint8_t *b) {
    return _mm256_add_epi64(acc, _mm256_sad_epu8(sad_x86_load32(a), sad_x86_load32(b)));
}

static inline __m256i sad_x86_add32_even(__m256i acc, const uint8_t *a, const uint8_t *b, __m256i even_bytes) {
    const __m256i va = _mm256_and_si256(sad_x86_load32(a), even_bytes);
    const __m256i vb = _mm256_and_si256(sad_x86_load32(b), even_bytes);
    return _mm256_add_epi64(acc, _mm256_sad_epu8(va, vb));
}

// Rows p and p + stride (16 bytes each) in the low and high halves.
static inline __m256i sad_x86_load_pair(const uint8_t *p, ptrdiff_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(sad_x86_load16(p)), sad_x86_load16(p + stride), 1);
}

static inline __m128i sad_x86_fold(__m256i acc) {
    return _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
}
#endif
