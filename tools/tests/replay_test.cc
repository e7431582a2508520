// mfnr replay: dumps made by the library replay to the same bytes, and every
// kind of difference (a stage's bytes, a missing dump, another tuning) is found.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

// Returns the names in sorted order, since readdir promises none. The entries "." and ".." are
// included, so counts taken from this list are 2 higher than the number of files. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The one file of dir whose name, after the session id, is rest.
std::string file_with(const std::string &dir, const std::string &rest) {
    // The comparison starts at the first underscore of a name and must match to the end, so
    // "_big_128_x_96_index2.yuv" does not also pick up the select_big file. The helper returns a
    // value, which rules out ASSERT macros, so problems are recorded with EXPECT.
    std::string found;
    for (const std::string &n : names_in(dir))
        if (n.find('_') != std::string::npos && n.substr(n.find('_')) == rest) {
            EXPECT_TRUE(found.empty()) << "two files with " << rest;
            found = dir + "/" + n;
        }
    EXPECT_FALSE(found.empty()) << "no file with " << rest << " in " << dir;
    return found;
}

// XOR with a nonzero constant is sure to change the byte whatever it was. In a 128 wide picture
// offset 130 is x 2, y 1. Offset 128 * 96 + 128 + 5 is in the second chroma row, and 5 is odd, so
// it is the U of pair 2: "U (2,1)". In a 3 x 4 alignment result, entry 1 * 12 + 5 is plane 1, tile
// (1,1).
void flip_byte(const std::string &path, size_t offset) {
    std::string bytes = read_text(path);
    ASSERT_LT(offset, bytes.size()) << path;
    bytes[offset] = char(bytes[offset] ^ 0x5a);
    write_file(path, bytes);
}

