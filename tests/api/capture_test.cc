// Feeding bursts through the exported functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "api/handle.h"
#include "include/mfnr.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

using testsupport::feed_frame;
using testsupport::make_frame;
using testsupport::make_init_param;
using testsupport::session;
using testsupport::temp_dir;
using testsupport::write_one_level_tuning;

namespace {

// Opens a session with a one-level tuning file of the given overrides.
bool open_session(session &s, temp_dir &dir, int w, int h, int frames,
                  const std::map<std::string, std::string> &values = {}) {
    // Gain 128 stands for 1.0, which the file's single level accepts, and two worker threads are
    // requested. Entries in values replace that level's defaults.
    return s.open(make_init_param(w, h, frames, 128, 2, write_one_level_tuning(dir, "t.xml", values)));
}

// rfind with position 0 can match only at the very start, so a message that holds the prefix
// further in is not counted. Each comparison adds 0 or 1.
int count_lines(const std::vector<log_record> &lines, const std::string &prefix) {
    int n = 0;
    for (const auto &l : lines) n += l.message.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

// Three forms of missing input must each give 1 without taking a place in the burst: no handle, no
// input struct, and a struct whose buffer is null.
TEST(Capture, NullArgumentsReturnOne) {
    temp_dir dir;
    session s;
    ASSERT_TRUE(open_session(s, dir, 128, 96, 2));
    mfnr_frame_input in;
    std::memset(&in, 0, sizeof in);
    log_capture_start();
    EXPECT_EQ(mfnr_function_5_new(nullptr, &in), 1);
    EXPECT_EQ(mfnr_function_5_new(s.handle, nullptr), 1);
    // The zeroed struct is itself valid, so this call gets past the pointer check and fails on its
    // null buffer, which has a log line of its own.
    EXPECT_EQ(mfnr_function_5_new(s.handle, &in), 1);
    auto lines = log_capture_stop();
    EXPECT_TRUE(log_captured(lines, "mfnr_func_new input null\n"));
    EXPECT_TRUE(log_captured(lines, "mfnr_func_new input orig image null: bufferY = (nil)\n"));
    EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->frame_index, 0);
}

// A refused frame must leave the burst where it stood, so the host can go on with the next good
// buffer. Three good frames around one null still make a full burst of three.
TEST(Capture, NullBufferMidBurstDoesNotAdvance) {
    temp_dir dir;
    session s;
    ASSERT_TRUE(open_session(s, dir, 128, 96, 3));
    auto *h = static_cast<mfnr_handle *>(s.handle);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(make_frame(128, 96, 1, i, 0, 2.0f));
    EXPECT_EQ(feed_frame(s.handle, frames[0].data()), 0);
    EXPECT_EQ(feed_frame(s.handle, nullptr), 1);
    EXPECT_EQ(h->frame_index, 1);
    EXPECT_EQ(feed_frame(s.handle, frames[1].data()), 0);
    EXPECT_EQ(h->frame_index, 2);
    // Slot 1 holds the second good frame, which shows that the null call took no slot.
    EXPECT_EQ(h->input_records[1].buffer, frames[1].data());
    EXPECT_EQ(feed_frame(s.handle, frames[2].data()), 0);
    // The third accepted frame runs the fusion and puts the index back to 0; fuse_count keeps the
    // figure of the finished burst.
    EXPECT_EQ(h->frame_index, 0);
    EXPECT_EQ(h->fuse_count, 3);
}

TEST(Capture, SingleFrameBurstCannotFuse) {
    temp_dir dir;
    session s;
    ASSERT_TRUE(open_session(s, dir, 128, 96, 1));
    auto frame = make_frame(128, 96, 1);
    // This copy shows that a burst which cannot fuse leaves the host's pixels alone.
    const auto before = frame;
    // The session opens; every burst (its only call) returns the documented code.
    for (int burst = 0; burst < 2; ++burst) {
        log_capture_start();
        EXPECT_EQ(feed_frame(s.handle, frame.data()), MFNR_ERR_TOO_FEW_FRAMES) << burst;
        auto lines = log_capture_stop();
        EXPECT_TRUE(log_captured(lines, "useful frame count: 1, less than limit 2, cannot fusion.\n")) << burst;
        EXPECT_EQ(frame, before) << burst;
        EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->frame_index, 0) << burst;
    }
}

