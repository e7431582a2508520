// mfnr choose: the library's best-frame query.
#include <cstdio>

#include "burst_runner.h"
#include "commands.h"
#include "image_io.h"

namespace {

const char kChooseHelp[] =
    "Usage: mfnr choose [options] FRAME...\n"
    "Asks the library which of 1 to 10 frames is the sharpest (mfnr_framechosen_5)\n"
    "and prints its index (0 = first frame given).\n"
    "\n"
    "Options:\n"
    "  --size WxH       size of raw NV21 frames\n"
    "  --roi X,Y,W,H    region to judge (default: the library's centre third)\n"
    "  --verbose        pass the library's log lines through to stderr\n"
    "  --help           this text\n";

}  // namespace

// Collects options and paths first, then loads the frames and asks the library once. Returns an
// exit code; --help returns at once, before later arguments are looked at.
int cmd_choose(arg_list &args) {
    const char *cmd = "choose";
    int width = 0, height = 0, roi[4] = {0, 0, 0, 0};
    bool verbose = false;
    std::vector<std::string> paths;
    // A branch must either return or move args.next on, or this loop would not end: --verbose
    // steps by one, take_value by two, take_positional by at least one.
    while (!args.done()) {
        std::string a = args.peek(), v;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kChooseHelp, kExitCodesHelp);
            return TOOL_EXIT_OK;
        } else if (a == "--verbose") {
            verbose = true;
            args.next++;
        } else if (a == "--size" || a == "--roi") {
            tool_status st = args.take_value(a, &v);
            // usage_error adds the pointer to --help and the usage exit code; file and library
            // failures further down keep their own status.
            if (!st.ok()) return report_failure(cmd, usage_error(cmd, st.message));
            bool ok = a == "--size" ? parse_size(v, &width, &height) : parse_roi(v, roi);
            if (!ok) return report_failure(cmd, usage_error(cmd, "bad value for " + a + ": '" + v + "'"));
        } else {
            tool_status pos = args.take_positional(&paths);
            if (!pos.ok()) return report_failure(cmd, usage_error(cmd, pos.message));
        }
    }
    if (paths.empty()) return report_failure(cmd, usage_error(cmd, "no frames given"));
    // Tested before reading, so too many paths cost no file access.
    if (paths.size() > 10) return report_failure(cmd, usage_error(cmd, "at most 10 frames"));
    std::vector<nv21_image> frames(paths.size());
    for (size_t i = 0; i < paths.size(); i++) {
        // Without --size, width and height are passed as 0.
        tool_status st = read_frame(paths[i], width, height, &frames[i]);
        if (!st.ok()) return report_failure(cmd, st);
    }
    unsigned chosen = 0;
    tool_status st = choose_frame(frames, roi[0], roi[1], roi[2], roi[3], verbose, &chosen);
    if (!st.ok()) return report_failure(cmd, st);
    // The library's index is used as a subscript, so one out of range falls back to the first
    // path.
    std::printf("chosen: %u (%s)\n", chosen, paths[chosen < paths.size() ? chosen : 0].c_str());
    return TOOL_EXIT_OK;
}
