#include "platform/alloc.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> g_fail_from{0};
std::atomic<long> g_count{0};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

bool should_fail() {
    long n = ++g_count;
    long f = g_fail_from.load(std::memory_order_relaxed);
    return f > 0 && n >= f;
}

void *account(void *p) {
    if (p) {
        long long live = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                         static_cast<long long>(malloc_usable_size(p));
        long long peak = g_peak.load(std::memory_order_relaxed);
        while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}
}  // namespace

void *mfnr_malloc(size_t size) { return should_fail() ? nullptr : account(std::malloc(size)); }

void *mfnr_calloc(size_t count, size_t size) { return should_fail() ? nullptr : account(std::calloc(count, size)); }

void mfnr_free(void *ptr) {
    if (!ptr) return;
    g_live.fetch_sub(static_cast<long long>(malloc_usable_size(ptr)));
    std::free(ptr);
}

void alloc_fail_from(long n) {
    g_count = 0;
    g_fail_from = n;
}

long alloc_count() { return g_count.load(); }

long long alloc_live_bytes() { return g_live.load(); }

long long alloc_peak_bytes() { return g_peak.load(); }

void alloc_peak_reset() { g_peak = g_live.load(); }
