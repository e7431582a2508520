// The merge driver: result placement, failure codes and lines, clean failure
// paths, and results that do not depend on the number of workers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "merge/merge_buffer.h"
#include "merge/merge_ctx.h"
#include "merge/merge_driver.h"
#include "platform/log.h"
#include "tests/merge/merge_fixture.h"

namespace {

size_t frame_bytes(const mergetest::session &s) { return size_t(s.h->width) * s.h->height * 3 / 2; }

std::vector<uint8_t> merged(int W, int H, int n, int session_threads, unsigned merge_fail_mask) {
    mergetest::session s(W, H, n, session_threads);
    pool_test_fail_threads(merge_fail_mask);
    const int rc = merge_big(s.h.get());
    pool_test_fail_threads(0);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(s.frame_at(1), s.h->result_img);
    std::vector<uint8_t> out(s.h->result_img, s.h->result_img + frame_bytes(s));
    // The count maps stay in the merge buffer for the later stages.
    const size_t A = size_t(W + 32) * (H + 32);
    out.insert(out.end(), s.h->merge_buf + A, s.h->merge_buf + 3 * A);
    return out;
}

}  // namespace

TEST(MergeDriver, NullHandle) {
    log_capture_start();
    EXPECT_EQ(1, merge_big(nullptr));
    const auto lines = log_capture_stop();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(MFNR_LOG_INFO, lines[0].priority);
    EXPECT_EQ("hdr_merge input null\n", lines[0].message);
}

TEST(MergeDriver, PoolCannotStart) {
    // Live bytes are compared once the session (and its pool) is gone, so that
    // task records a worker frees late are not counted. A session of two
    // threads: the merge starts a pool of its own.
    const long long live = alloc_live_bytes();
    {
        mergetest::session s(96, 64, 3, 2);
        std::vector<uint8_t> before(s.frame_at(1), s.frame_at(1) + frame_bytes(s));
        log_capture_start();
        pool_test_fail_threads(0xF);
        const int rc = merge_big(s.h.get());
        pool_test_fail_threads(0);
        const auto lines = log_capture_stop();
        EXPECT_EQ(1, rc);
        EXPECT_TRUE(log_captured(lines, "  pool_init failed\n"));
        EXPECT_FALSE(log_captured(lines, "unibuf", true));
        EXPECT_EQ(0, std::memcmp(before.data(), s.frame_at(1), before.size()));
    }
    EXPECT_EQ(live, alloc_live_bytes());
}

// A session pool of the merge's size is the merge's pool: no thread is
// started for the merge (it succeeds where none could start), the session's
// pool is left as it was and runs the next burst; a smaller session pool
// leaves the merge a pool of its own, started and released within the burst.
TEST(MergeDriver, SessionPoolOfTheMergeSizeIsShared) {
    struct pool_case {
        int session_threads;
        bool shared;
    } cases[] = {{4, true}, {3, false}, {2, false}, {1, false}};
    for (const pool_case &c : cases) {
        const long long live = alloc_live_bytes();
        {
            mergetest::session s(96, 64, 3, c.session_threads);
            pool_t *const session_pool = s.h->pool;
            ASSERT_NE(nullptr, session_pool);
            std::unique_ptr<merge_ctx> probe(new merge_ctx());
            ASSERT_EQ(0, merge_init(s.h.get(), probe.get())) << c.session_threads;
            EXPECT_EQ(c.shared, probe->params.pool == session_pool) << c.session_threads;
            EXPECT_EQ(c.shared ? 1 : 0, probe->params.pool_shared) << c.session_threads;
            EXPECT_EQ(int(MERGE_POOL_THREADS), probe->params.pool->thread_count) << c.session_threads;
            merge_release(probe.get());
            EXPECT_EQ(nullptr, probe->params.pool);
            // No new thread can start: only the shared pool still merges.
            pool_test_fail_threads(0xF);
            const int rc = merge_big(s.h.get());
            pool_test_fail_threads(0);
            EXPECT_EQ(c.shared ? 0 : 1, rc) << c.session_threads;
            EXPECT_EQ(session_pool, s.h->pool);
            EXPECT_EQ(c.session_threads, session_pool->thread_count);
            // The session's pool still runs work after the merge released it.
            EXPECT_EQ(0, merge_big(s.h.get())) << c.session_threads;
        }
        EXPECT_EQ(live, alloc_live_bytes()) << c.session_threads;
    }
}

