// The library's allocator: small and large blocks alike count in the live and
// peak figures, obey the failure hook, and come back cleared from calloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/alloc.h"

namespace {

struct block_case {
    size_t count, size;
    bool cleared;
};

}  // namespace

TEST(Alloc, BlocksOfEverySizeAreCountedUsableAndReturned) {
    const block_case cases[] = {
        {1, 24, true},
        {1000, 8, false},
        {1, size_t(3) << 20, true},
        {1, (size_t(32) << 20) - 16, true},
        {1, size_t(32) << 20, true},
        {3, (size_t(12) << 20) + 7, true},
        {1, size_t(48) << 20, false},
    };
    for (const block_case &c : cases) {
        const size_t bytes = c.count * c.size;
        const long long live = alloc_live_bytes();
        alloc_peak_reset();
        auto *p = static_cast<uint8_t *>(c.cleared ? mfnr_calloc(c.count, c.size) : mfnr_malloc(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_GE(alloc_live_bytes() - live, (long long)bytes) << bytes;
        EXPECT_GE(alloc_peak_bytes(), alloc_live_bytes());
        if (c.cleared) {
            size_t nonzero = 0;
            for (size_t i = 0; i < bytes; i += 61) nonzero += p[i] != 0;
            EXPECT_EQ(nonzero, 0u) << bytes;
            EXPECT_EQ(p[bytes - 1], 0) << bytes;
        }
        std::memset(p, 0xA5, bytes);
        EXPECT_EQ(p[bytes / 2], 0xA5);
        mfnr_free(p);
        EXPECT_EQ(alloc_live_bytes(), live) << bytes;
    }
}

// A large block freed and asked for again comes back cleared from calloc even
// when the same pages are reused.
TEST(Alloc, LargeBlocksAreClearedAgainAfterReuse) {
    const size_t bytes = size_t(40) << 20;
    for (int round = 0; round < 3; ++round) {
        auto *p = static_cast<uint8_t *>(mfnr_calloc(1, bytes));
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < bytes; i += 40961) ASSERT_EQ(p[i], 0) << "round " << round << " byte " << i;
        std::memset(p, round + 1, bytes);
        mfnr_free(p);
    }
}

TEST(Alloc, FailureHookAppliesToLargeBlocksToo) {
    alloc_fail_from(2);
    void *small = mfnr_malloc(64);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(mfnr_malloc(size_t(40) << 20), nullptr);
    EXPECT_EQ(mfnr_calloc(4, size_t(10) << 20), nullptr);
    EXPECT_EQ(mfnr_malloc(8), nullptr);
    EXPECT_EQ(alloc_count(), 4);
    alloc_fail_from(0);
    mfnr_free(small);
    void *large = mfnr_malloc(size_t(40) << 20);
    EXPECT_NE(large, nullptr);
    mfnr_free(large);
    mfnr_free(nullptr);
}

// An overflowing count * size is refused, not wrapped.
TEST(Alloc, OverflowingCallocIsRefused) { EXPECT_EQ(mfnr_calloc(SIZE_MAX / 2, 4), nullptr); }
