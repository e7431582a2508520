// Opening, checking and closing sessions through the exported functions.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "api/handle.h"
#include "api/session.h"
#include "include/mfnr.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "tests/common/test_support.h"
#include "tests/common/tuning_xml.h"

using testsupport::make_init_param;
using testsupport::temp_dir;
using testsupport::tuning_xml;
using testsupport::write_file;

namespace {

// One row describes a session that must be refused. Its failure line is compared whole, line feed
// included, and must come with the given priority.
struct init_case {
    const char *name;
    int width, height, frames, gain;
    std::string xml;         // tuning file content; empty: no file at all
    const char *failure_line;
    int failure_priority;
};

}  // namespace

TEST(Init, FailuresReturnTwoAndLeaveNoHandle) {
    // The levels begin at gain 1, which is 128 in the host's units; the row with gain 64 asks for
    // 0.5 and so finds no level.
    const std::string good = tuning_xml({"1", "2", "4"});
    const init_case cases[] = {
        {"missing file", 256, 192, 4, 128, "", "get tuning param from xml FAILED\n", MFNR_LOG_ERROR},
        {"unparsable file", 256, 192, 4, 128, "<MFNR5.2><tuning_param>", "get tuning param from xml FAILED\n",
         MFNR_LOG_ERROR},
        {"gain below first level", 256, 192, 4, 64, good, "get tuning param from xml FAILED\n", MFNR_LOG_ERROR},
        {"level disabled", 256, 192, 4, 128, tuning_xml({"1"}, {{"enable", "0"}}),
         "get tuning param from xml FAILED\n", MFNR_LOG_ERROR},
        {"width 9001", 9001, 3000, 4, 128, good, "wrong input image size: 9001 x 3000\n", MFNR_LOG_INFO},
        {"height 9001", 4000, 9001, 4, 128, good, "wrong input image size: 4000 x 9001\n", MFNR_LOG_INFO},
        {"odd width", 257, 192, 4, 128, good, "wrong input image size: 257 x 192\n", MFNR_LOG_INFO},
        {"odd height", 256, 191, 4, 128, good, "wrong input image size: 256 x 191\n", MFNR_LOG_INFO},
        {"width below minimum", 62, 192, 4, 128, good, "wrong input image size: 62 x 192\n", MFNR_LOG_INFO},
        {"height below minimum", 256, 62, 4, 128, good, "wrong input image size: 256 x 62\n", MFNR_LOG_INFO},
        {"zero size", 0, 0, 4, 128, good, "wrong input image size: 0 x 0\n", MFNR_LOG_INFO},
        {"no frames", 256, 192, 0, 128, good, "wrong frame total: 0, must be 1 to 8\n", MFNR_LOG_INFO},
        {"nine frames", 256, 192, 9, 128, good, "wrong frame total: 9, must be 1 to 8\n", MFNR_LOG_INFO},
        {"NaN sigma", 256, 192, 4, 128, tuning_xml({"1"}, {{"weight_sigma1", "nan"}}),
         "tuning_param weight_sigma1 = nan is not a finite number\n", MFNR_LOG_ERROR},
        {"infinite ratio", 256, 192, 4, 128, tuning_xml({"1"}, {{"sharpen_ratio", "inf"}}),
         "tuning_param sharpen_ratio = inf is not a finite number\n", MFNR_LOG_ERROR},
    };
    for (const init_case &c : cases) {
        temp_dir dir;
        const std::string path = dir.file("tuning.xml");
        // With empty content no file is written, and the path names something that does not exist.
        if (!c.xml.empty()) write_file(path, c.xml);
        mfnr_init_param p = make_init_param(c.width, c.height, c.frames, c.gain, 2, path);
        // A non-null start value shows that a failing init clears the variable itself.
        void *handle = reinterpret_cast<void *>(0x1);
        log_capture_start();
        EXPECT_EQ(mfnr_init_5(&handle, &p), 2) << c.name;
        auto lines = log_capture_stop();
        EXPECT_EQ(handle, nullptr) << c.name;
        bool found = false;
        // Text and priority must match on the same line; two lines that each match in one respect
        // do not count.
        for (const auto &l : lines) found |= l.message == c.failure_line && l.priority == c.failure_priority;
        EXPECT_TRUE(found) << c.name << ": no line " << c.failure_line;
        // A refused size is logged twice, first with the figures and then with this general line.
        if (std::string(c.failure_line).rfind("wrong input image size", 0) == 0) {
            EXPECT_TRUE(log_captured(lines, "init params error\n")) << c.name;
        }
    }
}

