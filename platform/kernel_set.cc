/*
 * Decides which set of kernels the library runs. A forced set wins; otherwise the choice is made
 * once, from the MFNR_KERNELS environment variable or, without it, the best set this build and CPU
 * support. Both routes go through kernel_set_supported, so a set the CPU cannot run is not
 * selected.
 */
#include "platform/kernel_set.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace {

bool cpu_runs(kernel_set set) {
    switch (set) {
    case KERNEL_SET_C:
    case KERNEL_SET_BASELINE:
        return true;
    case KERNEL_SET_AVX2:
#if MFNR_KERNELS_AVX2
        // Also true only when the OS saves the YMM state (the runtime checks
        // XCR0). The explicit init makes the answer safe even from a
        // constructor that runs before the runtime's own.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

kernel_set best_supported() { return kernel_set_supported(KERNEL_SET_AVX2) ? KERNEL_SET_AVX2 : KERNEL_SET_BASELINE; }

kernel_set chosen_once() {
    const char *want = std::getenv("MFNR_KERNELS");
    const kernel_set best = best_supported();
    if (!want || !*want) return best;
    for (int s = 0; s < KERNEL_SET_COUNT; ++s) {
        const kernel_set set = kernel_set(s);
        // "baseline" is accepted in every build, also where that set goes by the name "neon".
        const bool named = std::strcmp(want, kernel_set_name(set)) == 0 ||
                           (set == KERNEL_SET_BASELINE && std::strcmp(want, "baseline") == 0);
        if (named) {
            if (kernel_set_supported(set)) return set;
            // The name is known but cannot run here, so it ends in the same log line and fallback
            // as an unknown name.
            break;
        }
    }
    LOGE("MFNR_KERNELS=%s is not a kernel set this build and CPU can run; using %s\n", want, kernel_set_name(best));
    return best;
}

// -1: no forced set.
std::atomic<int> g_forced{-1};

}  // namespace

// The range test comes first, so a value cast from an arbitrary integer is refused before the CPU
// is asked.
bool kernel_set_supported(kernel_set set) { return int(set) >= 0 && int(set) < int(KERNEL_SET_COUNT) && cpu_runs(set); }

kernel_set kernel_set_active() {
    const int forced = g_forced.load(std::memory_order_relaxed);
    if (forced >= 0) return kernel_set(forced);
    // Initialised on the first call that finds no forced set; later changes to the environment
    // have no effect.
    static const kernel_set chosen = chosen_once();
    return chosen;
}

const char *kernel_set_name(kernel_set set) {
    switch (set) {
    case KERNEL_SET_C:
        return "c";
    case KERNEL_SET_BASELINE:
#if defined(__aarch64__) || defined(__ARM_NEON)
        return "neon";
#else
        return "baseline";
#endif
    case KERNEL_SET_AVX2:
        return "avx2";
    }
    return "?";
}

bool kernel_set_force(kernel_set set) {
    if (!kernel_set_supported(set)) return false;
    g_forced.store(set, std::memory_order_relaxed);
    return true;
}

// The next kernel_set_active call returns to the choice made once, without reading the environment
// again if that was already done.
void kernel_set_force_clear() { g_forced.store(-1, std::memory_order_relaxed); }
