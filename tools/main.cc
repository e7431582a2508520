// mfnr: runs bursts through ririzoz5.so, makes demo bursts, reads dumps.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace {

// main prints kExitCodesHelp straight after this text, with a blank line between them.
const char kHelp[] =
    "Usage: mfnr COMMAND [options] ...\n"
    "Multi-frame noise reduction on a workstation or over adb, through ririzoz5.so.\n"
    "\n"
    "Commands:\n"
    "  run FRAME...      fuse one burst of 2 to 8 frames (raw NV21 or PNG/JPEG)\n"
    "  choose FRAME...   name the sharpest of 1 to 10 frames\n"
    "  demo              synthetic burst, fused and compared with the clean scene\n"
    "  inspect DUMPDIR   pictures from the library's debug dumps\n"
    "  replay DUMPDIR    run a dumped session again and compare every stage's bytes\n"
    "  tuning [FILE]     levels, values and the library's verdict on a tuning file\n"
    "\n"
    "mfnr COMMAND --help describes each command.\n";

}  // namespace

int main(int argc, char **argv) {
    // argc is tested first because argv[1] may be null without a command. The help words count
    // just in this position; "mfnr run --help" reaches cmd_run with --help among its arguments.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        std::printf("%s\n%s", kHelp, kExitCodesHelp);
        // Asking for help is a success, while running without a command prints the same text but
        // returns the usage code.
        return argc < 2 ? TOOL_EXIT_USAGE : TOOL_EXIT_OK;
    }
    arg_list args;
    // Starts at 2, so a command receives neither the program name nor its own.
    for (int i = 2; i < argc; i++) args.args.push_back(argv[i]);
    std::string command = argv[1];
    if (command == "run") return cmd_run(args);
    if (command == "choose") return cmd_choose(args);
    if (command == "demo") return cmd_demo(args);
    if (command == "inspect") return cmd_inspect(args);
    if (command == "tuning") return cmd_tuning(args);
    if (command == "replay") return cmd_replay(args);
    std::fprintf(stderr, "mfnr: error: unknown command '%s' (see: mfnr --help)\n", command.c_str());
    return TOOL_EXIT_USAGE;
}
