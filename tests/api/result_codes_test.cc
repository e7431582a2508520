// The result-code table of include/mfnr.h, stage by stage: every allocation
// of a burst's last call fails in turn, and the code returned must be the one
// the table gives for the stage that reported the failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/mfnr.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

using testsupport::feed_frame;
using testsupport::make_frame;
using testsupport::make_init_param;
using testsupport::temp_dir;
using testsupport::write_mode_tuning;

namespace {

// One row ties a stage to the log line that gives its failure away and to the code the host then
// sees.
struct stage_failure {
    const char *stage;
    const char *line;  // the stage's failure line (a prefix)
    int code;          // what mfnr_function_5_new returns
};

// Rows are tried from the top and the first line found decides, so their order matters when a call
// logs more than one. A failure in the last row is logged but the call still returns MFNR_OK.
const stage_failure kBurstFailures[] = {
    {"reduced images", "MFNR_MEM: malloc ", MFNR_ERR_TOO_FEW_FRAMES},
    {"alignment", "MFNR_MEM: align memroy alloc failed", MFNR_ERR_ALIGN_MEMORY},
    {"merge", "hdr_merge_big Error!", MFNR_ERR_MERGE_RESOURCES},
    {"post-processing (not reported)", "post_process fail, error: ", MFNR_OK},
};

}  // namespace

// A clean burst first tells how many allocations its last call makes. The burst is then repeated
// once per allocation with the failure starting one step later, so that it moves through the
// stages; the captured log tells which stage was hit.
TEST(ResultCodes, EveryBurstStageFailureGivesItsDocumentedCode) {
    for (int mode : {0, 1}) {
        temp_dir dir;
        mfnr_init_param p = make_init_param(128, 96, 3, 128, 2, write_mode_tuning(dir, "t.xml", mode));
        void *handle = nullptr;
        ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
        std::vector<std::vector<uint8_t>> frames(3);
        // A completed burst writes its result into frames[0], so the pictures are made anew before
        // each run to give every run the same input.
        auto refill = [&] {
            for (int k = 0; k < 3; ++k) frames[k] = make_frame(128, 96, 1, k, -k, 3.0f);
        };
        // Allocations of one clean last call.
        refill();
        ASSERT_EQ(feed_frame(handle, frames[0].data()), 0);
        ASSERT_EQ(feed_frame(handle, frames[1].data()), 0);
        // Besides turning failures off, this starts the count anew, so that alloc_count covers the
        // last call alone.
        alloc_fail_from(0);
        ASSERT_EQ(feed_frame(handle, frames[2].data()), 0);
        const long allocations = alloc_count();
        ASSERT_GT(allocations, 4);

        std::vector<int> seen(sizeof kBurstFailures / sizeof kBurstFailures[0], 0);
        // Failing begins at allocation n and lasts to the end of the call: with n = 1 nothing
        // succeeds, and with n = allocations only the final one fails.
        for (long n = 1; n <= allocations; ++n) {
            refill();
            const auto first_before = frames[0];
            ASSERT_EQ(feed_frame(handle, frames[0].data()), 0);
            ASSERT_EQ(feed_frame(handle, frames[1].data()), 0);
            log_capture_start();
            // Set after the first two feeds, which must be accepted for the third to run the
            // burst.
            alloc_fail_from(n);
            const int rc = feed_frame(handle, frames[2].data());
            alloc_fail_from(0);
            auto lines = log_capture_stop();
            // If no listed line is found, the call must have returned MFNR_OK, so an error code
            // without its log line fails the test.
            int expected = MFNR_OK;
            const char *stage = "none";
            for (size_t s = 0; s < seen.size(); ++s) {
                if (!log_captured(lines, kBurstFailures[s].line, true)) continue;
                ++seen[s];
                expected = kBurstFailures[s].code;
                stage = kBurstFailures[s].stage;
                break;
            }
            EXPECT_EQ(rc, expected) << "mode " << mode << ", allocation " << n << ", stage " << stage;
            // After an error the host's first frame must be as it was fed. On MFNR_OK it may hold
            // the result, so it is not compared.
            if (rc != MFNR_OK) {
                EXPECT_EQ(frames[0], first_before) << "mode " << mode << ", allocation " << n;
            }
        }
        // Without this check a stage that is never reached would go unnoticed, since the loop
        // above judges only the failures it meets.
        for (size_t s = 0; s < seen.size(); ++s)
            EXPECT_GT(seen[s], 0) << "mode " << mode << ": no failure of " << kBurstFailures[s].stage;
        mfnr_deinit_5(&handle);
    }
}

TEST(ResultCodes, BestFrameQueryCodes) {
    std::vector<uint8_t> luma(128 * 96, 9);
    struct query_case {
        const char *name;
        int frame_num;
        bool null_frame, null_result, no_memory;
        int code;
    };
    const query_case cases[] = {
        {"served", 2, false, false, false, MFNR_OK},
        {"no frames", 0, false, false, false, MFNR_ERR_NULL},
        {"eleven frames", 11, false, false, false, MFNR_ERR_NULL},
        {"null frame", 2, true, false, false, MFNR_ERR_NULL},
        {"null result", 2, false, true, false, MFNR_ERR_NULL},
        {"no memory", 2, false, false, true, MFNR_ERR_CHOSEN_MEMORY},
    };
    for (const query_case &c : cases) {
        mfnr_chosen_param q;
        std::memset(&q, 0, sizeof q);
        q.frame_num = uint16_t(c.frame_num);
        // All slots share one picture, which will do because the codes are under test and not
        // which frame is chosen.
        for (int i = 0; i < MFNR_CHOSEN_MAX_FRAMES; ++i) q.frames[i] = luma.data();
        if (c.null_frame) q.frames[1] = nullptr;
        q.width = 128;
        q.height = 96;
        q.roi_w = 128;
        q.roi_h = 96;
        // 77 is beyond any index these queries could give, so finding it again shows that a
        // refused query wrote no result.
        uint32_t chosen = 77;
        if (c.no_memory) alloc_fail_from(1);
        const int rc = mfnr_framechosen_5(&q, c.null_result ? nullptr : &chosen);
        alloc_fail_from(0);
        EXPECT_EQ(rc, c.code) << c.name;
        // On success chosen is left unjudged; on failure it must still hold its starting value.
        if (rc != MFNR_OK) {
            EXPECT_EQ(chosen, 77u) << c.name;
        }
    }
}
