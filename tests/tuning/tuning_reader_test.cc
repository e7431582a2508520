/*
 * Checks how a tuning file is turned into the parameters for one gain. Most tests build a small
 * XML file from level descriptions, read it at a chosen gain with the log captured, and compare
 * the result code, the fields and the log lines. A marker stored in mv_t0 tells which level was
 * taken. The last tests apply the same reader to the bundled file and also walk its XML directly,
 * to check that each level is complete and that the values are ordered across gains.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/log.h"
#include "tests/common/test_support.h"
#include "tests/common/tuning_xml.h"
#include "tuning/tuning_param.h"

namespace {

// Every key of a level: name, type name, a distinct test value, the field.
#define TUNING_FIELDS(X)                          \
    X(tile_scale0, "uint8", 11)                   \
    X(tile_scale1, "uint8", 12)                   \
    X(tile_scale2, "uint8", 13)                   \
    X(tile_scale3, "uint8", 14)                   \
    X(merge_mode, "uint8", 15)                    \
    X(merge_prefilter, "uint8", 16)               \
    X(ratio_resolution, "uint8", 17)              \
    X(overlap_size, "uint8", 18)                  \
    X(multi_scale_denoise_enable, "uint8", 19)    \
    X(reduce_lum_thr, "uint8", 20)                \
    X(reduce_len_thr, "uint8", 21)                \
    X(reduce_var_thr, "uint8", 22)                \
    X(increase_ratio, "uint8", 23)                \
    X(reserved1, "uint8", 24)                     \
    X(reserved2, "uint8", 25)                     \
    X(reserved3, "uint8", 26)                     \
    X(reserved4, "uint8", 27)                     \
    X(reserved11, "uint8", 28)                    \
    X(reserved12, "uint8", 29)                    \
    X(reserved13, "uint8", 30)                    \
    X(mv_t0, "uint16", 1001)                      \
    X(mv_t1, "uint16", 1002)                      \
    X(mv_t2, "uint16", 1003)                      \
    X(mv_t3, "uint16", 1004)                      \
    X(mv_r0, "uint16", 1005)                      \
    X(mv_r1, "uint16", 1006)                      \
    X(mv_r2, "uint16", 1007)                      \
    X(reserved, "uint16", 1008)                   \
    X(weight_sigma1, "float", 0.25)               \
    X(weight_sigma1_uv, "float", 1.25)            \
    X(weight_sigma2, "float", 2.25)               \
    X(reduce_outliers_sigma, "float", 3.25)       \
    X(lens_denoise_ratio, "float", 4.25)          \
    X(ghost_denoise_ratio, "float", 5.25)         \
    X(ref_add_ratio, "float", 6.25)               \
    X(green_add_ratio, "float", 7.25)             \
    X(sharpen_ratio, "float", 8.25)               \
    X(py_denoise_sigma, "float", 9.25)            \
    X(single_denoise_sigma, "float", 10.25)       \
    X(noise_add_back_ratio, "float", 11.25)       \
    X(single_denoise_sigma_boun, "float", 12.25)  \
    X(lum_sigma, "float", 13.25)                  \
    X(unaligned_thr, "float", 14.25)              \
    X(reserved5, "float", 15.25)                  \
    X(reserved6, "float", 16.25)                  \
    X(reserved7, "float", 17.25)                  \
    X(reserved8, "float", 18.25)                  \
    X(reserved9, "float", 19.25)                  \
    X(reserved10, "float", 20.25)                 \
    X(round_nearest_enable, "uint8", 31)          \
    X(residual_denoise_sigma, "float", 21.25)     \
    X(residual_denoise_static, "float", 0.75)     \
    X(residual_denoise_motion, "float", 22.5)     \
    X(residual_denoise_reject, "float", 2.5)      \
    X(residual_denoise_shot, "float", 0.625)      \
    X(residual_denoise_patch, "float", 1.375)     \
    X(chroma_denoise_sigma, "float", 24.25)       \
    X(chroma_denoise_luma_sigma, "float", 25.25)  \
    X(chroma_denoise_spatial_sigma, "float", 26.25) \
    X(chroma_denoise_reject, "float", 27.25)      \
    X(outside_match_enable, "uint8", 32)          \
    X(subpixel_align_enable, "uint8", 33)         \
    X(merge_detail_weight, "float", 34.5)         \
    X(merge_detail_floor, "float", 35.5)

// What the bundled file must state for a key: its element name and the text of its type attribute.
struct key_info {
    const char *name;
    const char *type;
};

// Expanded from the same field list that drives the reader tests, so a key added there is also
// demanded of the bundled file. The test values are ignored here. The enable key is not in the
// list, as it has no field to compare; a caller that wants it adds it.
const std::vector<key_info> &all_keys() {
#define KEY_INFO(field, type, value) {#field, type},
    static const std::vector<key_info> keys = {TUNING_FIELDS(KEY_INFO)};
#undef KEY_INFO
    return keys;
}

using testsupport::k_absent;
using testsupport::level_values;

// A level with no attributes that holds only enable 1 and the marker mv_t0,
// which tells the levels apart.
level_values bare_level(int marker = 0) {
    // With the attributes absent and defaults off, the level holds nothing the test did not put
    // there. enable has to be present, since a level without it is refused.
    level_values l;
    l.gain = k_absent;
    l.level = k_absent;
    l.defaults = false;
    l.values = {{"enable", "1"}, {"mv_t0", std::to_string(marker)}};
    return l;
}

// Every test file states 4 levels, whatever it holds.
std::string tuning_file(const std::vector<level_values> &levels) { return testsupport::tuning_xml(levels, 4); }

// Everything one read produces. The fields of t mean something only when rc is 0.
struct read_result {
    int rc;
    tuning_param t;
    std::vector<log_record> lines;
};

// Reads the file once and keeps the log lines of just that call.
read_result read_at(const std::string &path, float gain) {
    read_result r;
    // Filling with 0xFF first makes a field the reader forgets to set visible: it would hold 255
    // or 65535 and not a plausible 0.
    std::memset(&r.t, 0xFF, sizeof r.t);
    log_capture_start();
    r.rc = tuning_read(path.c_str(), gain, &r.t);
    r.lines = log_capture_stop();
    return r;
}

// Levels of the given gains, level attributes 0, 1, ... and markers 100, 101, ...
std::vector<level_values> levels_with_gains(const std::vector<std::string> &gains) {
    // The marker is 100 plus the position, so a read that yields mv_t0 = 102 took the third level.
    std::vector<level_values> out;
    for (size_t i = 0; i < gains.size(); ++i) {
        level_values l = bare_level(int(100 + i));
        l.gain = gains[i];
        l.level = std::to_string(i);
        out.push_back(l);
    }
    return out;
}

// Priority, tag and full text must all agree. Use log_captured with its last argument true where
// only part of a line is known.
bool has_line(const std::vector<log_record> &lines, int priority, const char *tag, const std::string &text) {
    for (const log_record &l : lines)
        if (l.priority == priority && l.tag == tag && l.message == text) return true;
    return false;
}

// The reader goes through the levels in file order, moves on while the next gain is not above the
// input, and stops at the first larger one. Result 2 means that even the first level does not fit.
TEST(TuningRead, ChoosesTheLevelByGain) {
    struct select_case {
        const char *name;
        std::vector<std::string> gains;
        float gain;
        int want_rc;
        int want_level;  // index of the chosen level
    };
    // Gains are written as n / 128: 256 gives exactly 2.0 and takes that level, while 255 gives
    // 1.992 and stays on the one before. In {1, 8, 4} at 5.0 the 8 ends the search, so the 4 is
    // never considered; levels must be in ascending order to be found. A gain that is not a number
    // reads as 0 and fits, but a first level with no gain attribute fails.
    const std::vector<select_case> cases = {
        {"2.0 takes the second", {"1", "2", "4", "8"}, 256 / 128.0f, 0, 1},
        {"just below 2 takes the first", {"1", "2", "4", "8"}, 255 / 128.0f, 0, 0},
        {"1.0 takes the first", {"1", "2", "4", "8"}, 128 / 128.0f, 0, 0},
        {"above the last takes the last", {"1", "2", "4", "8"}, 1280 / 128.0f, 0, 3},
        {"below the first fails", {"1", "2", "4", "8"}, 64 / 128.0f, 2, -1},
        {"single level", {"1"}, 3.0f, 0, 0},
        {"single level above the gain", {"2"}, 1.0f, 2, -1},
        {"stops before the first larger gain", {"1", "8", "4"}, 5.0f, 0, 0},
        {"fractional gains", {"1.5", "2.75"}, 2.75f, 0, 1},
        {"first level without a gain", {k_absent, "2"}, 3.0f, 2, -1},
        {"first gain not a number", {"x", "2"}, 3.0f, 0, 1},
        // A level without a gain keeps the gain read last (0 before any).
        {"middle level without a gain", {"1", k_absent, "4"}, 3.0f, 0, 1},
        {"last level without a gain", {"1", k_absent}, 3.0f, 0, 1},
    };
    testsupport::temp_dir dir;
    for (const select_case &c : cases) {
        const std::string path = dir.file("levels.xml");
        testsupport::write_file(path, tuning_file(levels_with_gains(c.gains)));
        const read_result r = read_at(path, c.gain);
        EXPECT_EQ(r.rc, c.want_rc) << c.name;
        // The 4 comes from the count stated in the file, not from counting elements: files with
        // one, two or three levels log the same line, and the choice of level does not depend on
        // it.
        EXPECT_TRUE(has_line(r.lines, MFNR_LOG_DEBUG, MFNR_TAG, "xml file contain 4 levels tuning-param\n")) << c.name;
        if (c.want_rc == 0) {
            EXPECT_EQ(r.t.mv_t0, 100 + c.want_level) << c.name;
            // The text ends before the number because the logged gain can differ from the level's
            // own when the attribute is absent; the next test covers that value.
            const bool logged = log_captured(r.lines, "selected level = " + std::to_string(c.want_level) + ", gain = ",
                                             true);
            EXPECT_TRUE(logged) << c.name;
        } else {
            char line[64];
            std::snprintf(line, sizeof line, "cannot find match for input gain %.3f\n", double(c.gain));
            EXPECT_TRUE(has_line(r.lines, MFNR_LOG_ERROR, MFNR_TAG, line)) << c.name;
        }
    }
}

// Shows which gain is reported for a level without one. The first level's gain is not carried
// over: after 1 the second level logs 0.000. Later gains are, so after 2 the following levels log
// 2.000, however many of them lack the attribute.
TEST(TuningRead, GainKeptFromTheLastReadableLevelIsLogged) {
    const struct {
        std::vector<std::string> gains;
        const char *line;
    } cases[] = {
        {{"1", k_absent, "4"}, "selected level = 1, gain = 0.000\n"},
        {{"1", "2", k_absent}, "selected level = 2, gain = 2.000\n"},
        {{"1", "2", k_absent, k_absent}, "selected level = 3, gain = 2.000\n"},
    };
    testsupport::temp_dir dir;
    for (const auto &c : cases) {
        const std::string path = dir.file("levels.xml");
        testsupport::write_file(path, tuning_file(levels_with_gains(c.gains)));
        const read_result r = read_at(path, 3.0f);
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(has_line(r.lines, MFNR_LOG_DEBUG, MFNR_TAG, c.line)) << c.line;
    }
}

// Nodes between the levels are passed over with a debug line and must neither end the search nor
// be counted as levels.
TEST(TuningRead, OnlyLevelElementsAreLevels) {
    struct stray_case {
        const char *name;
        std::vector<std::string> gains;
        size_t after_level;      // the stray text follows this level
        std::string stray;       // raw XML
        std::string renamed;     // non-empty: level 1 gets this element name instead
        int want_marker;         // of the chosen level
        const char *skip_line;   // debug line of the skipped node
    };
    // Input gain is 3.0 throughout. The note with gain 2 would fit if it were taken for a level,
    // yet marker 100 shows the first level stays chosen. In the last case the second level is
    // renamed, and the search continues past it to 2.5, marker 102. A text node has no name, hence
    // the empty brackets in its line.
    const stray_case cases[] = {
        {"element after the first level", {"1", "2"}, 0, "    <note/>\n", "", 101,
         "skipping <note> between tuning levels\n"},
        {"element after the last level", {"1", "2"}, 1, "    <note/>\n", "", 101,
         "skipping <note> between tuning levels\n"},
        {"element with a gain of its own", {"1", "4"}, 0, "    <note gain=\"2\"/>\n", "", 100,
         "skipping <note> between tuning levels\n"},
        {"text between levels", {"1", "2"}, 0, "    stray text\n", "", 101, "skipping <> between tuning levels\n"},
        {"level under another name", {"1", "2", "2.5"}, 2, "", "other_level", 102,
         "skipping <other_level> between tuning levels\n"},
    };
    testsupport::temp_dir dir;
    for (const stray_case &c : cases) {
        std::vector<level_values> levels = levels_with_gains(c.gains);
        levels[c.after_level].after = c.stray;
        // Only the element name changes; gain and marker stay, so the level would be a valid match
        // if names were ignored.
        if (!c.renamed.empty()) levels[1].tag = c.renamed;
        const std::string path = dir.file("levels.xml");
        testsupport::write_file(path, tuning_file(levels));
        const read_result r = read_at(path, 3.0f);
        ASSERT_EQ(r.rc, 0) << c.name;
        EXPECT_EQ(r.t.mv_t0, c.want_marker) << c.name;
        EXPECT_TRUE(has_line(r.lines, MFNR_LOG_DEBUG, MFNR_TAG, c.skip_line)) << c.name;
    }
}

// Result -1 marks a level that was found but is switched off, as distinct from 2 for no matching
// level.
TEST(TuningRead, EnableAndLevelAttribute) {
    struct enable_case {
        const char *name;
        std::string enable;
        std::string level;
        int want_rc;
        const char *want_line;
        int want_priority;
    };
    // enable is kept as one byte, so 256 becomes 0 and disables, while 2 is nonzero and enables.
    // The logged level is the attribute's value and not the position: this file has a single
    // level, and it logs 3. A missing attribute logs 0.
    const std::vector<enable_case> cases = {
        {"enable 0", "0", "3", -1, "enable is 0 in config\n", MFNR_LOG_DEBUG},
        {"enable missing", k_absent, "3", -1, "enable is 0 in config\n", MFNR_LOG_DEBUG},
        {"enable 256 keeps low bits", "256", "3", -1, "enable is 0 in config\n", MFNR_LOG_DEBUG},
        {"enable 2", "2", "3", 0, "selected level = 3, gain = 1.000\n", MFNR_LOG_DEBUG},
        {"level attribute missing", "1", k_absent, 0, "selected level = 0, gain = 1.000\n", MFNR_LOG_DEBUG},
    };
    testsupport::temp_dir dir;
    for (const enable_case &c : cases) {
        std::vector<level_values> levels = levels_with_gains({"1"});
        levels[0].values["enable"] = c.enable;
        levels[0].level = c.level;
        const std::string path = dir.file("levels.xml");
        testsupport::write_file(path, tuning_file(levels));
        const read_result r = read_at(path, 1.0f);
        EXPECT_EQ(r.rc, c.want_rc) << c.name;
        EXPECT_TRUE(has_line(r.lines, c.want_priority, MFNR_TAG, c.want_line)) << c.name;
    }
}

// Writes a different value under each key and expects it in the field of the same name, so two
// swapped keys cannot go unnoticed. The uint16 values start at 1001, which a read through one byte
// would cut to 233. The float values are multiples of 1/8 and survive the trip through text
// exactly, which permits plain equality.
TEST(TuningRead, EveryKeyReachesItsField) {
    level_values l = bare_level();
    l.gain = "1";
    l.level = "0";
// Turns each value into XML text under its key; this also replaces the marker in mv_t0, while
// enable keeps its 1.
#define KEY_TEXT(field, type, value) l.values[#field] = testing::PrintToString(value);
    TUNING_FIELDS(KEY_TEXT)
#undef KEY_TEXT
    testsupport::temp_dir dir;
    const std::string path = dir.file("keys.xml");
    testsupport::write_file(path, tuning_file({l}));
    const read_result r = read_at(path, 1.0f);
    ASSERT_EQ(r.rc, 0);
// The cast gives the expected value the field's own type, so the comparison involves no mixed
// types.
#define KEY_CHECK(field, type, value) EXPECT_EQ(r.t.field, decltype(r.t.field)(value)) << #field;
    TUNING_FIELDS(KEY_CHECK)
#undef KEY_CHECK
    EXPECT_FALSE(log_captured(r.lines, " zelt_xml_praser_get:", true));
}

// A missing key is not an error. The marker is 0 here, so no stored key contributes a nonzero
// byte.
TEST(TuningRead, KeysALevelLacksReadAsZero) {
    level_values l = bare_level();
    l.gain = "1";
    testsupport::temp_dir dir;
    const std::string path = dir.file("bare.xml");
    testsupport::write_file(path, tuning_file({l}));
    const read_result r = read_at(path, 1.0f);
    ASSERT_EQ(r.rc, 0);
    tuning_param zero;
    std::memset(&zero, 0, sizeof zero);
    // Compares the raw bytes, padding included. As read_at filled the struct with 0xFF, this
    // passes only if the reader clears all of it.
    EXPECT_EQ(std::memcmp(&r.t, &zero, sizeof zero), 0);
}

// An absent or malformed document gives result 1 and one common error line, whatever the cause.
TEST(TuningRead, UnreadableFilesFailCleanly) {
    testsupport::temp_dir dir;
    std::string good = tuning_file(levels_with_gains({"1", "2"}));
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::string noise(4096, '\0');
    for (char &ch : noise) ch = char(gen() & 0xFF);
    struct file_case {
        const char *name;
        std::string content;  // k_absent: no file at all
    };
    const std::vector<file_case> cases = {
        {"missing file", k_absent},
        {"empty file", ""},
        {"not XML", "gain = 1\n"},
        {"mismatched tags", "<MFNR5.2><tuning_param></MFNR5.2>"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"random bytes", noise},
    };
    for (const file_case &c : cases) {
        // The file name carries the case's index, so the missing file cannot be one left by
        // another case.
        const std::string path = dir.file(std::string("f") + std::to_string(&c - cases.data()) + ".xml");
        if (c.content != k_absent) testsupport::write_file(path, c.content);
        const read_result r = read_at(path, 1.0f);
        EXPECT_EQ(r.rc, 1) << c.name;
        EXPECT_TRUE(has_line(r.lines, MFNR_LOG_ERROR, MFNR_TAG, "init for xml params error\n")) << c.name;
    }
    const read_result r = read_at(dir.path(), 1.0f);  // a directory
    EXPECT_EQ(r.rc, 1);
    // With no path the call has to fail before it writes anything, since the output pointer is
    // null too.
    EXPECT_EQ(tuning_read(nullptr, 1.0f, nullptr), 1);
}

// Lets each allocation of a read fail in turn and expects the same result as for an unreadable
// file.
TEST(TuningRead, NoMemoryForDocumentOrSlots) {
    testsupport::temp_dir dir;
    const std::string path = dir.file("levels.xml");
    testsupport::write_file(path, tuning_file(levels_with_gains({"1"})));
    // The document, then the two slots; the fourth allocation is never made.
    const struct {
        // Position of the first failing allocation, counted from 1. At 4 nothing fails, which also
        // pins the number of allocations: one more in the reader would turn that case into a
        // failure.
        long fail_from;
        int want_rc;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 0}};
    for (const auto &c : cases) {
        tuning_param t;
        std::memset(&t, 0, sizeof t);
        // Switched on just before the read and off right after it, so that building the file and
        // the later checks are not affected.
        alloc_fail_from(c.fail_from);
        log_capture_start();
        const int rc = tuning_read(path.c_str(), 1.0f, &t);
        const auto lines = log_capture_stop();
        alloc_fail_from(0);
        EXPECT_EQ(rc, c.want_rc) << c.fail_from;
        EXPECT_EQ(log_captured(lines, "init for xml params error\n"), c.want_rc != 0) << c.fail_from;
    }
}

// The bundled default file: five levels for gains 1, 2, 4, 8 and 16.
TEST(DefaultTuning, LoadsForEveryGainFromOne) {
    struct gain_case {
        float gain;
        int want_rc;
        int want_level;
    };
    // 127 / 128 lies just under the first level and fails. 7.9921875 is 1023 / 128, one step under
    // 8, and still takes the third level. 511.9921875 is 65535 / 128, the largest 16-bit number of
    // steps, and takes the last level like any gain from 16 up.
    const gain_case cases[] = {{0.5f, 2, -1}, {127 / 128.0f, 2, -1}, {1.0f, 0, 0},  {1.5f, 0, 0},
                               {2.0f, 0, 1},  {3.0f, 0, 1},          {4.0f, 0, 2},  {7.9921875f, 0, 2},
                               {8.0f, 0, 3},  {16.0f, 0, 4},         {20.0f, 0, 4}, {511.9921875f, 0, 4}};
    for (const gain_case &c : cases) {
        const read_result r = read_at(MFNR_DEFAULT_TUNING, c.gain);
        ASSERT_EQ(r.rc, c.want_rc) << c.gain;
        if (r.rc != 0) continue;
        // No key missing, of another type or with another count.
        EXPECT_FALSE(log_captured(r.lines, " zelt_xml_praser_get:", true)) << c.gain;
        EXPECT_TRUE(log_captured(r.lines, "selected level = " + std::to_string(c.want_level) + ", gain = ", true))
            << c.gain;
        // These settings have to be the same in each bundled level, so they are checked whichever
        // one was chosen.
        EXPECT_EQ(r.t.tile_scale0, 32);
        EXPECT_EQ(r.t.tile_scale1, 16);
        EXPECT_EQ(r.t.tile_scale2, 16);
        EXPECT_EQ(r.t.tile_scale3, 8);
        EXPECT_EQ(r.t.merge_mode, 0);
        EXPECT_EQ(r.t.multi_scale_denoise_enable, 1);
    }
}

// First looks at the raw XML of each level, which shows missing keys that the reader would
// silently turn into 0, then reads the level and checks the values themselves.
TEST(DefaultTuning, EveryLevelHoldsEveryKeyWithSoundValues) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(MFNR_DEFAULT_TUNING));
    const pugi::xml_node root = doc.child("MFNR5.2").child("tuning_param");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.child("level_num").child_value(), "5");
    std::vector<float> gains;
    std::vector<tuning_param> levels;
    // Steps over all siblings and not just the level elements, so that a stray node after the
    // first level fails the name check below and is not skipped.
    for (pugi::xml_node lvl = root.child("sensor_mfnr52_level"); lvl; lvl = lvl.next_sibling()) {
        ASSERT_STREQ(lvl.name(), "sensor_mfnr52_level");
        gains.push_back(lvl.attribute("gain").as_float());
        EXPECT_TRUE(lvl.attribute("level"));
        std::vector<key_info> keys = all_keys();
        keys.push_back({"enable", "uint8"});
        for (const key_info &k : keys) {
            const pugi::xml_node e = lvl.child(k.name);
            ASSERT_TRUE(e) << k.name;
            EXPECT_STREQ(e.attribute("type").value(), k.type) << k.name;
            EXPECT_STREQ(e.attribute("length").value(), "1") << k.name;
            // The default attribute repeats the value as text, so both must be edited together,
            // down to the spelling: 1 and 1.0 would not match.
            EXPECT_STREQ(e.attribute("default").value(), e.child_value()) << k.name;
        }
        EXPECT_STREQ(lvl.child("enable").child_value(), "1");
        // The ascending gains make a read at this level's gain return this level; the list of
        // gains is checked after the loop.
        const read_result r = read_at(MFNR_DEFAULT_TUNING, gains.back());
        ASSERT_EQ(r.rc, 0);
        levels.push_back(r.t);
    }
    // Also fixes the number of levels and their order, which the level-to-level comparisons below
    // rely on.
    ASSERT_EQ(gains, (std::vector<float>{1, 2, 4, 8, 16}));
    for (size_t i = 0; i < levels.size(); ++i) {
        const tuning_param &t = levels[i];
        for (float v : {t.weight_sigma1, t.weight_sigma1_uv, t.weight_sigma2, t.reduce_outliers_sigma, t.lum_sigma,
                        t.py_denoise_sigma, t.single_denoise_sigma, t.single_denoise_sigma_boun})
            EXPECT_TRUE(std::isfinite(v) && v > 0.0f) << "level " << i;
        EXPECT_LE(t.ghost_denoise_ratio, 1.0f);  // larger ratios leave the 8-bit range
        EXPECT_LE(t.sharpen_ratio, 4.0f);
        EXPECT_LT(t.increase_ratio, 100);        // keeps reinforced weight sums in 16 bits
        EXPECT_LT(t.reduce_var_thr, 128);
        // The four thresholds must not decrease; equal neighbours are allowed.
        EXPECT_TRUE(t.mv_t0 <= t.mv_t1 && t.mv_t1 <= t.mv_t2 && t.mv_t2 <= t.mv_t3);
        // The first level has no predecessor to compare with.
        if (i == 0) continue;
        // Higher gains denoise at least as strongly.
        const tuning_param &p = levels[i - 1];
        EXPECT_GE(t.weight_sigma1, p.weight_sigma1) << i;
        EXPECT_GE(t.weight_sigma1_uv, p.weight_sigma1_uv) << i;
        EXPECT_GE(t.py_denoise_sigma, p.py_denoise_sigma) << i;
        EXPECT_GE(t.single_denoise_sigma_boun, p.single_denoise_sigma_boun) << i;
        // Sharpening goes the other way: it may stay equal or fall as the gain rises, but not
        // grow.
        EXPECT_LE(t.sharpen_ratio, p.sharpen_ratio) << i;
    }
}

}  // namespace
