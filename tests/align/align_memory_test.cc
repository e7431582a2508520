// Where the alignment keeps its planes: in the session's merge buffer when
// they fit (only the result area is allocated), in an allocated block
// otherwise. Both places must give the same tables and level-1 images,
// whatever the merge buffer held before.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "align/align.h"
#include "align/align_memory.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "tests/align/align_fixture.h"

using aligntest::session;
using aligntest::shifted_luma;

namespace {

struct run_output {
    std::vector<std::vector<int16_t>> tables;
    std::vector<std::vector<uint8_t>> level1;
    long long extra_peak = 0;  // bytes allocated beyond those live before
    bool planes_in_session = false;
};

struct memory_case {
    const char *name;
    int w, h, frames, threads, mode;
    bool outside_match;
    int dy, dx;  // shift of frame k: k * (dy, dx)
};

run_output run_alignment(const memory_case &c, bool session_planes) {
    session s(c.w, c.h, c.frames, c.threads, c.mode, c.outside_match);
    for (int k = 0; k < c.frames; ++k) s.set_frame(k, shifted_luma(c.w, c.h, k * c.dy, k * c.dx, 3));
    // Whatever an earlier burst left in the buffer must not matter.
    std::memset(s.h->merge_buf, 0xA5, size_t(s.h->merge_buf_size));
    align_test_session_planes(session_planes);
    const long long before = alloc_live_bytes();
    alloc_peak_reset();
    log_capture_start();
    const int rc = align_selected_frames(s.h);
    const auto lines = log_capture_stop();
    align_test_session_planes(true);
    run_output out;
    EXPECT_EQ(rc, 0) << c.name;
    out.extra_peak = alloc_peak_bytes() - before;
    out.planes_in_session = log_captured(lines, "MFNR_MEM: align planes ", true);
    for (int k = 1; k < c.frames; ++k) out.tables.push_back(s.tables(k));
    for (int k = 0; k < c.frames; ++k) out.level1.push_back(s.level1(k));
    EXPECT_EQ(alloc_live_bytes(), before) << c.name << ": the alignment's memory is released";
    return out;
}

}  // namespace

TEST(AlignMemory, PlanesInTheSessionBufferGiveTheSameResults) {
    const memory_case cases[] = {
        {"320 x 256, no extension", 320, 256, 3, 4, 0, false, 5, -7},
        {"200 x 166, extended rows and columns", 200, 166, 3, 1, 0, false, -9, 4},
        {"200 x 166, outside matching, shift past the reach", 200, 166, 3, 4, 0, true, 23, -22},
        {"130 x 98, mode 1, outside matching", 130, 98, 4, 2, 1, true, -3, 6},
        {"96 x 64, mode 2", 96, 64, 2, 1, 2, false, 2, 2},
        {"64 x 64, 2 x 2 tiles, outside matching at the reach", 64, 64, 3, 4, 0, true, 21, -21},
    };
    for (const memory_case &c : cases) {
        const run_output own = run_alignment(c, false);
        const run_output lent = run_alignment(c, true);
        EXPECT_FALSE(own.planes_in_session) << c.name;
        EXPECT_TRUE(lent.planes_in_session) << c.name;
        EXPECT_EQ(lent.tables, own.tables) << c.name;
        EXPECT_EQ(lent.level1, own.level1) << c.name;
        // Tiles of the result area: 16 bytes each.
        const int tiles = ((c.w + 31) / 32) * ((c.h + 31) / 32);
        const long long result = 16LL * tiles;
        // Besides it, the matching allocates under a kilobyte of its own.
        EXPECT_LE(lent.extra_peak, result + 1024) << c.name << ": only the result area is allocated";
        EXPECT_GE(own.extra_peak - lent.extra_peak, 2LL * c.w * c.h) << c.name << ": both level-0 planes in the block";
    }
}
