// The patch step as part of post-processing: where its noise levels lie in
// the memory plan (a lent plane in merge_mode 0, a region of the block
// otherwise), that a whole call keeps its bytes for every pool size, that the
// key changes nothing unless the residual denoise runs, and its debug line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post/post_memory.h"
#include "post/residual_stage.h"
#include "tests/common/burst_session.h"
#include "tests/common/open_log.h"
#include "tests/post/post_fixture.h"

namespace {

posttest::pp_tuning tuning(int mode, float ghost) {
    posttest::pp_tuning t;
    t.mode = mode;
    t.ghost = ghost;
    return t;
}

// Turns the residual denoise on with fixed settings and leaves only the patch strength to the
// caller; a patch of 0 keeps the denoise running without the patch step.
void residual_on(mfnr_handle *h, float patch) {
    h->residual_sigma = 4.0f;
    h->residual_static = 0.5f;
    h->residual_motion = 8.0f;
    h->residual_reject = 1.5f;
    h->residual_shot = 0.8f;
    h->residual_patch = patch;
}

// The denoise is on in both passes, so any difference in the plan comes from the patch step alone.
TEST(ResidualPatchStage, LevelsInThePlan) {
    const int W = 640, H = 480;
    struct plan_case {
        const char *name;
        int mode, frames;
        float ghost;
    };
    const plan_case cases[] = {
        {"mode 0, 2 frames", 0, 2, 0.0f}, {"mode 0, 6 frames", 0, 6, 0.0f}, {"mode 0, 4 frames, ghost", 0, 4, 1.0f},
        {"mode 1, 2 frames", 1, 2, 0.0f}, {"mode 1, 3 frames", 1, 3, 0.0f}, {"mode 1, 4 frames, ghost", 1, 4, 1.0f},
    };
    for (const plan_case &c : cases) {
        // Filled by the pass with the patch off and read by the one with it on, so false has to
        // come first in the loop below.
        long long off_bytes = 0, off_rows = 0;
        for (bool on : {false, true}) {
            posttest::pp_session s(W, H, c.frames, tuning(c.mode, c.ghost), 2);
            residual_on(s.h, on ? 1.5f : 0.0f);
            EXPECT_EQ(residual_patch_on(s.h), on) << c.name;
            pp_work w;
            ASSERT_EQ(ppInit(s.h, &w), 0) << c.name;
            if (!on) {
                off_bytes = w.block_size;
                off_rows = residual_stage_row_bytes(s.h);
                EXPECT_EQ(w.residual_levels, nullptr) << c.name;
            } else if (c.mode == 0) {
                // work_b is free until the luma chain: the block does not grow.
                EXPECT_EQ(w.block_size, off_bytes) << c.name;
                EXPECT_EQ(w.residual_levels, w.work_b) << c.name;
            } else {
                // The patch step may change the size of the row storage too, so that growth is
                // taken out before the levels plane is accounted for.
                const long long rows_growth = residual_stage_row_bytes(s.h) - off_rows;
                // The plane takes one byte per pixel, rounded up to a multiple of 64. 640 * 480 =
                // 307200 is already one and stays as it is; 26000 would become 26048.
                EXPECT_EQ(w.block_size, off_bytes + rows_growth + ((W * H + 63) & ~63LL)) << c.name;
                ASSERT_NE(w.residual_levels, nullptr) << c.name;
                EXPECT_GE(w.residual_levels, w.block) << c.name;
                // Compares the end of the plane, one past its last byte, so equality is allowed
                // when it is the last region in the block.
                EXPECT_LE(w.residual_levels + W * H, w.block + w.block_size) << c.name;
            }
            mfnr_free(w.block);
        }
    }
}

// sigma is set after residual_on because that helper writes its own value; a sigma of 0 here
// switches the denoise off while the patch key stays set. The status check is an EXPECT since a
// gtest ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> whole_call(int mode, int threads, float sigma, float patch) {
    posttest::pp_session s(200, 130, 3, tuning(mode, 0.5f), threads);
    residual_on(s.h, patch);
    s.h->residual_sigma = sigma;
    EXPECT_EQ(post_process(s.h), 0);
    return s.result();
}

TEST(ResidualPatchStage, WholeCallSameForEveryPoolSizeAndOnlyWithTheFilter) {
    for (int mode : {0, 1}) {
        const std::vector<uint8_t> off = whole_call(mode, 4, 4.0f, 0.0f);
        const std::vector<uint8_t> first = whole_call(mode, 1, 4.0f, 1.5f);
        // Without this, the comparisons between pool sizes would also pass if the patch step never
        // ran.
        EXPECT_NE(first, off) << "mode " << mode;
        for (int threads : {2, 4}) EXPECT_EQ(whole_call(mode, threads, 4.0f, 1.5f), first) << "mode " << mode;
        // Without the residual denoise the key has nothing to act on.
        EXPECT_EQ(whole_call(mode, 4, 0.0f, 1.5f), whole_call(mode, 4, 0.0f, 0.0f)) << "mode " << mode;
    }
}

TEST(ResidualPatchStage, OnIsLogged) {
    testsupport::temp_dir dir;
    struct tcase {
        const char *sigma, *patch;
        bool on_line;
    };
    // The last case sets the patch key but no sigma, and the line must then be absent. Cases that
    // expect the line need a patch of 1.5, as the searched text holds that number.
    const tcase cases[] = {{"3", "0", false}, {"3", "1.5", true}, {"0", "1.5", false}};
    int file = 0;
    for (const tcase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sigma << " / " << c.patch);
        const std::string path = testsupport::write_one_level_tuning(
            dir, "k" + std::to_string(file++) + ".xml",
            {{"residual_denoise_sigma", c.sigma}, {"residual_denoise_patch", c.patch}});
        testsupport::session s;
        const std::vector<log_record> lines = testsupport::open_logged(s, path);
        // Stops here on a failed open, which could otherwise pass for a correct missing line in
        // the cases that expect none.
        ASSERT_TRUE(s.handle);
        EXPECT_EQ(testsupport::has_debug_line(lines, "residual denoise: (residual_denoise_patch: 1.500000)\n"),
                  c.on_line);
    }
}

}  // namespace