// A demo burst with dumps; mode 2 tuning (no post-processing) when asked.
std::string make_dumps(const scratch_dir &dir, const std::string &name, const std::string &tuning) {
    std::string dumps = dir.file(name);
    // The expected texts of the tests depend on these values: a 128 x 96 picture has 128 * 96 * 3
    // / 2 = 18432 bytes, and its 3 x 4 tiles take 16 * 12 = 192 bytes.
    std::vector<std::string> args = {"demo", "--size", "128x96", "--frames", "4", "--seed", "11", "--gain", "512",
                                     "--out", dir.file(name + "_pictures"), "--dump", dumps};
    if (!tuning.empty()) args.insert(args.end(), {"--tuning", tuning});
    tool_run r = run_tool(args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return dumps;
}

std::string with_level_value(const std::string &xml, const std::string &key, const std::string &value) {
    // Every level's value of key replaced.
    std::string out = xml;
    // The space after the key keeps a longer key with the same beginning from matching. It also
    // means that only opening tags with attributes are found.
    const std::string open = "<" + key + " ", close = "</" + key + ">";
    for (size_t p = out.find(open); p != std::string::npos; p = out.find(open, p + 1)) {
        // The value lies between the end of the opening tag and the next closing tag, so each
        // matched tag must have a closing tag of its own. The replacement may be of another
        // length: it is placed after p, so the search can go on from p + 1.
        size_t text = out.find('>', p) + 1, end = out.find(close, text);
        out.replace(text, end - text, value);
    }
    return out;
}

// One replay of a copied dump folder. The loop takes a dumps value other than "mode0" and "mode2"
// as the held dumps. Each text in out must occur in stdout, and err in stderr, where an empty err
// matches anything.
struct replay_case {
    const char *name;
    const char *dumps;  // "mode0" or "mode2"
    // Damages the copy before the replay and is given the path of that copy; nullptr leaves the
    // dumps as they were written.
    std::function<void(const std::string &dumps)> spoil;
    std::vector<std::string> extra_args;  // "@x" is a file of the scratch folder
    int exit_code;
    std::vector<const char *> out;  // expected in stdout
    const char *err;
};

TEST(Replay, FindsEveryDifferenceAndNothingElse) {
    scratch_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string bundled = read_text(MFNR_TOOL_TUNING);
    // Mode 2 without the chroma steps: the final picture is then the merge's.
    write_file(dir.file("mode2.xml"),
               with_level_value(with_level_value(with_level_value(bundled, "merge_mode", "2"), "chroma_denoise_sigma", "0"),
                                "chroma_denoise_reject", "0"));
    write_file(dir.file("wider.xml"), with_level_value(bundled, "weight_sigma1", "0.5"));
    // Every level holding the chroma near the reference: one more picture, the last.
    write_file(dir.file("held.xml"), with_level_value(bundled, "chroma_denoise_reject", "2"));
    // The three sets of dumps are made once and stay untouched; the cases work on copies, so their
    // order does not matter.
    const std::string mode0 = make_dumps(dir, "mode0", "");
    const std::string mode2 = make_dumps(dir, "mode2", dir.file("mode2.xml"));
    const std::string held = make_dumps(dir, "held", dir.file("held.xml"));

    // Exit code 0 means that all stages match, 5 that some differ and 3 that the dump cannot be
    // used. A damaged big_merge leaves post_process the same, since the host does not compute its
    // stages from the dumped intermediate pictures. The final picture is compared with the last
    // picture dumped, so damaging chroma_denoise in mode0, or chroma_reject in held, makes two
    // stages differ.
    const std::vector<replay_case> cases = {
        {"untouched dumps", "mode0", nullptr, {}, 0,
         {"4 frames, gain 512", "select_big index 3       same", "align_result frame 3     same (192 bytes)",
          "final picture            same (18432 bytes) (against the dumped chroma_denoise)", "all 11 stages match"},
         ""},
        {"without post-processing", "mode2", nullptr, {"--tuning", "@mode2.xml"}, 0,
         {"post_process             not dumped by either run", "(against the dumped big_merge)",
          "all 10 stages match"},
         ""},
        {"a frame the selection kept", "mode0",
         [](const std::string &d) { flip_byte(file_with(d, "_select_big_128_x_96_index1.yuv"), 130); }, {}, 5,
         {"select_big index 1       differs: 1 of 18432 bytes (luma 1, chroma 0), luma box x 2..2 y 1..1",
          "select_big index 0       same", "big_merge                same", "1 of 11 stages differ"},
         ""},
        {"a chroma byte of the merge", "mode0",
         [](const std::string &d) { flip_byte(file_with(d, "_big_merge_128_x_96_index0.yuv"), 128 * 96 + 128 + 5); }, {}, 5,
         {"big_merge                differs: 1 of 18432 bytes (luma 0, chroma 1)", "first: U (2,1)",
          "post_process             same"},
         ""},
        {"an alignment entry", "mode0",
         [](const std::string &d) { flip_byte(file_with(d, "_align_result_3_x_4_frame_2.bin"), 2 * (1 * 12 + 5)); }, {}, 5,
         {"align_result frame 2     differs: 1 of 192 bytes, 1 tile entries; first: plane 1 tile (1,1)"}, ""},
        {"the post-processed picture", "mode0",
         [](const std::string &d) { flip_byte(file_with(d, "_post_process_128_x_96_index0.yuv"), 0); }, {}, 5,
         {"post_process             differs: 1 of", "chroma_denoise           same", "final picture            same",
          "1 of 11 stages differ"},
         ""},
        {"the chroma-denoised picture", "mode0",
         [](const std::string &d) { flip_byte(file_with(d, "_chroma_denoise_128_x_96_index0.yuv"), 128 * 96 + 7); }, {},
         5, {"chroma_denoise           differs: 1 of", "final picture            differs: 1 of", "2 of 11 stages differ"},
         ""},
        {"the chroma held near the reference", "held", nullptr, {"--tuning", "@held.xml"}, 0,
         {"chroma_denoise           same", "chroma_reject            same",
          "final picture            same (18432 bytes) (against the dumped chroma_reject)", "all 12 stages match"},
         ""},
        {"the picture held near the reference", "held",
         [](const std::string &d) { flip_byte(file_with(d, "_chroma_reject_128_x_96_index0.yuv"), 128 * 96 + 7); },
         {"--tuning", "@held.xml"}, 5,
         {"chroma_reject            differs: 1 of", "chroma_denoise           same", "final picture            differs: 1 of",
          "2 of 12 stages differ"},
         ""},
        {"a dump the device did not write", "mode0",
         [](const std::string &d) { std::remove(file_with(d, "_big_merge_128_x_96_index0.yuv").c_str()); }, {}, 5,
         {"big_merge                produced by the host, not in the dump"}, ""},
        {"a truncated dump", "mode0",
         [](const std::string &d) { write_file(file_with(d, "_select_big_128_x_96_index2.yuv"), "short"); }, {}, 5,
         {"select_big index 2       length differs: dump 5 bytes, host 18432 bytes"}, ""},
        {"another tuning", "mode0", nullptr, {"--tuning", "@wider.xml"}, 5,
         {"select_big index 0       same", "big_merge                differs"}, ""},
        {"a missing frame", "mode0", [](const std::string &d) { std::remove(file_with(d, "_big_128_x_96_index2.yuv").c_str()); },
         {}, 3, {}, "frame 2: cannot open"},
        {"a configuration cut short", "mode0", [](const std::string &d) { write_file(file_with(d, "_config5.txt"), "0\n"); },
         {}, 3, {}, "_config5.txt has 1 lines, 5 expected"},
        {"an unknown session", "mode0", nullptr, {"--session", "7"}, 3, {}, "no session 7 in"},
        {"not a dump directory", "mode0", [](const std::string &d) { std::system(("rm -f '" + d + "'/*").c_str()); },
         {}, 3, {}, "no dumps in"},
    };
    for (const replay_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = dir.file("case");
        const std::string from = std::string(c.dumps) == "mode0" ? mode0 : std::string(c.dumps) == "mode2" ? mode2 : held;
        // The old copy has to go first: cp -r into an existing folder would put the dumps in a
        // subfolder of it, next to the damaged files of the previous case.
        std::system(("rm -rf '" + copy + "' && cp -r '" + from + "' '" + copy + "'").c_str());
        // Calling an empty std::function throws, so cases without damage are skipped here.
        if (c.spoil) c.spoil(copy);
        std::vector<std::string> args = {"replay", copy};
        // "@" is handled as in the command-line tests: the rest of the argument names a file in
        // the scratch folder.
        for (const std::string &a : c.extra_args) args.push_back(a[0] == '@' ? dir.file(a.substr(1)) : a);
        tool_run r = run_tool(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        for (const char *text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(Replay, SeveralSessionsAreListedAndOneIsChosen) {
    scratch_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string dumps = make_dumps(dir, "dumps", "");
    make_dumps(dir, "dumps", "");  // a second session into the same folder
    std::vector<std::string> ids;
    // Each session has one _config5.txt, so these files count the sessions, and the text before
    // the first underscore is the id.
    for (const std::string &n : names_in(dumps))
        if (n.find("_config5.txt") != std::string::npos) ids.push_back(n.substr(0, n.find('_')));
    // This has to be fatal, because ids[0] and ids[1] are used below.
    ASSERT_EQ(ids.size(), 2u);

    tool_run list = run_tool({"replay", dumps});
    // Leaving the choice open is treated as a usage error, with code 2. The request to choose goes
    // to stderr, while the list of sessions is printed on stdout.
    EXPECT_EQ(list.exit_code, 2) << list.err;
    EXPECT_NE(list.err.find("2 sessions in the directory: choose one with --session ID"), std::string::npos) << list.err;
    for (const std::string &id : ids) {
        // The 15 files are the configuration, 4 input frames, 4 select_big pictures, 3 alignment
        // results, and one file each for big_merge, post_process and chroma_denoise.
        EXPECT_NE(list.out.find("  " + id + ": 128x96, 4 frames (4 dumped), gain 512, 15 files"), std::string::npos)
            << list.out;
        tool_run one = run_tool({"replay", dumps, "--session", id, "--keep", dir.file("kept_" + id)});
        EXPECT_EQ(one.exit_code, 0) << one.out << one.err;
        EXPECT_NE(one.out.find("session " + id + ":"), std::string::npos) << one.out;
        // The replay's own dumps are kept where asked: one session of the same 15 files.
        EXPECT_EQ(names_in(dir.file("kept_" + id)).size(), 15u + 2u);
    }
    // A kept folder that already holds a session: the replay compares its own.
    tool_run again = run_tool({"replay", dumps, "--session", ids[0], "--keep", dir.file("kept_" + ids[1])});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    // The kept folder already had 15 files from the loop above. The replay adds its own 15 without
    // removing them, and "." and ".." bring the count to 32.
    EXPECT_EQ(names_in(dir.file("kept_" + ids[1])).size(), 2 * 15u + 2u);
}

}  // namespace
