// Command-line errors: exit codes and messages, and no crash on any of them.
#include <string>
#include <vector>

#include "image_io.h"
#include "scene.h"
#include "tool_test_support.h"

namespace {

// One row of the table below. The loop passes args through expand, runs the tool with them,
// compares exit_code exactly and looks for message as a substring of stderr. An empty message is
// found in any text, so such a row checks the exit code alone.
struct cli_case {
    const char *name;
    std::vector<std::string> args;  // "@name" is replaced by the path of a prepared file
    int exit_code;
    const char *message;  // expected in stderr
};

// googletest builds a new fixture object for each TEST_F and calls SetUp before the body, so both
// tests start from freshly prepared files and one may add files to the folder "empty" without
// disturbing the other.
class CliErrors : public testing::Test {
protected:
    scratch_dir dir;
    void SetUp() override {
        // A fatal assertion returns from SetUp, and googletest then skips the test body. Without
        // this stop the writes and the shell command below would run with paths built from an
        // empty folder name.
        ASSERT_FALSE(dir.path.empty());
        // Two 64 x 64 frames as raw NV21 and as PNG, one 66 x 64 PNG, one odd-sized PNG.
        synthetic_burst b = make_burst(64, 64, 2, kNoiseMid, 3);
        for (int k = 0; k < 2; k++) {
            const nv21_image &f = b.noisy[size_t(k)];
            // The same frame is stored twice: the .nv21 file holds bare samples, so its size has
            // to come from --size, while the .png file carries its own size.
            ASSERT_TRUE(write_frame(dir.file("f" + std::to_string(k) + ".nv21"), f).ok());
            ASSERT_TRUE(write_frame(dir.file("f" + std::to_string(k) + ".png"), f).ok());
        }
        // 66 is even, so next to a 64 x 64 frame this picture can only fail for the difference in
        // size. The 65 wide one below fails for being odd, even when it is paired with itself.
        ASSERT_TRUE(write_rgb(dir.file("wide.png"), make_rgb(66, 64, 90)).ok());
        ASSERT_TRUE(write_rgb(dir.file("odd.png"), make_rgb(65, 64, 90)).ok());
        // A 64 x 64 NV21 frame needs 64 * 64 * 3 / 2 = 6144 bytes; 100 bytes are there so that the
        // message has both numbers to name.
        write_file(dir.file("short.nv21"), std::string(100, 'x'));
        // The name ends like a picture but the content is not one, so the failure has to come from
        // decoding and not from the extension or from a missing file.
        write_file(dir.file("junk.png"), "not a picture");
        // 65 x 64 raw frames: the length matches, the size is odd.
        write_file(dir.file("odd0.nv21"), std::string(65 * 64 * 3 / 2, 'x'));
        // 65 * 64 * 3 / 2 is evaluated from the left as 4160, 12480, 6240, with nothing rounded
        // away. The second file lets the case give two frames, so it does not stop at the minimum
        // frame count.
        write_file(dir.file("odd1.nv21"), std::string(65 * 64 * 3 / 2, 'x'));
        // The file exists, so the "tuning file not found" error does not apply and the refusal is
        // expected from mfnr_init_5 itself.
        write_file(dir.file("bad.xml"), "<MFNR5.2><tuning_param></tuning_param></MFNR5.2>");
        // One directory has a plain name and the other a picture extension, because the tool
        // reports the two differently: "is a directory, not a frame" against "cannot decode". The
        // single quotes keep a path with spaces in one piece for the shell.
        std::system(("mkdir -p '" + dir.file("empty") + "' '" + dir.file("folder.png") + "'").c_str());
    }
    // Turns "@f0.png" into the path of f0.png in the scratch folder and passes other arguments on
    // unchanged. The file need not exist: "@nothere.png" and "@nodir/out.png" give paths that are
    // meant to fail. For an empty argument a[0] is the terminating null character, so it is kept
    // as it is.
    std::vector<std::string> expand(const std::vector<std::string> &args) const {
        std::vector<std::string> out;
        for (const std::string &a : args) out.push_back(a[0] == '@' ? dir.file(a.substr(1)) : a);
        return out;
    }
};

TEST_F(CliErrors, ExitCodesAndMessages) {
    // The rows expect 2 for a wrong command line, 3 for input that cannot be read or used, 4 for
    // an output that cannot be written and 1 for a refusal while the burst is set up or run. The
    // same kind of mistake can differ by command: an odd --size gives 2 in demo, but 3 in run. The
    // row with both a missing output directory and a missing frame expects 4, which fixes the
    // order of the two checks.
    const std::vector<cli_case> cases = {
        {"no command", {}, 2, ""},
        {"unknown command", {"fuse"}, 2, "unknown command 'fuse'"},
        {"run without frames", {"run"}, 2, "no frames given"},
        {"run unknown option", {"run", "--bogus", "@f0.png"}, 2, "unknown option --bogus"},
        {"run missing value", {"run", "@f0.png", "--gain"}, 2, "option --gain needs a value"},
        {"run threads out of range", {"run", "--threads", "5", "@f0.png", "@f1.png"}, 2, "bad value for --threads"},
        {"run bad size", {"run", "--size", "64", "@f0.nv21", "@f1.nv21"}, 2, "bad value for --size"},
        {"run bad roi", {"run", "--roi", "1,2,3", "@f0.png", "@f1.png"}, 2, "bad value for --roi"},
        {"run gain too large", {"run", "--gain", "65536", "@f0.png", "@f1.png"}, 2, "bad value for --gain"},
        {"run bad output kind", {"run", "-o", "@out.txt", "@f0.png", "@f1.png"}, 2, "output must end in"},
        {"run missing file", {"run", "@nothere.png", "@f1.png"}, 3, "cannot open"},
        {"run missing raw file", {"run", "--size", "64x64", "@nothere.nv21", "@f1.nv21"}, 3, "cannot open"},
        {"run raw needs size", {"run", "@f0.nv21", "@f1.nv21"}, 2, "raw NV21 frames need --size WxH"},
        {"run raw length mismatch", {"run", "--size", "64x64", "@f0.nv21", "@short.nv21"}, 3,
         "has 100 bytes, but 64x64 NV21 needs 6144"},
        {"run raw wrong size", {"run", "--size", "64x66", "@f0.nv21", "@f1.nv21"}, 3, "NV21 needs 6336"},
        {"run directory as frame", {"run", "--size", "64x64", "@empty", "@f1.nv21"}, 3, "is a directory, not a frame"},
        {"run directory as frame without size", {"run", "@empty", "@f1.nv21"}, 3, "empty is a directory, not a frame"},
        {"run directory named like a picture", {"run", "@folder.png", "@f1.png"}, 3, "cannot decode"},
        {"run output in a missing directory", {"run", "-o", "@nodir/out.png", "@f0.png", "@f1.png"}, 4,
         "cannot create"},
        {"run output checked before the frames", {"run", "-o", "@nodir/out.png", "@f0.png", "@nothere.png"}, 4,
         "nodir/out.png"},
        {"run output is a directory", {"run", "-o", "@folder.png", "@f0.png", "@f1.png"}, 4, "it is a directory"},
        {"run gain below the tuning", {"run", "--gain", "0", "@f0.png", "@f1.png"}, 1,
         "selects no level of"},
        {"run gain below the tuning names the range", {"run", "--gain", "127", "@f0.png", "@f1.png"}, 1,
         "it covers host gains 128..65535"},
        {"run one frame", {"run", "@f0.png"}, 2, "too few frames: 1 given, at least 2 needed"},
        {"run nine frames",
         {"run", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png"},
         2, "too many frames: 9 given, at most 8"},
        {"run sizes differ", {"run", "@f0.png", "@wide.png"}, 3, "frames differ in size: frame 0 is 64x64, frame 1 is 66x64"},
        {"run odd picture", {"run", "@odd.png", "@odd.png"}, 3, "65x64: width and height must be even"},
        {"run odd raw size", {"run", "--size", "65x64", "@odd0.nv21", "@odd1.nv21"}, 3, "odd size 65x64"},
        {"run picture not the given size", {"run", "--size", "66x64", "@f0.png", "@f1.png"}, 3, "not the --size 66x64"},
        {"run undecodable picture", {"run", "@junk.png", "@f1.png"}, 3, "cannot decode"},
        {"run tuning missing", {"run", "--tuning", "@none.xml", "@f0.png", "@f1.png"}, 3, "tuning file not found"},
        {"run library refuses tuning", {"run", "--tuning", "@bad.xml", "@f0.png", "@f1.png"}, 1,
         "mfnr_init_5 returned 2: initialisation failed"},
        {"choose without frames", {"choose"}, 2, "no frames given"},
        {"choose eleven frames",
         {"choose", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png", "@f0.png",
          "@f0.png", "@f0.png", "@f0.png"},
         2, "at most 10 frames"},
        {"choose sizes differ", {"choose", "@f0.png", "@wide.png"}, 3, "frames differ in size"},
        {"demo odd size", {"demo", "--size", "65x64", "--out", "@demo"}, 2, "size must be even"},
        {"demo too small", {"demo", "--size", "62x64", "--out", "@demo"}, 2, "size must be even and 64..9000"},
        {"demo one frame", {"demo", "--frames", "1", "--out", "@demo"}, 2, "bad value for --frames"},
        {"demo bad noise", {"demo", "--noise", "loud", "--out", "@demo"}, 2, "bad value for --noise"},
        {"demo stray argument", {"demo", "extra"}, 2, "unexpected argument extra"},
        {"inspect without directory", {"inspect"}, 2, "no dump directory given"},
        {"inspect missing directory", {"inspect", "@nothere"}, 3, "cannot open directory"},
        {"inspect empty directory", {"inspect", "@empty"}, 3, "no alignment or picture dumps"},
    };
    for (const cli_case &c : cases) {
        // Each row is a separate run of the tool, and its arguments are expanded only here, since
        // the scratch path is not fixed in the table.
        tool_run r = run_tool(expand(c.args), "MFNR_LOG_LEVEL=silent");
        // These are EXPECT checks, so a failing row does not hide the rows after it; the row's
        // name and the captured stderr tell which one failed.
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\nstderr: " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\nstderr: " << r.err;
    }
}

// One good dump and two damaged ones share a folder. The test wants the failures reported one by
// one, the good dump still converted, and the exit code to show that something failed.
TEST_F(CliErrors, BadDumpNamesAreReportedNotFatal) {
    // A picture dump whose length does not match its name, next to a good one.
    nv21_image img = make_nv21(64, 64);
    ASSERT_TRUE(write_frame(dir.file("empty/7_big_merge_64_x_64_index0.yuv"), img).ok());
    // The name promises 64 x 64, which is 6144 bytes, and the file has 5. The name itself parses,
    // so the length is what has to be noticed.
    write_file(dir.file("empty/7_post_process_64_x_64_index0.yuv"), "short");
    // Four planes of 2 x 2 int16 entries take 32 bytes before anything that follows them; this
    // file has 4.
    write_file(dir.file("empty/7_align_result_2_x_2_frame_1.bin"), "tiny");
    tool_run r = run_tool({"inspect", dir.file("empty")});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("7_post_process_64_x_64_index0.yuv has 5 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("too short for 2x2 tiles"), std::string::npos) << r.err;
    // The totals are looked for in stdout and the reason for each bad file in stderr, so a script
    // can separate the two.
    EXPECT_NE(r.out.find("1 pictures written, 2 dumps failed"), std::string::npos) << r.out;
    // The exit code 3 would also fit a run that stopped at the first bad file. The PNG next to the
    // good dump shows that it was converted.
    EXPECT_GT(file_size_of(dir.file("empty/7_big_merge_64_x_64_index0.png")), 0);
}

TEST_F(CliErrors, RunSaysWhatBecomesOfTheOutput) {
    // Without -o the result is discarded, and the run says so.
    tool_run none = run_tool({"run", dir.file("f0.png"), dir.file("f1.png")});
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_NE(none.out.find("output: none (no -o given; the fused picture is discarded)"), std::string::npos)
        << none.out;
    // An output that cannot be written stops the command before the burst runs.
    tool_run bad = run_tool({"run", "-o", dir.file("nodir/out.png"), dir.file("f0.png"), dir.file("f1.png")});
    EXPECT_EQ(bad.exit_code, 4) << bad.err;
    // The exit code alone would be the same if the output had failed after the fusion. The absent
    // timing report is what shows that the burst was not run first.
    EXPECT_EQ(bad.out.find("stage timings"), std::string::npos) << bad.out;
    // An existing output is kept as it is until the burst has succeeded.
    write_file(dir.file("old.png"), "old");
    // Gain 0 gets past the command line and fails with 1, as in the table above, so the output
    // path has already been accepted when the run fails. That is the moment at which an early
    // truncation would have destroyed the old file.
    tool_run fail = run_tool({"run", "--gain", "0", "-o", dir.file("old.png"), dir.file("f0.png"), dir.file("f1.png")});
    EXPECT_EQ(fail.exit_code, 1) << fail.err;
    EXPECT_EQ(read_text(dir.file("old.png")), "old");
}

// Help needs no prepared files, so this is a plain TEST without the fixture. run appears twice:
// once for its usage line and once for the sentence on --gain, by which G = 512 selects the level
// with the largest gain not above 4.
TEST(CliHelp, EveryCommandHasHelp) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "Usage: mfnr COMMAND"},
        {{"run", "--help"}, "Usage: mfnr run [options] FRAME..."},
        {{"choose", "--help"}, "Usage: mfnr choose [options] FRAME..."},
        {{"demo", "--help"}, "Usage: mfnr demo [options]"},
        {{"inspect", "--help"}, "Usage: mfnr inspect [options] DUMPDIR"},
        {{"tuning", "--help"}, "Usage: mfnr tuning [options] FILE"},
        {{"run", "--help"}, "it selects the tuning level with the largest gain not above G/128"},
    };
    for (const auto &c : cases) {
        tool_run r = run_tool(c.first);
        EXPECT_EQ(r.exit_code, 0) << c.second;
        EXPECT_NE(r.out.find(c.second), std::string::npos) << r.out;
        // The list of exit codes is expected in the general help and in the help of each command,
        // and all of it on stdout with exit code 0.
        EXPECT_NE(r.out.find("Exit codes: 0 success"), std::string::npos) << c.second;
    }
}

}  // namespace