// A missing argument is refused with the code of any other failed init. Whichever argument is
// present is still looked at: the handle variable must be cleared and the parameters left alone.
TEST(Init, NullArgumentsReturnTwoAndWriteNothingThroughNull) {
    mfnr_init_param p = make_init_param(128, 96, 2);
    // A successful init may write a region of interest back into its parameters, so the copy is
    // needed to show that a refused one does not.
    const mfnr_init_param p_before = p;
    const struct {
        const char *name;
        bool handle_var, param;
    } cases[] = {{"null param", true, false}, {"null handle address", false, true}, {"both null", false, false}};
    for (const auto &c : cases) {
        void *handle = reinterpret_cast<void *>(0x1);
        log_capture_start();
        const int rc = mfnr_init_5(c.handle_var ? &handle : nullptr, c.param ? &p : nullptr);
        auto lines = log_capture_stop();
        EXPECT_EQ(rc, MFNR_ERR_INIT) << c.name;
        EXPECT_TRUE(log_captured(lines, "mfnr_init_5 input null: handle = ", true)) << c.name;
        if (c.handle_var) {
            EXPECT_EQ(handle, nullptr) << c.name;
        }
        EXPECT_EQ(std::memcmp(&p, &p_before, sizeof p), 0) << c.name;
    }
}

TEST(Init, TuningPathMustEndInsideItsCapacity) {
    mfnr_init_param p = make_init_param(256, 192, 4);
    // Filling the whole array leaves no NUL, so the path never ends inside its capacity and init
    // must refuse it.
    std::memset(p.tuning_path, 'a', sizeof p.tuning_path);
    void *handle = nullptr;
    EXPECT_EQ(mfnr_init_5(&handle, &p), 2);
    EXPECT_EQ(handle, nullptr);
}

TEST(Init, SmallestAndLargestAcceptedSizes) {
    mfnr_init_param p = make_init_param(MFNR_MIN_SIDE, MFNR_MIN_SIDE, 2);
    void *handle = nullptr;
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    EXPECT_EQ(mfnr_deinit_5(&handle), 0);

    // The largest size is checked without allocating its half-gigabyte block.
    tuning_param t;
    // All-zero tuning values are finite, so the outcome below depends on the picture size alone.
    std::memset(&t, 0, sizeof t);
    mfnr_init_param big = make_init_param(9000, 9000, 8);
    EXPECT_EQ(session_check_params(&big, &t), 0);
    big.width = 9001;
    // The inner check reports the size as -2; the host sees 2 from mfnr_init_5 for the same width.
    EXPECT_EQ(session_check_params(&big, &t), -2);
}

TEST(Init, ThreadCountUsesLowFourBits) {
    const struct {
        // The request is masked with 15, and 0 or anything above 4 then becomes 4. So 0x23 gives
        // 3, 17 gives 1, 16 gives 0 and hence 4, and -1 gives 15 and hence 4.
        int requested, used;
    } cases[] = {{0, 4}, {1, 1}, {3, 3}, {4, 4}, {5, 4}, {15, 4}, {16, 4}, {17, 1}, {0x23, 3}, {-1, 4}};
    for (auto c : cases) {
        mfnr_init_param p = make_init_param(128, 128, 2, 128, c.requested);
        void *handle = nullptr;
        ASSERT_EQ(mfnr_init_5(&handle, &p), 0) << c.requested;
        auto *h = static_cast<mfnr_handle *>(handle);
        EXPECT_EQ(h->thread_num, c.used) << c.requested;
        // The pool must have been built with the reduced figure, not with the number requested.
        EXPECT_EQ(h->pool->thread_count, c.used) << c.requested;
        EXPECT_EQ(mfnr_deinit_5(&handle), 0);
    }
}

