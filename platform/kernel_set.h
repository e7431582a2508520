// Which form of the pixel kernels the stages run. The C forms state the rules;
// the SIMD forms are the NEON code, native on Arm and reached through SIMDe on
// x86-64, where it is built twice: for the x86-64 baseline (SSE2) and for AVX2.
// The set is chosen once from the CPU's features, in the manner of a codec's
// DSP initialisation; every set gives the same bytes.
//
// MFNR_KERNELS=c|baseline|avx2 (read once, at the first kernel lookup) or the
// test hook forces a set; a set this build or CPU lacks is refused (the
// automatic choice stays, with an error line).
#pragma once

enum kernel_set : int { KERNEL_SET_C = 0, KERNEL_SET_BASELINE = 1, KERNEL_SET_AVX2 = 2 };
enum : int { KERNEL_SET_COUNT = 3 };

// True when this build holds the set and the CPU can run it.
bool kernel_set_supported(kernel_set set);
// The set the stages' *_dsp_get() tables come from.
kernel_set kernel_set_active();
// "c", "baseline" ("neon" on Arm) or "avx2".
const char *kernel_set_name(kernel_set set);

// Test hook: forces a supported set (false, and no change, otherwise) until
// cleared. Not while a burst runs.
bool kernel_set_force(kernel_set set);
void kernel_set_force_clear();

// A stage's kernel table for every set: the C forms, then the SIMD forms of the
// set over them. The AVX2 entry falls back to the baseline SIMD forms where the
// build has no AVX2 copy (never selected then: kernel_set_supported is false).
template <typename DSP>
struct kernel_tables {
    DSP table[KERNEL_SET_COUNT];
    kernel_tables(void (*init_c)(DSP *), void (*init_simd)(DSP *), void (*init_simd_avx2)(DSP *)) {
        init_c(&table[KERNEL_SET_C]);
        table[KERNEL_SET_BASELINE] = table[KERNEL_SET_C];
        init_simd(&table[KERNEL_SET_BASELINE]);
        table[KERNEL_SET_AVX2] = table[KERNEL_SET_C];
        (init_simd_avx2 ? init_simd_avx2 : init_simd)(&table[KERNEL_SET_AVX2]);
    }
    const DSP *of(kernel_set set) const { return &table[set]; }
};

// The AVX2 copy of a SIMD init function (built from the same *_kernels_neon.cc
// with the name suffixed), or none where the build has no such copy.
#if MFNR_KERNELS_AVX2
#define MFNR_AVX2_COPY(init) init##_avx2
#else
#define MFNR_AVX2_COPY(init) nullptr
#endif
