// The pieces of mfnr replay: reading the configuration dump, and describing
// where two pictures or two alignment results differ.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump_session.h"
#include "replay_compare.h"
#include "replay_stages.h"

namespace {

// The dump is five text lines. Of these the test reads back width, height, frame count and gain
// from the second, the thread count as the second number of the third, the region width as the
// third number of the fourth, and the last line as one byte.
TEST(ReplayParts, ConfigurationDumpIsReadBackAsTheInitRecord) {
    struct config_case {
        const char *name;
        const char *text;
        bool ok;
        int width, height, frames, gain, thread_num, roi_w, aux;
        // Part of the message expected when ok is false; it stays empty in rows that parse.
        const char *why;
    };
    // A negative number stands for the uint16 with the same bits, so 65536 is added: -1 is read as
    // 65535 and -25536 as 40000. The last line must fit a byte, so 255 is accepted and 256
    // refused. A wrong number of lines has its own message, while a missing field, trailing text
    // and a value out of range share one.
    const std::vector<config_case> cases = {
        {"plain", "0\n4000, 3000, 6, 512\n7, 4\n1333, 1000, 1334, 1000\n0\n", true, 4000, 3000, 6, 512, 4, 1334, 0, ""},
        // "%hd" writes the uint16 fields as signed numbers.
        {"gain above 32767", "1\n64, 64, 2, -1\n0, 17\n21, 21, 21, 21\n255\n", true, 64, 64, 2, 65535, 17, 21, 255, ""},
        {"width above 32767", "0\n-25536, 64, 2, 128\n0, 0\n0, 0, -1, 0\n3\n", true, 40000, 64, 2, 128, 0, 65535, 3, ""},
        {"four lines", "0\n64, 64, 2, 128\n0, 0\n0, 0, 0, 0\n", false, 0, 0, 0, 0, 0, 0, 0, "has 4 lines, 5 expected"},
        {"a field missing", "0\n64, 64, 2\n0, 0\n0, 0, 0, 0\n0\n", false, 0, 0, 0, 0, 0, 0, 0, "five configuration lines"},
        {"trailing text", "0\n64, 64, 2, 128 x\n0, 0\n0, 0, 0, 0\n0\n", false, 0, 0, 0, 0, 0, 0, 0, "five configuration lines"},
        {"aux byte too large", "0\n64, 64, 2, 128\n0, 0\n0, 0, 0, 0\n256\n", false, 0, 0, 0, 0, 0, 0, 0, "five configuration lines"},
    };
    for (const config_case &c : cases) {
        // cfg and why are new for each row, so a field that the parser leaves unset cannot pass
        // with the value of the row before.
        capture_config cfg;
        std::string why;
        ASSERT_EQ(parse_capture_config(c.text, &cfg, &why), c.ok) << c.name << ": " << why;
        if (!c.ok) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
            // After a refusal only the message is checked; the contents of cfg are not relied on.
            continue;
        }
        EXPECT_EQ(cfg.width, c.width) << c.name;
        EXPECT_EQ(cfg.height, c.height) << c.name;
        EXPECT_EQ(cfg.frame_total, c.frames) << c.name;
        EXPECT_EQ(cfg.gain, c.gain) << c.name;
        EXPECT_EQ(cfg.thread_num, c.thread_num) << c.name;
        EXPECT_EQ(cfg.roi_w, c.roi_w) << c.name;
        EXPECT_EQ(cfg.aux_byte, c.aux) << c.name;
    }
}

TEST(ReplayParts, PictureDifferencesAreNamedByPlaneAndPlace) {
    // 4 x 2 NV21: 8 luma bytes, then V U V U.
    const std::vector<uint8_t> dumped = {10, 11, 12, 13, 14, 15, 16, 17, 100, 101, 102, 103};
    struct picture_case {
        size_t offset;  // the byte the host has one higher; SIZE_MAX for none
        const char *expected;
    };
    // Offset 6 in a row of 4 is x 2, y 1. From offset 8 on the bytes are chroma pairs with V
    // first: offset 10 is 2 bytes into the chroma, so it is the V of the second pair, at (1,0).
    const std::vector<picture_case> cases = {
        {SIZE_MAX, "same (12 bytes)"},
        {0, "luma (0,0) 10->11"},
        {6, "luma (2,1) 16->17"},
        {8, "V (0,0) 100->101"},
        {9, "U (0,0) 101->102"},
        {10, "V (1,0) 102->103"},
    };
    for (const picture_case &c : cases) {
        std::vector<uint8_t> host = dumped;
        if (c.offset != SIZE_MAX) host[c.offset]++;
        byte_difference d = compare_nv21(dumped, host, 4, 2);
        EXPECT_EQ(d.same, c.offset == SIZE_MAX);
        EXPECT_EQ(d.differing, c.offset == SIZE_MAX ? 0u : 1u);
        EXPECT_NE(d.summary.find(c.expected), std::string::npos) << d.summary;
    }
    std::vector<uint8_t> host = dumped;
    // Byte 1 is at (1,0) and byte 7 at (3,1), so the box around the differences runs over x 1..3
    // and y 0..1.
    host[1] = 0, host[7] = 0;
    byte_difference d = compare_nv21(dumped, host, 4, 2);
    EXPECT_NE(d.summary.find("differs: 2 of 12 bytes (luma 2, chroma 0), luma box x 1..3 y 0..1"), std::string::npos)
        << d.summary;
    // The chroma was not touched, so its PSNR is the fixed value for equal data.
    EXPECT_NE(d.summary.find("chroma 100.00 dB"), std::string::npos) << d.summary;
    // With one byte missing the lengths are reported, not the differing bytes.
    EXPECT_NE(compare_nv21(dumped, std::vector<uint8_t>(11, 0), 4, 2).summary.find("length differs: dump 12 bytes, host 11"),
              std::string::npos);
}