// Each level carries its own ratio_resolution, 10 to 13, so the value found in the handle tells
// which level was taken.
TEST(Init, GainPicksTheLevel) {
    temp_dir dir;
    std::vector<testsupport::level_values> levels;
    const char *gains[] = {"1", "2", "4", "8"};
    for (int i = 0; i < 4; ++i)
        levels.push_back(testsupport::level_with(gains[i], {{"ratio_resolution", std::to_string(10 + i)}}));
    write_file(dir.file("t.xml"), tuning_xml(levels));
    const struct {
        // Gain is divided by 128 and the highest level not above it wins: 256 is 2.0 and takes the
        // second level, 255 is just under 2 and stays on the first, and 1280 is 10.0 and takes the
        // last, gain 8.
        int gain, ratio;
    } cases[] = {{256, 11}, {255, 10}, {128, 10}, {1280, 13}, {65535, 13}};
    for (auto c : cases) {
        mfnr_init_param p = make_init_param(128, 128, 2, c.gain, 1, dir.file("t.xml"));
        void *handle = nullptr;
        log_capture_start();
        ASSERT_EQ(mfnr_init_5(&handle, &p), 0) << c.gain;
        auto lines = log_capture_stop();
        EXPECT_EQ(static_cast<mfnr_handle *>(handle)->ratio_resolution, c.ratio) << c.gain;
        // 65535 / 128 = 511.992188, the largest gain that 16 bits can carry.
        if (c.gain == 65535) {
            EXPECT_TRUE(log_captured(lines, "input gain = 65535, 511.992188\n"));
        }
        mfnr_deinit_5(&handle);
    }
}

TEST(Init, TuningCopiesAndReplacedTileScales) {
    temp_dir dir;
    write_file(dir.file("t.xml"),
               tuning_xml({"1"}, {{"tile_scale0", "7"},
                                  {"tile_scale1", "7"},
                                  {"tile_scale2", "7"},
                                  {"tile_scale3", "3"},
                                  {"merge_mode", "2"},
                                  {"py_denoise_sigma", "250"},
                                  {"reserved", "1"}}));
    mfnr_init_param p = make_init_param(256, 192, 3, 128, 2, dir.file("t.xml"));
    void *handle = nullptr;
    log_capture_start();
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    auto lines = log_capture_stop();
    for (const char *line : {"tuning_param tile_scale[0] = 7 , < 8, not suitable, set to 32;\n",
                             "tuning_param tile_scale[1] = 7 , < 8, not suitable, set to 16;\n",
                             "tuning_param tile_scale[2] = 7 , < 8, not suitable, set to 8;\n",
                             "tuning_param tile_scale[3] = 3 , < 4, not suitable, set to 4;\n"})
        EXPECT_TRUE(log_captured(lines, line)) << line;
    auto *h = static_cast<mfnr_handle *>(handle);
    // The handle's values are not simply the logged replacements 32, 16, 8, 4: its last two
    // entries are 16 and 8. Log and handle are therefore checked separately.
    EXPECT_EQ(std::vector<int>(h->tile_scale, h->tile_scale + 4), std::vector<int>({32, 16, 16, 8}));
    EXPECT_EQ(h->merge_mode, 2);
    EXPECT_EQ(h->align_level_param[2], 1);  // radius 1 at level 2 outside modes 0 and 1
    // The file gives this sigma in ten-thousandths, so 250 becomes 0.025.
    EXPECT_FLOAT_EQ(h->py_denoise_sigma, 250.0f / 10000.0f);
    EXPECT_EQ(h->reserved, 1);
    mfnr_deinit_5(&handle);
}

// A region that is empty or reaches past the picture gives way to the middle third. The
// replacement must show up both in the host's parameters and in the handle.
TEST(Init, RegionOfInterestReplacement) {
    const struct {
        int x, y, w, h;
        // The end of the region decides: 10 + 247 = 257 passes the width of 256 and 10 + 183 = 193
        // passes the height of 192, while 10 + 246 = 256 and 10 + 182 = 192 just fit.
        bool replaced;
    } cases[] = {
        {0, 0, 0, 0, true},        // empty
        {10, 10, 247, 100, true},  // one past the right edge
        {10, 10, 100, 183, true},  // one past the bottom edge
        {10, 10, 246, 182, false}, // ends exactly at the edges
        {0, 0, 256, 0, false},     // only one side empty: kept
    };
    for (auto c : cases) {
        mfnr_init_param p = make_init_param(256, 192, 2);
        p.roi_x = uint16_t(c.x), p.roi_y = uint16_t(c.y), p.roi_w = uint16_t(c.w), p.roi_h = uint16_t(c.h);
        void *handle = nullptr;
        ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
        auto *h = static_cast<mfnr_handle *>(handle);
        if (c.replaced) {
            // 256 / 3 = 85 and 192 / 3 = 64 in whole numbers, used for both the offset and the
            // size.
            EXPECT_EQ(std::vector<int>({p.roi_x, p.roi_y, p.roi_w, p.roi_h}), std::vector<int>({85, 64, 85, 64}));
        } else {
            EXPECT_EQ(std::vector<int>({p.roi_x, p.roi_y, p.roi_w, p.roi_h}),
                      std::vector<int>({c.x, c.y, c.w, c.h}));
        }
        // Replaced or not, the handle must agree with what the host can read back from p.
        EXPECT_EQ(std::vector<int>({h->roi_x, h->roi_y, h->roi_w, h->roi_h}),
                  std::vector<int>({p.roi_x, p.roi_y, p.roi_w, p.roi_h}));
        mfnr_deinit_5(&handle);
    }
}