TEST(MergeDriver, NullFrameBuffer) {
    const long long live = alloc_live_bytes();
    {
        mergetest::session s(96, 64, 4);
        s.h->input_records[s.h->frame_order[2]].buffer = nullptr;
        log_capture_start();
        const int rc = merge_big(s.h.get());
        const auto lines = log_capture_stop();
        EXPECT_EQ(1, rc);
        EXPECT_TRUE(log_captured(lines, "hdr3_merge_process input is null, ", true));
        EXPECT_TRUE(log_captured(lines, ", 2\n", true));
        EXPECT_TRUE(log_captured(lines, "MFNR_5_TIMER: zelt_hdr_merge_run error\n"));
    }
    EXPECT_EQ(live, alloc_live_bytes());
}

TEST(MergeDriver, EveryAllocationFailureIsClean) {
    const std::vector<uint8_t> good = merged(96, 66, 3, 2, 0);
    bool saw_block_failure = false;
    for (long n = 1; n < 40; ++n) {
        const long long live = alloc_live_bytes();
        {
            mergetest::session s(96, 66, 3, 2);
            log_capture_start();
            alloc_fail_from(n);
            const int rc = merge_big(s.h.get());
            alloc_fail_from(0);
            const auto lines = log_capture_stop();
            if (log_captured(lines, "  unibuf malloc failed\n")) {
                saw_block_failure = true;
                EXPECT_EQ(1, rc);
                for (const char *line : {"merge_get_buffer error, return 1\n", "zelt_sr_merge return 1\n",
                                         "MFNR_5_TIMER: zelt_hdr_merge_run error\n"})
                    EXPECT_TRUE(log_captured(lines, line)) << line;
            } else if (rc == 0) {
                // Tasks that could not be queued ran on the caller: same result.
                EXPECT_EQ(0, std::memcmp(s.h->result_img, good.data(), frame_bytes(s))) << "failure from " << n;
            } else {
                EXPECT_TRUE(log_captured(lines, "  pool_init failed\n")) << n;
                EXPECT_EQ(1, rc);
            }
        }
        EXPECT_EQ(live, alloc_live_bytes()) << "failure from allocation " << n;
    }
    EXPECT_TRUE(saw_block_failure);
}

TEST(MergeDriver, SameResultWhateverTheWorkers) {
    struct size_case {
        int W, H, n;
    } cases[] = {{64, 64, 2}, {96, 66, 3}, {160, 98, 5}, {130, 96, 8}, {200, 262, 4}};
    for (const size_case &c : cases) {
        const std::vector<uint8_t> ref = merged(c.W, c.H, c.n, 4, 0);
        for (int threads : {1, 3})
            EXPECT_TRUE(ref == merged(c.W, c.H, c.n, threads, 0)) << c.W << "x" << c.H << " session threads " << threads;
        // Merge pools with fewer workers (threads that failed to start): one,
        // two and three run the batches (the padding and the rings' clearing
        // share one) in other orders.
        for (unsigned mask : {0xEu, 0xCu, 0x8u})
            EXPECT_TRUE(ref == merged(c.W, c.H, c.n, 2, mask)) << c.W << "x" << c.H << " merge pool mask " << mask;
    }
}

TEST(MergeDriver, TwoBurstsInARow) {
    mergetest::session s(96, 130, 4);
    std::vector<std::vector<uint8_t>> inputs;
    for (int k = 0; k < 4; ++k) inputs.emplace_back(s.frame_at(k), s.frame_at(k) + frame_bytes(s));
    log_capture_start();
    ASSERT_EQ(0, merge_big(s.h.get()));
    const std::vector<uint8_t> first(s.h->result_img, s.h->result_img + frame_bytes(s));
    for (int k = 0; k < 4; ++k) std::memcpy(s.frame_at(k), inputs[size_t(k)].data(), frame_bytes(s));
    ASSERT_EQ(0, merge_big(s.h.get()));
    const auto lines = log_capture_stop();
    EXPECT_EQ(0, std::memcmp(first.data(), s.h->result_img, first.size()));
    for (const char *line : {"MFNR_5_TIMER: ------- ", " ms. merge_run\n", " ms. merge-deinit\n", " ms. merge_big\n",
                             "MFNR_MEM: merge memory ", "\ttile_merge_adapt(5x3): ", "\t\tcore_sigmaBLK: ",
                             "\t\tcore_merge_blks: ", "MFNR_5_TIMER: small_filter_adapt "})
        EXPECT_TRUE(log_captured(lines, line, true)) << line;
}

