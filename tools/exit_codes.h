// Exit codes of the mfnr tool (documented in --help and README).
#pragma once

enum : int {
    TOOL_EXIT_OK = 0,
    TOOL_EXIT_LIBRARY = 1,  // the library returned an error code
    TOOL_EXIT_USAGE = 2,    // bad command line
    TOOL_EXIT_INPUT = 3,    // unreadable, missing or inconsistent input files
    TOOL_EXIT_OUTPUT = 4,   // an output file or directory could not be written
    TOOL_EXIT_DIFFERS = 5,  // mfnr replay: the host's results differ from the dumped ones
};

// Outcome of a step: 0 and no message, or an exit code and what went wrong.
#include <string>
struct tool_status {
    int code = TOOL_EXIT_OK;
    std::string message;
    bool ok() const { return code == TOOL_EXIT_OK; }
};

inline tool_status tool_fail(int code, std::string message) {
    tool_status s;
    s.code = code;
    s.message = std::move(message);
    return s;
}