// The layout of the session's single memory block is checked for one, six and eight frames. The
// total stays the same, while the areas behind the tile buffers move with the frame count.
TEST(Geometry, FiguresOfA4000By3000Session) {
    tuning_param t;
    std::memset(&t, 0, sizeof t);
    mfnr_init_param p = make_init_param(4000, 3000, 6);
    mfnr_handle h;
    for (int frames : {1, 6, 8}) {
        // The handle lives on the stack and serves every pass, so it is zeroed to keep out the
        // pointers of the block freed before.
        std::memset(&h, 0, sizeof h);
        p.frame_total = uint16_t(frames);
        // The figures taken from the parameters must be in place before session_memory_plan
        // allocates and divides the block.
        session_init_handle(&h, &p, &t);
        ASSERT_EQ(session_memory_plan(&h), 0);
        EXPECT_EQ(h.T_row_max, 94);
        EXPECT_EQ(h.T_col_max, 125);
        EXPECT_EQ(h.small_w, 2000);
        // 2000 columns plus 8 of padding on each side give 2016, and 1500 rows plus 16 give 1516.
        EXPECT_EQ(h.small_stride, 2016);
        EXPECT_EQ(h.small_rows, 1516);
        EXPECT_EQ(h.small_pad_x, 8);
        EXPECT_EQ(h.small_pad_y, 8);
        // The first picture pixel lies 8 rows and 8 columns in: 8 * 2016 + 8 = 16136.
        EXPECT_EQ(h.small_img_origin, 16136);
        EXPECT_EQ(h.small_img_size, 3064320);
        EXPECT_EQ(h.hanwin.s2, 27869184);
        EXPECT_EQ(h.hanwin.s3, 7483392);
        EXPECT_EQ(h.hanwin.total_size, 35385856);
        EXPECT_EQ(h.hanwin.base - h.merge_buf, 41097984);
        EXPECT_EQ(h.still_mem_size, 76832464) << frames;
        const int TT = 94 * 125;
        // Every frame but one has a pair of tile buffers of 4 * TT bytes together. Six frames take
        // 4 * 11750 * 5 = 235000 bytes ahead of merge_handle, and a single frame takes none.
        EXPECT_EQ(h.merge_handle - h.still_mem, frames < 2 ? 0 : 4 * TT * (frames - 1));
        EXPECT_EQ(h.merge_buf - h.merge_handle, MERGE_CTX_SIZE);
        for (int k = 0; k + 1 < frames; ++k) {
            EXPECT_EQ(reinterpret_cast<uint8_t *>(h.tile_buf_a[k]) - h.still_mem, 4 * TT * k);
            // The second buffer of a pair starts 2 * TT = 23500 bytes after the first, so the
            // pairs follow one another without gaps.
            EXPECT_EQ(reinterpret_cast<uint8_t *>(h.tile_buf_b[k]) - h.still_mem, 4 * TT * k + 2 * TT);
        }
        // The window area is carved to its last byte.
        const hanwin_desc &hw = h.hanwin;
        EXPECT_EQ(reinterpret_cast<uint8_t *>(hw.chroma_quarter[6]) + 2 * hw.s5, hw.base + hw.total_size);
        // The block always has room for seven pairs, 28 * TT = 329000 bytes. What the session does
        // not use stays free at the end: 94000 bytes with six frames, nothing with eight.
        EXPECT_EQ(hw.base + hw.total_size, h.still_mem + h.still_mem_size - (28 * TT - 4 * TT * (frames < 2 ? 0 : frames - 1)));
        // The block was allocated by the plan and not by mfnr_init_5, so it is freed directly.
        mfnr_free(h.still_mem);
    }
}

