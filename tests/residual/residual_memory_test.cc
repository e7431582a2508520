// Where the residual denoise's row storage lies in post-processing's memory
// plan: inside scratch in merge_mode 0 (the block does not grow), a region of
// its own in the block otherwise; none when the step is off. With the step on,
// a whole post_process call stays inside its buffers and same for any pool.
#include <gtest/gtest.h>

#include "post/post_memory.h"
#include "post/residual_denoise.h"
#include "tests/post/post_fixture.h"

namespace {

posttest::pp_tuning tuning(int mode, float ghost) {
    posttest::pp_tuning t;
    t.mode = mode;
    t.ghost = ghost;
    return t;
}

TEST(ResidualMemory, RowStorageInThePlan) {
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
        long long off_bytes = 0;
        for (bool on : {false, true}) {
            posttest::pp_session s(W, H, c.frames, tuning(c.mode, c.ghost), 2);
            s.h->residual_sigma = on ? 3.0f : 0.0f;
            pp_work w;
            ASSERT_EQ(ppInit(s.h, &w), 0) << c.name;
            if (!on) {
                off_bytes = w.block_size;
                EXPECT_EQ(w.residual_rows, nullptr) << c.name;
            } else if (c.mode == 0) {
                EXPECT_EQ(w.block_size, off_bytes) << c.name;
                EXPECT_EQ(w.residual_rows, w.scratch) << c.name;
            } else {
                EXPECT_EQ(w.block_size, off_bytes + residual_scratch_bytes(W)) << c.name;
                EXPECT_EQ(w.residual_rows, w.block + off_bytes) << c.name;
            }
            mfnr_free(w.block);
        }
    }
}

TEST(ResidualMemory, WholeCallSameForEveryPoolSizeInBothModes) {
    for (int mode : {0, 1}) {
        std::vector<uint8_t> first;
        for (int threads : {1, 2, 4}) {
            posttest::pp_session s(200, 130, 3, tuning(mode, 0.5f), threads);
            s.h->residual_sigma = 4.0f;
            s.h->residual_static = 0.5f;
            s.h->residual_motion = 8.0f;
            s.h->residual_reject = 1.5f;
            s.h->residual_shot = 0.8f;
            ASSERT_EQ(post_process(s.h), 0);
            const std::vector<uint8_t> out(s.h->result_img, s.h->result_img + 200 * 130 * 3 / 2);
            if (first.empty()) first = out;
            EXPECT_EQ(out, first) << "mode " << mode << ", " << threads << " threads";
        }
    }
}

}  // namespace
