// mfnr tuning: the level a gain selects, its values, and the library's verdict.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tool_test_support.h"
#include "tuning_levels.h"

namespace {

// Changes the first occurrence only. The check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value; when the pattern is missing the test fails and the text comes
// back unchanged.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t p = text.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) text.replace(p, from.size(), to);
    return text;
}

// The text with the value of the first element `key` inside the level that
// `level` (its attributes) opens set to `value`.
std::string with_level_value(std::string text, const std::string &level, const std::string &key,
                             const std::string &value) {
    const size_t at = text.find(level);
    EXPECT_NE(at, std::string::npos) << level;
    if (at == std::string::npos) return text;
    // Searching from the level's own attributes leaves the same key in earlier levels alone. The
    // match is on the start of the element name, so key must not also begin the name of an element
    // that comes before the wanted one.
    const size_t element = text.find("<" + key, at);
    EXPECT_NE(element, std::string::npos) << key;
    if (element == std::string::npos) return text;
    // Skipping to the end of the opening tag keeps its attributes; the replacement then runs up to
    // the next tag, so only the text between the two changes.
    const size_t start = text.find('>', element) + 1;
    text.replace(start, text.find('<', start) - start, value);
    return text;
}

// One run of the command on one prepared file. Every string in out must appear in stdout, in any
// order.
struct tuning_case {
    const char *name;
    const char *file;  // prepared below
    const char *gain;  // nullptr: the default
    int exit_code;
    std::vector<const char *> out;  // expected in stdout
    // An empty string is found in any text, so "" asks nothing of stderr.
    const char *err;                // expected in stderr
};

class TuningCommand : public testing::Test {
protected:
    scratch_dir dir;
    // The variants are edits of the bundled tuning, made afresh for each test. Each edit first
    // checks that its pattern is there, so a bundled file with other attributes fails here and not
    // as a puzzling verdict later.
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        const std::string bundled = read_text(MFNR_TOOL_TUNING);
        ASSERT_FALSE(bundled.empty());
        write_file(dir.file("bundled.xml"), bundled);
        // Gains 1, 8, 4, 8, 16: the scan stops before the first gain above the sensor gain.
        write_file(dir.file("unsorted.xml"), replaced(bundled, "gain=\"2\" level=\"1\"", "gain=\"8\" level=\"1\""));
        // The level for gains 4..8 is switched off.
        std::string off = bundled;
        size_t level2 = off.find("gain=\"4\" level=\"2\"");
        ASSERT_NE(level2, std::string::npos);
        // The search starts at the level with gain 4, so the levels before it stay enabled.
        size_t enable = off.find(">1</enable>", level2);
        ASSERT_NE(enable, std::string::npos);
        // 11 is the length of the matched text, and the new text is just as long.
        off.replace(enable, 11, ">0</enable>");
        write_file(dir.file("disabled.xml"), off);
        // A value only level 2 holds, to see that level's values printed.
        write_file(dir.file("marked.xml"),
                   with_level_value(bundled, "gain=\"4\" level=\"2\"", "ratio_resolution", "201"));
        // An element between two levels is not a level.
        write_file(dir.file("stray.xml"), replaced(bundled, "<sensor_mfnr52_level gain=\"2\"",
                                                   "<note gain=\"1.5\"/><sensor_mfnr52_level gain=\"2\""));
        // Out of range at the level for gains 2..4 only.
        write_file(dir.file("outside.xml"),
                   with_level_value(bundled, "gain=\"2\" level=\"1\"", "ghost_denoise_ratio", "1000"));
        // Its elements are never closed, so it fails as XML, while the next file is well formed
        // and merely holds no level. The command has to tell the two apart: the levels cannot be
        // listed, or there are 0 of them.
        write_file(dir.file("notxml.xml"), "<MFNR5.2><tuning_param>");
        write_file(dir.file("nolevels.xml"), "<MFNR5.2><tuning_param></tuning_param></MFNR5.2>");
    }
};

