#include "platform/alloc.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> g_fail_from{0};
std::atomic<long> g_count{0};

bool should_fail() {
    long n = ++g_count;
    long f = g_fail_from.load(std::memory_order_relaxed);
    return f > 0 && n >= f;
}
}  // namespace

void *mfnr_malloc(size_t size) { return should_fail() ? nullptr : std::malloc(size); }

void *mfnr_calloc(size_t count, size_t size) { return should_fail() ? nullptr : std::calloc(count, size); }

void mfnr_free(void *ptr) { std::free(ptr); }

void alloc_fail_from(long n) {
    g_count = 0;
    g_fail_from = n;
}

long alloc_count() { return g_count.load(); }
