// Every allocation of the library goes through these, so that tests can make
// the n-th allocation fail and check that each failure path is clean.
#pragma once

#include <cstddef>

void *mfnr_malloc(size_t size);
void *mfnr_calloc(size_t count, size_t size);
void mfnr_free(void *ptr);

// Test hook: the n-th allocation from now (1-based) and every later one fail
// until the hook is cleared; 0 clears it. Counts are process-wide.
void alloc_fail_from(long n);
// Allocations made since the last alloc_fail_from call.
long alloc_count();

// Test hook: every block mfnr_malloc hands out from now is filled with byte
// (0 .. 255) before it returns, so that a test can show no result depends on
// what an uncleared block held; -1 stops it. mfnr_calloc's blocks stay zero.
void alloc_fill_with(int byte);

// Bytes the library holds now, and the most it held since the last reset
// (process-wide, as the allocator reports block sizes).
long long alloc_live_bytes();
long long alloc_peak_bytes();
void alloc_peak_reset();