// The host frames the merge writes into (padded luma over its own frame, the
// lens map and half planes) hold pixels of the burst, where the block's
// entries start zeroed: every stage must write such a region before reading
// it, so a run that places nothing in host frames gives the same bytes. The
// reference stays untouched for post-processing.
TEST(MergeDriver, HostFramesUsedAsScratchChangeNoByte) {
    struct scratch_case {
        int W, H, n, mode;
        uint8_t round_nearest, outside_reach;
    } cases[] = {
        {128, 160, 5, 0, 0, 0},   // the padded luma fills its frame exactly
        {144, 144, 6, 1, 0, 0},   // just fits
        {258, 130, 8, 2, 0, 0},
        {452, 98, 4, 0, 1, 24},   // round to nearest, candidates outside the picture
        {320, 256, 3, 1, 1, 24},
        {142, 142, 6, 0, 0, 0},   // no padded luma fits: lens map and half planes only
    };
    for (const scratch_case &c : cases) {
        std::vector<uint8_t> out[2];
        for (int host = 0; host < 2; ++host) {
            mergetest::session s(c.W, c.H, c.n);
            s.h->merge_mode = c.mode;
            s.h->round_nearest = c.round_nearest;
            s.h->outside_reach = c.outside_reach;
            const std::vector<uint8_t> reference(s.frame_at(0), s.frame_at(0) + frame_bytes(s));
            merge_test_host_frames(host != 0);
            const int rc = merge_big(s.h.get());
            merge_test_host_frames(true);
            ASSERT_EQ(0, rc);
            EXPECT_EQ(0, std::memcmp(reference.data(), s.frame_at(0), reference.size()))
                << c.W << "x" << c.H << " reference changed";
            const size_t A = size_t(c.W + 32) * (c.H + 32);
            out[host].assign(s.h->result_img, s.h->result_img + frame_bytes(s));
            out[host].insert(out[host].end(), s.h->merge_buf + A, s.h->merge_buf + 3 * A);
        }
        EXPECT_TRUE(out[0] == out[1]) << c.W << "x" << c.H << " n=" << c.n << " mode " << c.mode;
    }
}

// The merge block is not cleared when it is allocated: every entry is written
// before it is read (the rings are zeroed with the padding), so whatever the
// allocator leaves in it, the merge gives the same bytes.
TEST(MergeDriver, BlockContentsBeforeUseChangeNoByte) {
    struct fill_case {
        int W, H, n, mode;
        uint8_t round_nearest, outside_reach, subpixel;
    } cases[] = {
        {96, 66, 3, 0, 0, 0, 0},    {160, 98, 5, 1, 0, 0, 0},  {130, 96, 8, 2, 0, 0, 0},
        {452, 98, 4, 0, 1, 24, 0},  // round to nearest, candidates outside the picture
        {320, 256, 6, 1, 0, 24, 1},  // and at quarter-pixel offsets
        {200, 262, 4, 0, 0, 0, 1},  {64, 64, 2, 0, 0, 0, 0},
        // Every key together in the other modes, at 2 x 2 tiles and with 8 frames.
        {130, 96, 8, 2, 1, 24, 1},  {64, 64, 3, 1, 1, 24, 1},  {96, 66, 2, 2, 0, 0, 1},
        {66, 130, 8, 1, 1, 24, 1},
    };
    for (const fill_case &c : cases) {
        std::vector<uint8_t> out[3];
        const int fills[3] = {0x00, 0xA5, 0xFF};
        for (int f = 0; f < 3; ++f) {
            mergetest::session s(c.W, c.H, c.n);
            s.h->merge_mode = c.mode;
            s.h->round_nearest = c.round_nearest;
            s.h->outside_reach = c.outside_reach;
            s.h->subpixel_align = c.subpixel;
            merge_test_fill_block(fills[f]);
            // The session's merge buffer holds an earlier burst's bytes (and
            // the alignment's planes) when the merge starts.
            ASSERT_GT(s.h->merge_buf_size, 0);
            std::memset(s.h->merge_buf, fills[f], size_t(s.h->merge_buf_size));
            const int rc = merge_big(s.h.get());
            merge_test_fill_block(-1);
            ASSERT_EQ(0, rc);
            const size_t A = size_t(c.W + 32) * (c.H + 32);
            out[f].assign(s.h->result_img, s.h->result_img + frame_bytes(s));
            out[f].insert(out[f].end(), s.h->merge_buf + A, s.h->merge_buf + 3 * A);
        }
        for (int f = 1; f < 3; ++f)
            EXPECT_TRUE(out[0] == out[f]) << c.W << "x" << c.H << " n=" << c.n << " mode " << c.mode << " fill "
                                          << fills[f];
    }
}