TEST(Geometry, ReducedImageOfAThousandPixelWidePicture) {
    tuning_param t;
    std::memset(&t, 0, sizeof t);
    mfnr_init_param p = make_init_param(1000, 750, 2);
    mfnr_handle h;
    std::memset(&h, 0, sizeof h);
    // This step alone sets the reduced sizes; no block is allocated, so there is none to free.
    session_init_handle(&h, &p, &t);
    EXPECT_EQ(h.small_tiled_w, 512);
    // Half of 1000 plus 16 is 516 and half of 750 plus 16 is 391. The tiled width of 512 is larger
    // than the 500 real columns, so the tiled size decides the allocation below.
    EXPECT_EQ(h.small_stride, 516);
    EXPECT_EQ(h.small_rows, 391);
    // max(516, 512 + 16) columns by max(391, 384 + 16) rows, rounded down to 64 after adding 63.
    EXPECT_EQ(h.small_img_size, (528 * 400 + 63) / 64 * 64);
}

TEST(Capability, TextsAndEstimate) {
    mfnr_init_param p = make_init_param(4000, 3000, 6);
    void *handle = nullptr;
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    mfnr_capability_info info;
    // The fill shows where each text stops: name has 16 characters and its NUL at index 16, so
    // index 17 must still be 0xAA.
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(mfnr_capability(handle, &info), 0);
    EXPECT_STREQ(info.name, "VEV_AVOZ_AD_ARUZ");
    EXPECT_STREQ(info.build_date, "Dec 20 2023");
    EXPECT_STREQ(info.build_time, "20:54:18");
    EXPECT_STREQ(info.version, "5.2.0.6.2507737");
    EXPECT_EQ(uint8_t(info.name[17]), 0xAA);  // the rest of each text is left as it was
    EXPECT_EQ(uint8_t(info.version[16]), 0xAA);
    EXPECT_EQ(info.memory_mb, 314);
    log_capture_start();
    EXPECT_EQ(mfnr_capability(nullptr, &info), -1);
    EXPECT_EQ(mfnr_capability(handle, nullptr), -1);
    auto lines = log_capture_stop();
    EXPECT_TRUE(log_captured(lines, "Error, handle = (nil), param = ", true));
    EXPECT_EQ(mfnr_deinit_5(&handle), 0);
}

// A null address and an address holding null are both refused with 1. Closing a real session nulls
// the variable, so a repeated close ends up in the second case and never reaches freed memory.
TEST(Deinit, NullAndSecondCloseReturnOne) {
    log_capture_start();
    EXPECT_EQ(mfnr_deinit_5(nullptr), 1);
    void *handle = nullptr;
    EXPECT_EQ(mfnr_deinit_5(&handle), 1);
    auto lines = log_capture_stop();
    EXPECT_TRUE(log_captured(lines, "mfnr_deinit_5 input null\n"));

    mfnr_init_param p = make_init_param(128, 96, 3);
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    EXPECT_EQ(mfnr_deinit_5(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(mfnr_deinit_5(&handle), 1);
}

TEST(Init, SessionsOpenedOneAfterAnotherGetDifferentIds) {
    mfnr_init_param p = make_init_param(128, 96, 2);
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(mfnr_init_5(&a, &p), 0);
    // The pause keeps the two openings apart in time; nothing is claimed here about sessions
    // opened at the same instant.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ASSERT_EQ(mfnr_init_5(&b, &p), 0);
    EXPECT_NE(static_cast<mfnr_handle *>(a)->session_id, static_cast<mfnr_handle *>(b)->session_id);
    EXPECT_GT(static_cast<mfnr_handle *>(a)->session_id, 0);
    mfnr_deinit_5(&a);
    mfnr_deinit_5(&b);
}

// A successful init is counted first, then repeated with the failure starting at each allocation
// in turn, so that each partly built session has to be taken down again.
TEST(Init, AllocationFailuresAtEveryStepAreClean) {
    mfnr_init_param p = make_init_param(128, 96, 3);
    void *handle = nullptr;
    alloc_fail_from(0);
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    // Read before the close, so the figure covers the work of mfnr_init_5 only.
    const long allocations = alloc_count();
    mfnr_deinit_5(&handle);
    // Our own allocations fail one after another; the XML parser's are its own.
    for (long n = 1; n <= allocations + 1; ++n) {
        alloc_fail_from(n);
        // The non-null start value makes both outcomes visible: a failing init has to clear it,
        // and a successful one has to replace it before the close.
        void *h = reinterpret_cast<void *>(0x1);
        const int rc = mfnr_init_5(&h, &p);
        alloc_fail_from(0);
        // Success is expected at least in the extra last round, where failing would start one past
        // the final allocation. Any other result must be 2 with a null handle.
        if (rc == 0) {
            EXPECT_NE(h, nullptr);
            mfnr_deinit_5(&h);
        } else {
            EXPECT_EQ(rc, 2) << n;
            EXPECT_EQ(h, nullptr) << n;
        }
    }
}
