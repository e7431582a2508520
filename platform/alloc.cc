#include "platform/alloc.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::atomic<long> g_fail_from{0};
std::atomic<long> g_count{0};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
std::atomic<int> g_fill{-1};

bool should_fail() {
    long n = ++g_count;
    long f = g_fail_from.load(std::memory_order_relaxed);
    return f > 0 && n >= f;
}

void count_live(long long bytes) {
    const long long live = g_live.fetch_add(bytes) + bytes;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

void *account(void *p) {
    if (p) count_live(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

// Large blocks (camera-sized accumulators and maps) are mapped on their own at
// a huge-page boundary and marked for transparent huge pages, so that the
// first touch of each 2 MiB costs one fault instead of 512, and unmapping them
// at the end of a burst has few pages to shoot down. The mapping is the
// request rounded up to whole pages, as the allocator's own large mappings
// are: no more memory than before. Fresh mappings read as zero, which makes
// calloc of a large block free of a clearing pass. Only blocks from 32 MiB:
// glibc maps those afresh for every request anyway (its own threshold never
// rises above that), while smaller ones it serves again from memory the
// process already holds, which costs no faults at all.
// Under AddressSanitizer every block stays with malloc, which guards its ends.
#if defined(__SANITIZE_ADDRESS__)
#define MFNR_MAP_LARGE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MFNR_MAP_LARGE_BLOCKS 0
#endif
#endif
#ifndef MFNR_MAP_LARGE_BLOCKS
#define MFNR_MAP_LARGE_BLOCKS 1
#endif

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeBlock = MFNR_MAP_LARGE_BLOCKS ? size_t(32) << 20 : SIZE_MAX;
constexpr int kMaxLargeBlocks = 512;

struct large_block {
    void *base;
    size_t bytes;
};

std::mutex g_large_lock;
large_block g_large[kMaxLargeBlocks];
int g_large_count = 0;

size_t page_round(size_t n) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// Whether the kernel gives huge pages to regions that ask for them ("always"
// or "madvise" chosen in the sysfs switch). Where it does not (a kernel
// without them, or with them off, as on many phones), mapping the blocks
// separately gains nothing over malloc, which may also keep them cached.
bool huge_pages_on_request() {
    static const bool on = [] {
        FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (!f) return false;
        char text[128] = {0};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        return std::strstr(text, "[always]") != nullptr || std::strstr(text, "[madvise]") != nullptr;
    }();
    return on;
}

// nullptr when the block is not large or cannot be mapped (the caller then
// asks malloc).
void *map_large(size_t size) {
    if (size < kLargeBlock || size > (SIZE_MAX >> 2) || !huge_pages_on_request()) return nullptr;
    const size_t bytes = page_round(size);
    std::lock_guard<std::mutex> hold(g_large_lock);
    if (g_large_count == kMaxLargeBlocks) return nullptr;
    void *raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > begin) munmap(raw, aligned - begin);
    const uintptr_t tail = aligned + bytes, end = begin + bytes + kHugePage;
    if (end > tail) munmap(reinterpret_cast<void *>(tail), end - tail);
    void *p = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without it the block is still good
#endif
    g_large[g_large_count++] = {p, bytes};
    count_live(static_cast<long long>(bytes));
    return p;
}

// True when ptr was a large block (now unmapped).
bool unmap_large(void *ptr) {
    if (reinterpret_cast<uintptr_t>(ptr) & (kHugePage - 1)) return false;  // large blocks start on a boundary
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> hold(g_large_lock);
        int i = 0;
        while (i < g_large_count && g_large[i].base != ptr) ++i;
        if (i == g_large_count) return false;
        bytes = g_large[i].bytes;
        g_large[i] = g_large[--g_large_count];
    }
    munmap(ptr, bytes);
    g_live.fetch_sub(static_cast<long long>(bytes));
    return true;
}
}  // namespace

void *mfnr_malloc(size_t size) {
    if (should_fail()) return nullptr;
    void *p = map_large(size);
    if (!p) p = account(std::malloc(size));
    const int fill = g_fill.load(std::memory_order_relaxed);
    if (p && fill >= 0) std::memset(p, fill, size);
    return p;
}

void *mfnr_calloc(size_t count, size_t size) {
    if (should_fail()) return nullptr;
    if (size != 0 && count > SIZE_MAX / size) return nullptr;  // count * size would wrap
    if (void *p = map_large(count * size)) return p;
    return account(std::calloc(count, size));
}

void mfnr_free(void *ptr) {
    if (!ptr || unmap_large(ptr)) return;
    g_live.fetch_sub(static_cast<long long>(malloc_usable_size(ptr)));
    std::free(ptr);
}

void alloc_fail_from(long n) {
    g_count = 0;
    g_fail_from = n;
}

long alloc_count() { return g_count.load(); }

void alloc_fill_with(int byte) { g_fill = byte < 0 ? -1 : byte & 0xFF; }

long long alloc_live_bytes() { return g_live.load(); }

long long alloc_peak_bytes() { return g_peak.load(); }

void alloc_peak_reset() { g_peak = g_live.load(); }
