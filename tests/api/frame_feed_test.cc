// What mfnr_function_5_new refuses before it counts a frame: buffers the
// stages cannot borrow safely.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/handle.h"
#include "include/mfnr.h"
#include "platform/log.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

using testsupport::feed_frame;
using testsupport::make_frame;
using testsupport::make_init_param;
using testsupport::session;
using testsupport::temp_dir;
using testsupport::write_mode_tuning;

namespace {

const int kW = 128, kH = 96;
const size_t kFrameBytes = size_t(kW) * kH * 3 / 2;

struct free_deleter {
    void operator()(uint8_t *p) const { std::free(p); }
};
using raw_block = std::unique_ptr<uint8_t, free_deleter>;

// A 64-byte aligned block of `bytes` bytes.
raw_block aligned_block(size_t bytes) {
    void *p = nullptr;
    if (posix_memalign(&p, 64, bytes) != 0) return nullptr;
    return raw_block(static_cast<uint8_t *>(p));
}

// Opens a session of the test geometry with a one-level tuning file of the given merge mode.
bool open_session(session &s, temp_dir &dir, int frames, int mode = 0) {
    return s.open(make_init_param(kW, kH, frames, 128, 2, write_mode_tuning(dir, "t.xml", mode)));
}

// Copies the test picture of frame k into dst.
void fill_frame(uint8_t *dst, int k) {
    const auto f = make_frame(kW, kH, 1, k % 3, k % 2, 3.0f);
    std::memcpy(dst, f.data(), f.size());
}

}  // namespace

TEST(FrameFeed, RefusedBuffersAreNotCounted) {
    // One allocation holds the accepted frame 0 at its start; each case offers
    // a second buffer at a byte offset into it (or past it).
    struct refuse_case {
        const char *name;
        std::ptrdiff_t offset;  // of the offered buffer from frame 0's start
        int code;
        const char *line;
    };
    const std::ptrdiff_t frame = std::ptrdiff_t(kFrameBytes);
    const refuse_case cases[] = {
        {"same buffer again", 0, MFNR_ERR_FRAME_OVERLAP, "shares memory with frame 0"},
        {"16 rows after frame 0", 16 * kW, MFNR_ERR_FRAME_OVERLAP, "shares memory with frame 0"},
        {"shares frame 0's last 4 bytes", frame - 4, MFNR_ERR_FRAME_OVERLAP, "shares memory with frame 0"},
        {"ends 4 bytes into frame 0", -frame + 4, MFNR_ERR_FRAME_OVERLAP, "shares memory with frame 0"},
        {"odd address", frame + 1, MFNR_ERR_FRAME_MISALIGNED, "is not aligned to 4 bytes"},
        {"2 mod 4", frame + 2, MFNR_ERR_FRAME_MISALIGNED, "is not aligned to 4 bytes"},
        {"3 mod 4", frame + 3, MFNR_ERR_FRAME_MISALIGNED, "is not aligned to 4 bytes"},
    };
    for (const refuse_case &c : cases) {
        temp_dir dir;
        session s;
        ASSERT_TRUE(open_session(s, dir, 2));
        raw_block block = aligned_block(4 * kFrameBytes);
        uint8_t *frame0 = block.get() + kFrameBytes;  // room on both sides
        fill_frame(frame0, 0);
        std::vector<uint8_t> before(frame0, frame0 + kFrameBytes);
        ASSERT_EQ(feed_frame(s.handle, frame0), 0) << c.name;
        log_capture_start();
        EXPECT_EQ(feed_frame(s.handle, frame0 + c.offset), c.code) << c.name;
        auto lines = log_capture_stop();
        EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->frame_index, 1) << c.name;
        bool logged = false;
        for (const auto &l : lines)
            logged |= l.priority == MFNR_LOG_ERROR && l.message.find(c.line) != std::string::npos;
        EXPECT_TRUE(logged) << c.name;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), frame0)) << c.name;
        // The burst goes on with a proper second frame.
        raw_block second = aligned_block(kFrameBytes);
        fill_frame(second.get(), 1);
        EXPECT_EQ(feed_frame(s.handle, second.get()), 0) << c.name;
        EXPECT_EQ(static_cast<mfnr_handle *>(s.handle)->frame_index, 0) << c.name;
    }
}

TEST(FrameFeed, FramesCarvedBackToBackFromOneBlockAreFused) {
    // Frames that touch but do not overlap are sound, and give the same picture
    // as separate buffers.
    const int n = 5;
    std::vector<std::vector<uint8_t>> separate(n, std::vector<uint8_t>(kFrameBytes));
    for (int k = 0; k < n; ++k) fill_frame(separate[k].data(), k);
    raw_block block = aligned_block(n * kFrameBytes);
    for (int k = 0; k < n; ++k) fill_frame(block.get() + k * kFrameBytes, k);
    temp_dir dir;
    for (int variant = 0; variant < 2; ++variant) {
        session s;
        ASSERT_TRUE(open_session(s, dir, n));
        for (int k = 0; k < n; ++k) {
            uint8_t *b = variant == 0 ? separate[k].data() : block.get() + k * kFrameBytes;
            ASSERT_EQ(feed_frame(s.handle, b), 0) << variant << "/" << k;
        }
    }
    EXPECT_TRUE(std::equal(separate[0].begin(), separate[0].end(), block.get()));
}

TEST(FrameFeed, FourByteAlignedFramesRunEveryMode) {
    // Frames at 4 mod 8 (and so 4 mod 16): the stages that borrow them as typed
    // work space need no more than the documented alignment (the sanitizer legs
    // catch a stage that does).
    for (int mode : {0, 1, 2, 234}) {
        temp_dir dir;
        const int n = 6;
        session s;
        ASSERT_TRUE(open_session(s, dir, n, mode));
        std::vector<raw_block> blocks;
        for (int k = 0; k < n; ++k) {
            blocks.push_back(aligned_block(kFrameBytes + 64));
            fill_frame(blocks.back().get() + 4, k);
        }
        int rc = -100;
        for (int k = 0; k < n; ++k) rc = feed_frame(s.handle, blocks[k].get() + 4);
        EXPECT_EQ(rc, 0) << "mode " << mode;
    }
}
