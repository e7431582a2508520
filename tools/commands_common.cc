/*
 * Holds the exit-code text that main prints after its command list, and turns a failed tool_status
 * into a stderr line and a return value that a command can hand back as its exit code.
 */
#include <cstdio>

#include "commands.h"

const char kExitCodesHelp[] =
    "Exit codes: 0 success, 1 the library returned an error, 2 bad command line,\n"
    "            3 missing, unreadable or inconsistent input, 4 output not written,\n"
    "            5 (replay) the host's results differ from the dumped ones.\n"
    "The library's log lines go to $TMPDIR/mfnr_log_<pid>.txt during a burst (removed\n"
    "afterwards; left behind if the process dies inside the library).\n";

int report_failure(const char *command, const tool_status &status) {
    std::fprintf(stderr, "mfnr %s: error: %s\n", command, status.message.c_str());
    return status.code;
}