TEST(ReplayParts, AlignmentDifferencesAreNamedByPlaneAndTile) {
    const int rows = 2, cols = 3;
    // 16 bytes per tile make 96 bytes for 2 x 3 tiles. The four int16 planes fill the first 8 * 6
    // = 48, and the other 48 follow them.
    std::vector<uint8_t> dumped(16 * rows * cols, 0);
    struct align_case {
        size_t plane, tile;  // the int16 entry changed
        const char *expected;
    };
    const std::vector<align_case> cases = {
        {0, 0, "plane 0 tile (0,0) 0->-2"},
        {1, 4, "plane 1 tile (1,1) 0->-2"},
        {3, 5, "plane 3 tile (1,2) 0->-2"},
    };
    for (const align_case &c : cases) {
        std::vector<uint8_t> host = dumped;
        const int16_t v = -2;
        // The buffer is raw bytes, so the entry is copied in with memcpy and not written through
        // an int16 pointer. Plane 1, tile 4 starts at byte 2 * (1 * 6 + 4) = 20, and tile 4 in
        // rows of 3 is row 1, column 1.
        std::memcpy(host.data() + 2 * (c.plane * rows * cols + c.tile), &v, 2);
        byte_difference d = compare_align_result(dumped, host, rows, cols);
        EXPECT_FALSE(d.same);
        // Going from 0 to -2 changes both bytes of the int16, hence 2 differing bytes but a single
        // tile entry.
        EXPECT_NE(d.summary.find("differs: 2 of 96 bytes, 1 tile entries"), std::string::npos) << d.summary;
        EXPECT_NE(d.summary.find(c.expected), std::string::npos) << d.summary;
    }
    // Past the four planes: the rest of the area.
    std::vector<uint8_t> host = dumped;
    // Byte 90 lies past the 48 bytes of the planes, so the difference must be reported without
    // naming a tile.
    host[90] = 1;
    EXPECT_NE(compare_align_result(dumped, host, rows, cols).summary.find("only in the area after the four tile planes"),
              std::string::npos);
    EXPECT_TRUE(compare_align_result(dumped, dumped, rows, cols).same);
}

TEST(ReplayParts, ABurstTheHostRefusedHasNoFinalPicture) {
    // Sessions as scanned, without files to read: only which dumps exist counts here.
    dump_session device, host;
    device.id = 1, host.id = 2;
    device.config.width = host.config.width = 64;
    device.config.height = host.config.height = 64;
    device.pictures["select_big"][0] = "1_select_big_64_x_64_index0.yuv";
    host.pictures["select_big"][0] = "2_select_big_64_x_64_index0.yuv";
    struct refused_case {
        bool device_merged;
        // The return value of the burst on the host: 0 in the row where it ran, -1 where it was
        // refused.
        int host_rc;
        bool final_same;
        const char *final_text;
    };
    // A missing final picture counts as agreement only when both sides lack it: the dump has no
    // merged picture and the host's burst failed. If just one side produced a picture, the check
    // must be reported as different.
    const std::vector<refused_case> cases = {
        {false, -1, true, "none on either side (no merged picture dumped; the host's burst returned -1)"},
        {true, -1, false, "the device dumped big_merge, but the host's burst returned -1"},
        {false, 0, false, "no merged picture in the dump to compare with"},
    };
    for (const refused_case &c : cases) {
        // Each row works on its own copy, so a big_merge entry added for one row is gone in the
        // next.
        dump_session d = device;
        if (c.device_merged) d.pictures["big_merge"][0] = "1_big_merge_64_x_64_index0.yuv";
        std::vector<stage_check> checks = compare_replay("/nonexistent/", d, "/nonexistent/", host, {}, c.host_rc);
        ASSERT_FALSE(checks.empty());
        // The final picture is the last check in the list. ASSERT_FALSE above guards back() and
        // the access to checks[0], which are undefined on an empty vector.
        const stage_check &fin = checks.back();
        EXPECT_EQ(fin.label, "final picture");
        EXPECT_EQ(fin.same, c.final_same) << fin.summary;
        EXPECT_NE(fin.summary.find(c.final_text), std::string::npos) << fin.summary;
        // The select_big files cannot be read: never reported as the same.
        EXPECT_EQ(checks[0].label, "select_big index 0");
        EXPECT_FALSE(checks[0].same) << checks[0].summary;
    }
}

}  // namespace