TEST(Capture, FrameCapsByMergeMode) {
    const struct {
        // frames is how many are fed and fused how many the merge may use. Mode 0 turns 8 into 7
        // without the limit line, while mode 1 turns 6 into 5 and logs it.
        int mode, frames, fused;
        bool limit_line, post;
    } cases[] = {
        {0, 8, 7, false, true},
        {0, 6, 6, false, true},
        {1, 6, 5, true, true},
        {1, 5, 5, false, true},
        {2, 8, 5, true, false},
        {234, 3, 3, false, false},
    };
    for (auto c : cases) {
        temp_dir dir;
        session s;
        ASSERT_TRUE(open_session(s, dir, 128, 96, c.frames, {{"merge_mode", std::to_string(c.mode)}}));
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < c.frames; ++i) frames.push_back(make_frame(128, 96, 1, i % 3, i % 2, 3.0f));
        log_capture_start();
        int rc = 0;
        // Only the code of the last call survives the loop; that is the call which runs the
        // fusion.
        for (auto &f : frames) rc = feed_frame(s.handle, f.data());
        auto lines = log_capture_stop();
        EXPECT_EQ(rc, 0) << c.mode << "/" << c.frames;
        EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->fuse_count, c.fused) << c.mode << "/" << c.frames;
        EXPECT_TRUE(log_captured(lines, "MFNR_5_TIMER: use " + std::to_string(c.fused) + " frame to fusion.\n"));
        // Comparing with the flag checks both ways: the line must appear where the cap is
        // announced and be absent elsewhere.
        EXPECT_EQ(log_captured(lines, "MFNR_5_TIMER: frame count limit.\n"), c.limit_line) << c.mode;
        // The count follows the frames fed, not those fused: mode 0 with 8 frames logs 8 such
        // lines though 7 are fused.
        EXPECT_EQ(count_lines(lines, "frame "), c.frames);  // one order line per frame
    }
}

TEST(Capture, FailedBurstLeavesTheSessionUsable) {
    temp_dir dir;
    session s;
    ASSERT_TRUE(open_session(s, dir, 128, 96, 2));
    auto a = make_frame(128, 96, 1, 0, 0, 3.0f);
    auto b = make_frame(128, 96, 1, 1, 1, 3.0f);
    const auto a_before = a;
    ASSERT_EQ(feed_frame(s.handle, a.data()), 0);
    // Set only after the first frame is accepted, so the failure falls inside the call that runs
    // the burst.
    alloc_fail_from(1);  // every allocation of the last call fails
    log_capture_start();
    const int rc = feed_frame(s.handle, b.data());
    auto lines = log_capture_stop();
    // Failures must be off again before the second burst below, which has to succeed.
    alloc_fail_from(0);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(log_captured(lines, "MFNR_MEM: malloc ", true));
    EXPECT_EQ(a, a_before);  // the host's first frame is untouched
    // The failed call ends its burst as a completed one would, so both frames have to be fed
    // again.
    EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->frame_index, 0);
    // The next call starts a new burst, which runs to the end.
    EXPECT_EQ(feed_frame(s.handle, a.data()), 0);
    EXPECT_EQ(feed_frame(s.handle, b.data()), 0);
}

TEST(Capture, ResultLandsInTheFirstFrameFedWhateverTheReference) {
    temp_dir dir;
    session s;
    ASSERT_TRUE(open_session(s, dir, 256, 192, 3));
    // Frame 0 is flat, so one of the textured frames is the reference.
    std::vector<uint8_t> flat(256 * 192 * 3 / 2, 128);
    auto textured = make_frame(256, 192, 1, 0, 0, 0.0f);
    // The second textured frame needs memory of its own, because a buffer that overlaps an
    // accepted frame is refused.
    auto textured2 = textured;
    ASSERT_EQ(feed_frame(s.handle, flat.data()), 0);
    ASSERT_EQ(feed_frame(s.handle, textured.data()), 0);
    ASSERT_EQ(feed_frame(s.handle, textured2.data()), 0);
    auto *h = static_cast<mfnr_handle *>(s.handle);
    // Either textured frame may win, as their pixels are equal; only the flat one must not.
    EXPECT_NE(h->ref_index, 0);
    // The fused picture follows the textured reference, not the flat frame.
    double err_ref = 0, err_flat = 0;
    // Made with the same arguments as the textured frames, this is their picture before the burst
    // ran.
    const auto clean = make_frame(256, 192, 1, 0, 0, 0.0f);
    // The loop covers the 256 x 192 luma bytes at the start of the buffer; the chroma after them
    // is not compared.
    for (size_t i = 0; i < size_t(256 * 192); ++i) {
        err_ref += std::abs(int(flat[i]) - int(clean[i]));
        err_flat += std::abs(int(flat[i]) - 128);
    }
    // Had nothing been written to flat, each byte would still be 128 and this mean would be 0.
    EXPECT_GT(err_flat / (256 * 192), 10.0);
    EXPECT_LT(err_ref, err_flat / 3);
}

TEST(Capture, RepeatedSessionsAndBurstsDoNotLeak) {
    // Run under the sanitizers, this shows that open/feed/close cycles leak nothing.
    temp_dir dir;
    // One file serves all the cycles, so only the sessions are opened and closed again.
    const std::string tuning = write_one_level_tuning(dir, "t.xml");
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(make_frame(128, 96, 1, i, -i, 3.0f));
    for (int cycle = 0; cycle < 100; ++cycle) {
        // The thread request runs through 1, 2, 3, 4 and starts over, so each pool size is created
        // and torn down 25 times.
        mfnr_init_param p = make_init_param(128, 96, 3, 128, 1 + cycle % 4, tuning);
        void *handle = nullptr;
        ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
        // The buffers are not refilled: from the second cycle on, frames[0] holds the previous
        // result. That is enough here, since only the codes are checked.
        for (auto &f : frames) ASSERT_EQ(feed_frame(handle, f.data()), 0);
        ASSERT_EQ(mfnr_deinit_5(&handle), 0);
    }
}