TEST_F(TuningCommand, LevelValuesAndVerdict) {
    // A host gain is 128 times the sensor gain, which places the edges: 512 is exactly 4.0 and
    // takes level 2, 511 is 3.992 and stays at level 1, and 127 is 0.992, below the first level.
    // In the unsorted file 640 is 5.0; the scan meets gain 8 right after gain 1 and stops at level
    // 0, although a level with gain 4 follows.
    const std::vector<tuning_case> cases = {
        {"default gain", "bundled.xml", nullptr, 0,
         {"levels: 5", "host gain 128 (sensor gain 1.000): level #0", "session: opens",
          "library: selected level = 0, gain = 1.000"},
         ""},
        {"gain 512", "marked.xml", "512", 0,
         {"#2  level=\"2\" gain=\"4\"  host gain 512 and up", "level #2 (level=\"2\", gain=\"4\")",
          "ratio_resolution             uint8    201", "library: selected level = 2, gain = 4.000",
          "range check: every value is inside its documented range"},
         ""},
        {"just below a level", "bundled.xml", "511", 0, {"level #1 (level=\"1\", gain=\"2\")"}, ""},
        {"largest gain takes the last level", "bundled.xml", "65535", 0,
         {"host gain 65535 (sensor gain 511.992): level #4", "library: selected level = 4, gain = 16.000"}, ""},
        {"gain below the first level", "bundled.xml", "0", 1,
         {"host gain 0 (sensor gain 0.000): no level", "it covers host gains 128..65535", "session: does not open"},
         "cannot find match for input gain 0.000"},
        {"gain 127", "bundled.xml", "127", 1, {"no level"}, "selects no level of"},
        {"unsorted gains stop before the larger one", "unsorted.xml", "640", 0,
         {"level #0 (level=\"0\", gain=\"1\")", "library: selected level = 0, gain = 1.000"}, ""},
        {"disabled level", "disabled.xml", "600", 1,
         {"level #2 (level=\"2\", gain=\"4\")", "enable                       uint8    0",
          "library: the chosen level has enable 0"},
         "get tuning param from xml FAILED"},
        {"a value outside its range", "outside.xml", "300", 0,
         {"level #1 (level=\"1\", gain=\"2\")", "ghost_denoise_ratio          float    1000", "range check: 1 warning",
          "warning: tuning_param ghost_denoise_ratio = 1000 is outside its documented range 0..1", "session: opens"},
         ""},
        {"the value outside its range is at another level", "outside.xml", "600", 0,
         {"level #2", "range check: every value is inside its documented range"}, ""},
        {"an element between levels", "stray.xml", "200", 0,
         {"levels: 5", "<note> between the levels is skipped", "level #0 (level=\"0\", gain=\"1\")",
          "library: selected level = 0, gain = 1.000"},
         ""},
        {"not XML", "notxml.xml", nullptr, 1, {"levels: cannot be listed"}, "get tuning param from xml FAILED"},
        {"no levels", "nolevels.xml", nullptr, 1, {"levels: 0", "no gain opens a session"}, "cannot find match"},
        {"missing file", "none.xml", nullptr, 3, {}, "tuning file not found"},
    };
    for (const tuning_case &c : cases) {
        std::vector<std::string> args = {"tuning", dir.file(c.file)};
        // Without a gain the option is left out altogether, so the command's own default is what
        // gets tested.
        if (c.gain) args.insert(args.end(), {"--gain", c.gain});
        tool_run r = run_tool(args);
        // These are EXPECTs, so one failing case does not hide the ones after it; the case name in
        // the message tells them apart.
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out << r.err;
        for (const char *text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << c.name << ": " << text << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
        // The library's own lines are shown by the tool, not passed through.
        EXPECT_EQ(r.err.find("D/zelt_"), std::string::npos) << c.name << "\n" << r.err;
    }
}

// Tests the scan on levels built by hand, with no file and no library run, so it can cover gain
// orders and unreadable gains that the prepared files do not have.
TEST(TuningLevels, ChoiceFollowsTheReadersScan) {
    struct scan_case {
        std::vector<float> gains;  // NaN: no readable gain
        float sensor_gain;
        int level;
    };
    // NaN serves only as a marker in the table; the loop below turns it into gain_readable false
    // with gain 0.
    const float none = std::numeric_limits<float>::quiet_NaN();
    // 1.9921875 is 255/128, the last host gain step below 2.0, so it must still give level 0. In
    // {1, none, 4} at 2.0 the unreadable level does not stop the scan, which moves on to index 1
    // and stops there because 4 is above 2. An unreadable first level gives -1 whatever follows
    // it.
    const std::vector<scan_case> cases = {
        {{1, 2, 4, 8}, 2.0f, 1},       {{1, 2, 4, 8}, 1.9921875f, 0}, {{1, 2, 4, 8}, 1.0f, 0},
        {{1, 2, 4, 8}, 10.0f, 3},      {{1, 2, 4, 8}, 0.5f, -1},      {{3}, 100.0f, 0},
        {{1, 8, 4}, 5.0f, 0},          {{}, 1.0f, -1},                {{none, 2}, 4.0f, -1},
        // A level without a readable gain keeps the gain read last.
        {{1, none, 4}, 2.0f, 1},       {{1, 2, none}, 3.0f, 2},
    };
    for (const scan_case &c : cases) {
        tuning_levels t;
        for (float g : c.gains) {
            tuning_level l;
            l.gain_readable = !std::isnan(g);
            l.gain = l.gain_readable ? g : 0.0f;
            t.levels.push_back(l);
        }
        EXPECT_EQ(level_for_gain(t, c.sensor_gain), c.level) << "sensor gain " << c.sensor_gain << ", "
                                                             << c.gains.size() << " levels";
    }
    // 1.5 * 128 is 192 exactly, while 0.001 * 128 is 0.128 and has to round up to 1. 511.9921875
    // is 65535/128, the largest host gain; 512 would need 65536, which is the answer for a gain
    // that no host gain reaches.
    const std::vector<std::pair<float, long>> host = {{1.0f, 128}, {2.0f, 256}, {1.5f, 192}, {0.001f, 1},
                                                      {0.0f, 0},   {512.0f, 65536}, {511.9921875f, 65535}};
    for (const auto &h : host) EXPECT_EQ(first_host_gain(h.first), h.second) << h.first;
}

}  // namespace
