// The sound ranges of the tuning keys: the built-in table, the list in the
// bundled file's header, and the warning lines at session set-up.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "include/mfnr.h"
#include "platform/log.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"
#include "tuning/tuning_param.h"
#include "tuning/tuning_ranges.h"

namespace {

// One line of the list, with both bounds parsed to double so that they can be compared exactly
// with the table.
struct listed_range {
    std::string key;
    double lo, hi;
};

// The "Sound ranges" list of the bundled file's header comment.
std::vector<listed_range> ranges_in_bundled_header() {
    pugi::xml_document doc;
    // pugixml drops comments unless parse_comments is set. EXPECT is used because googletest's
    // ASSERT macros need a function returning void; after a failed load the list is empty and the
    // caller's size check stops the test.
    EXPECT_TRUE(doc.load_file(MFNR_DEFAULT_TUNING, pugi::parse_default | pugi::parse_comments));
    std::vector<listed_range> out;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_comment) continue;
        std::istringstream text(n.value());
        std::string line;
        bool in_list = false;
        // Matches an indented key followed by its bounds, as in "  some_key  0..0.5", which gives
        // 0 and 0.5. The two dots separate the bounds, while a single dot belongs to a number.
        // Lines of any other shape are passed over without ending the list.
        const std::regex entry(R"(^\s+([a-z0-9_]+)\s+([-0-9.eE+]+)\.\.([-0-9.eE+]+)\s*$)");
        while (std::getline(text, line)) {
            if (line.find("Sound ranges:") != std::string::npos) in_list = true;
            std::smatch m;
            if (in_list && std::regex_match(line, m, entry))
                out.push_back({m[1], std::strtod(m[2].str().c_str(), nullptr), std::strtod(m[3].str().c_str(), nullptr)});
        }
    }
    return out;
}

}  // namespace

// Compares by position, so the header has to list the keys in table order as well as with the same
// bounds. A range changed in one place must be changed in the other.
TEST(TuningRanges, BundledHeaderListsExactlyTheBuiltInRanges) {
    size_t count = 0;
    const tuning_range *table = tuning_ranges(&count);
    const std::vector<listed_range> listed = ranges_in_bundled_header();
    // Has to be fatal: the loop below indexes listed up to the table's count.
    ASSERT_EQ(listed.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(listed[i].key, table[i].key) << i;
        EXPECT_EQ(listed[i].lo, table[i].lo) << table[i].key;
        EXPECT_EQ(listed[i].hi, table[i].hi) << table[i].key;
    }
}

TEST(TuningRanges, EveryBundledLevelIsInsideItsRanges) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(MFNR_DEFAULT_TUNING));
    int levels = 0;
    for (pugi::xml_node l = doc.child("MFNR5.2").child("tuning_param").child("sensor_mfnr52_level"); l;
         l = l.next_sibling("sensor_mfnr52_level")) {
        // Reading the file at a level's own gain selects that same level, so each one is checked
        // through the real reader and not from the raw XML.
        const float gain = l.attribute("gain").as_float();
        tuning_param t;
        ASSERT_EQ(tuning_read(MFNR_DEFAULT_TUNING, gain, &t), 0) << gain;
        log_capture_start();
        EXPECT_EQ(tuning_warn_out_of_range(&t), 0) << "level of gain " << gain;
        log_capture_stop();
        ++levels;
    }
    // Without this, a renamed element would leave the loop empty and the test would pass having
    // checked nothing.
    EXPECT_GT(levels, 0);
}

// Each case writes a tuning file with a few overrides, opens a session on it and compares the
// complete list of warnings. A repeated, missing or reordered line therefore fails as much as a
// wrong one.
TEST(TuningRanges, InitWarnsOncePerKeyOutsideItsRange) {
    struct warn_case {
        const char *name;
        std::map<std::string, std::string> values;
        std::vector<std::string> lines;  // the warning lines, in order
    };
    // Both bounds belong to the range: 99 gives no warning for increase_ratio and 100 does. Each
    // message shows the value as read and the documented range. With several keys outside, the
    // lines follow the built-in table.
    const warn_case cases[] = {
        {"test defaults", {}, {}},
        {"edges are inside", {{"lens_denoise_ratio", "1"}, {"increase_ratio", "99"}, {"ghost_denoise_ratio", "0"}}, {}},
        {"ghost ratio of 1000",
         {{"ghost_denoise_ratio", "1000"}},
         {"tuning_param ghost_denoise_ratio = 1000 is outside its documented range 0..1\n"}},
        {"negative sigma",
         {{"weight_sigma1", "-0.5"}},
         {"tuning_param weight_sigma1 = -0.5 is outside its documented range 0..1000\n"}},
        {"residual sigma",
         {{"residual_denoise_sigma", "80"}},
         {"tuning_param residual_denoise_sigma = 80 is outside its documented range 0..64\n"}},
        {"patch falloff",
         {{"residual_denoise_patch", "9"}},
         {"tuning_param residual_denoise_patch = 9 is outside its documented range 0..8\n"}},
        {"byte key",
         {{"increase_ratio", "100"}},
         {"tuning_param increase_ratio = 100 is outside its documented range 0..99\n"}},
        {"switch of 2",
         {{"subpixel_align_enable", "2"}},
         {"tuning_param subpixel_align_enable = 2 is outside its documented range 0..1\n"}},
        {"detail weight",
         {{"merge_detail_weight", "17"}},
         {"tuning_param merge_detail_weight = 17 is outside its documented range 0..16\n"}},
        {"detail floor",
         {{"merge_detail_floor", "-1"}},
         {"tuning_param merge_detail_floor = -1 is outside its documented range 0..1530\n"}},
        {"two keys, table order",
         {{"unaligned_thr", "1.5"}, {"sharpen_ratio", "4.25"}},
         {"tuning_param sharpen_ratio = 4.25 is outside its documented range 0..4\n",
          "tuning_param unaligned_thr = 1.5 is outside its documented range 0..1\n"}},
    };
    for (const warn_case &c : cases) {
        testsupport::temp_dir dir;
        mfnr_init_param p =
            testsupport::make_init_param(128, 96, 2, 128, 1, testsupport::write_one_level_tuning(dir, "t.xml", c.values));
        void *handle = nullptr;
        // Capture covers only the opening of the session, so nothing logged while closing it can
        // enter the comparison.
        log_capture_start();
        const int rc = mfnr_init_5(&handle, &p);
        auto lines = log_capture_stop();
        EXPECT_EQ(rc, 0) << c.name;  // the value is still accepted
        // The session opens in spite of the warnings and has to be closed before the next case.
        if (handle) mfnr_deinit_5(&handle);
        std::vector<std::string> warnings;
        // Set-up may log other things too; only warnings under the library's tag are compared.
        for (const auto &l : lines)
            if (l.priority == MFNR_LOG_WARN && l.tag == MFNR_TAG) warnings.push_back(l.message);
        EXPECT_EQ(warnings, c.lines) << c.name;
    }
}
