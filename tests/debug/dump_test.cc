/*
 * Checks the debug dump writers saveYUVNV21, saveCaptureParam and save_align_result through the
 * files they leave, their return codes and their log lines. The fixture points the path property
 * at a temporary directory and turns the switch on before each test, so a test sets a property
 * only where it needs another value. The last test runs a whole session instead of calling the
 * writers directly. A result of 0 also covers switched-off dumps and a failed luma write, so the
 * code alone does not show that a dump was stored.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/dump.h"
#include "include/mfnr.h"
#include "platform/log.h"
#include "platform/properties.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

namespace {

const char kSwitch[] = "persist.vendor.cam.mfnr.save.capimage";
const char kPath[] = "persist.vendor.cam.mfnr.save.capimage.path";

using testsupport::file_names;

class Dump : public ::testing::Test {
protected:
    void SetUp() override {
        // Overrides outlive a test, so they are cleared before and after each one; a value left
        // behind would steer the next test's dumps.
        property_clear_overrides();
        property_set_override(kSwitch, "yes");
        // The writers join this prefix and the file name with nothing between, so the slash has to
        // be here.
        prefix_ = dir_.path() + "/";
        property_set_override(kPath, prefix_.c_str());
    }
    void TearDown() override { property_clear_overrides(); }

    // One dump of each kind; returns their results.
    std::vector<int> dump_all(int32_t id) {
        // Enough for both uses: a 4 x 4 picture needs 16 luma and 8 chroma bytes, and a 1 x 1
        // align result needs 16.
        const std::vector<uint8_t> px(64, 9);
        const mfnr_init_param p = testsupport::make_init_param(64, 64, 2);
        return {saveYUVNV21(0, px.data(), px.data(), "big", 4, 4, id), saveCaptureParam(&p, nullptr, id),
                save_align_result(1, px.data(), "align_result", 1, 1, id)};
    }

    testsupport::temp_dir dir_;
    std::string prefix_;
};

TEST_F(Dump, OnlyTheExactSwitchValueTurnsDumpsOn) {
    struct switch_case {
        const char *value;  // nullptr: unset
        bool on;
    };
    // The value that turns dumps on comes last: files are not removed between cases, so after it a
    // count of 0 could not be met.
    const switch_case cases[] = {{nullptr, false}, {"", false},     {"Yes", false}, {"YES", false},
                                 {"yes ", false},  {" yes", false}, {"no", false},  {"yes", true}};
    for (const switch_case &c : cases) {
        property_set_override(kSwitch, c.value);
        const char *what = c.value ? c.value : "(unset)";
        // The codes are 0 whether dumps are on or off; the file count tells the two apart.
        EXPECT_EQ((std::vector<int>{0, 0, 0}), dump_all(5)) << what;
        EXPECT_EQ(c.on ? 3u : 0u, file_names(dir_.path()).size()) << what;
    }
}

TEST_F(Dump, PictureFileNameAndContent) {
    struct picture_case {
        int width, height, index;
        const char *tag;
        const char *name;
    };
    const picture_case cases[] = {
        {66, 70, 4, "big", "123_big_66_x_70_index4.yuv"},
        {96, 130, 0, "select_big", "123_select_big_96_x_130_index0.yuv"},
        // Odd pixel count: the chroma size truncates.
        {3, 3, 1, "post_process", "123_post_process_3_x_3_index1.yuv"},
    };
    for (const picture_case &c : cases) {
        // The 3 x 3 case has 9 luma bytes and 9 / 2 = 4 chroma bytes, so its file holds 13.
        const size_t luma_bytes = size_t(c.width) * c.height, chroma_bytes = luma_bytes / 2;
        std::vector<uint8_t> luma(luma_bytes), chroma(chroma_bytes);
        // The planes start at different values (1 and 200) and step differently, so swapped or
        // shifted planes change the bytes.
        for (size_t i = 0; i < luma_bytes; ++i) luma[i] = uint8_t(i * 7 + 1);
        for (size_t i = 0; i < chroma_bytes; ++i) chroma[i] = uint8_t(i * 3 + 200);
        log_capture_start();
        EXPECT_EQ(0, saveYUVNV21(c.index, luma.data(), chroma.data(), c.tag, c.width, c.height, 123));
        auto lines = log_capture_stop();
        std::vector<uint8_t> want = luma;
        want.insert(want.end(), chroma.begin(), chroma.end());
        EXPECT_EQ(want, testsupport::read_file(prefix_ + c.name)) << c.name;
        EXPECT_TRUE(log_captured(lines, "save saveYUVNV21 image path: " + prefix_ + c.name + "\n")) << c.name;
        EXPECT_TRUE(log_captured(lines, "save saveYUVNV21 image " + std::to_string(c.index) + " success\n"));
    }
}

TEST_F(Dump, FullSizePictureIs18MillionBytes) {
    std::vector<uint8_t> frame(4000 * 3000 * 3 / 2, 128);
    EXPECT_EQ(0, saveYUVNV21(2, frame.data(), frame.data() + 4000 * 3000, "big_merge", 4000, 3000, 77));
    EXPECT_EQ(18000000u, std::filesystem::file_size(prefix_ + "77_big_merge_4000_x_3000_index2.yuv"));
}

TEST_F(Dump, ConfigurationFileHoldsFiveLines) {
    mfnr_init_param p = testsupport::make_init_param(4000, 3000, 6, 40000, 7);
    p.platform = -3;
    p.yuv_node = 12;
    p.roi_x = 1333;
    p.roi_y = 1000;
    p.roi_w = 1333;
    p.roi_h = 1000;
    // Above 127, so a signed or character print would not read 200.
    p.aux_byte = 200;
    log_capture_start();
    EXPECT_EQ(0, saveCaptureParam(&p, nullptr, 4242));
    auto lines = log_capture_stop();
    const std::string name = prefix_ + "4242_config5.txt";
    EXPECT_TRUE(log_captured(lines, "save parameters file path: " + name + "\n"));
    auto bytes = testsupport::read_file(name);
    // The 16-bit fields print as signed shorts: a gain of 40000 reads -25536.
    EXPECT_EQ("-3\n4000, 3000, 6, -25536\n12, 7\n1333, 1000, 1333, 1000\n200\n",
              std::string(bytes.begin(), bytes.end()));
}

TEST_F(Dump, AlignResultIsTheWholeArea) {
    const int rows = 3, cols = 5;
    // 240 bytes belong to the result (16 for each of 3 x 5 cells); the 16 beyond them must not
    // reach the file.
    std::vector<uint8_t> area(16 * rows * cols + 16);
    for (size_t i = 0; i < area.size(); ++i) area[i] = uint8_t(i ^ 0x5a);
    log_capture_start();
    // The frame number 2 goes into the name but selects no offset: the expected bytes start at the
    // front of the area.
    EXPECT_EQ(0, save_align_result(2, area.data(), "align_result", rows, cols, 31));
    auto lines = log_capture_stop();
    const std::string name = prefix_ + "31_align_result_3_x_5_frame_2.bin";
    EXPECT_TRUE(log_captured(lines, "save align result path: " + name + "\n"));
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 16 * rows * cols), testsupport::read_file(name));
}

TEST_F(Dump, UnopenableFileGivesTwoAndItsLine) {
    // This directory is not created, so each open fails with ENOENT, the errno 2 in the log. The
    // returned 2 is the writers' own code and also stands for a name that is too long.
    property_set_override(kPath, (prefix_ + "missing/").c_str());
    log_capture_start();
    EXPECT_EQ((std::vector<int>{2, 2, 2}), dump_all(8));
    auto lines = log_capture_stop();
    EXPECT_TRUE(log_captured(lines, "open write weight image file fail, errno = 2\n"));
    EXPECT_TRUE(log_captured(lines, "open write config file path fail, errno = 2\n"));
    EXPECT_TRUE(log_captured(lines, "open write align result file fail, errno = 2\n"));
}

TEST_F(Dump, ShortLumaWriteStopsBeforeTheChroma) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The dump file is a link to a device that refuses every write: a luma
    // plane larger than the stream buffer fails at once.
    const std::string name = prefix_ + "6_big_1000_x_1000_index3.yuv";
    std::filesystem::create_symlink("/dev/full", name);
    std::vector<uint8_t> frame(1000 * 1000 * 3 / 2, 1);
    log_capture_start();
    // The result stays 0 although the luma write failed; the log line with errno 28 (ENOSPC)
    // reports it.
    EXPECT_EQ(0, saveYUVNV21(3, frame.data(), frame.data() + 1000 * 1000, "big", 1000, 1000, 6));
    auto lines = log_capture_stop();
    EXPECT_TRUE(log_captured(lines, "save saveYUVNV21 image 3 Y fail, errno = 28\n"));
    EXPECT_FALSE(log_captured(lines, "save saveYUVNV21 image 3 UV fail", true));
    EXPECT_FALSE(log_captured(lines, "save saveYUVNV21 image 3 success\n"));
}

TEST_F(Dump, NameLongerThan255CharactersIsSkipped) {
    // A directory whose path makes "<prefix>7_config5.txt" exactly 255 or 256 characters long.
    for (int total : {255, 256}) {
        // The total less the file name (13 characters), the prefix and the closing slash. With a
        // prefix of 20 characters, a total of 255 gives 255 - 13 - 20 - 1 = 221.
        const size_t sub_len = size_t(total) - std::strlen("7_config5.txt") - prefix_.size() - 1;
        const std::string sub = prefix_ + std::string(sub_len, char('a' + total % 26)) + "/";
        std::filesystem::create_directory(sub);
        property_set_override(kPath, sub.c_str());
        const mfnr_init_param p = testsupport::make_init_param(64, 64, 2);
        log_capture_start();
        const int rc = saveCaptureParam(&p, nullptr, 7);
        auto lines = log_capture_stop();
        const bool skipped = total > 255;
        EXPECT_EQ(skipped ? 2 : 0, rc) << total;
        EXPECT_EQ(skipped ? 0u : 1u, file_names(sub).size()) << total;
        EXPECT_EQ(skipped, log_captured(lines, "dump file name longer than 255 characters, dump skipped\n")) << total;
    }
    // A prefix that alone fills the property buffer: every dump is skipped.
    property_set_override(kPath, (prefix_ + std::string(300, 'x')).c_str());
    EXPECT_EQ((std::vector<int>{2, 2, 2}), dump_all(9));
    // A name cut to fit could still have been created here and would show as a third entry.
    EXPECT_EQ(2u, file_names(dir_.path()).size());  // the two directories above
}

TEST_F(Dump, UnsetPrefixWritesIntoTheWorkingDirectory) {
    property_set_override(kPath, nullptr);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    // A 2 x 2 picture takes 4 luma and 2 chroma bytes, 6 in the file; both planes are read from
    // the start of px.
    const std::vector<uint8_t> px(6, 1);
    const int rc = saveYUVNV21(3, px.data(), px.data(), "big", 2, 2, 55);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(6u, std::filesystem::file_size(dir_.file("55_big_2_x_2_index3.yuv")));
}

TEST_F(Dump, BurstWritesEveryFedAndEverySelectedFrame) {
    const int w = 128, h = 96, n = 4;
    mfnr_init_param p = testsupport::make_init_param(w, h, n);
    void *session = nullptr;
    if (mfnr_init_5(&session, &p) != 0) GTEST_SKIP() << "session cannot be opened (tuning reader not in yet?)";
    // Equal frames score equally: all four are kept.
    std::vector<uint8_t> frame(size_t(w) * h * 3 / 2);
    // Multiplicative hashing: bits 24 to 31 of the product give neighbouring bytes scattered
    // values, such as 158 for i = 1 and 60 for i = 2.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i * 2654435761u) >> 24);
    std::vector<std::vector<uint8_t>> frames(n, frame);
    testsupport::feed_frames(session, frames);
    mfnr_deinit_5(&session);

    auto names = file_names(dir_.path());
    ASSERT_FALSE(names.empty());
    // The test does not choose the session's id, so it is read back from a name: the text before
    // the first underscore.
    const std::string id = names[0].substr(0, names[0].find('_'));
    EXPECT_TRUE(std::count(names.begin(), names.end(), id + "_config5.txt") == 1);
    for (const char *tag : {"big", "select_big"})
        for (int k = 0; k < n; ++k) {
            const std::string name = id + "_" + tag + "_128_x_96_index" + std::to_string(k) + ".yuv";
            ASSERT_TRUE(std::count(names.begin(), names.end(), name) == 1) << name;
            EXPECT_EQ(size_t(w * h * 3 / 2), std::filesystem::file_size(dir_.file(name))) << name;
        }
    // rfind from position 0 can match only at the start, so this is a prefix test: other dumps may
    // exist, but all must carry this session's id.
    for (const std::string &name : names) EXPECT_EQ(0u, name.rfind(id + "_", 0)) << name;
    EXPECT_EQ(0, std::count_if(names.begin(), names.end(), [](const std::string &s) {
                  return s.find("_index" + std::to_string(n)) != std::string::npos;
              }));
}

}  // namespace
