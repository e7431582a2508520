// Captures this process's stderr (file descriptor 2) into a temporary file,
// so the library's log lines can be read back instead of filling the terminal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct stderr_capture {
    int saved_fd = -1;
    std::FILE *file = nullptr;
    std::string path;
};

// Where the lines go: $TMPDIR/mfnr_log_<pid>.txt (removed when the capture ends).
std::string stderr_capture_path();

// False (and nothing redirected) when no temporary file can be made.
bool stderr_capture_begin(stderr_capture *cap);
// Restores stderr and returns the captured lines; echo writes them through.
std::vector<std::string> stderr_capture_end(stderr_capture *cap, bool echo);

// Before the library's first log call: make sure its info lines (timings,
// reference) are written, whatever MFNR_LOG_LEVEL the user has; debug stays if asked.
void library_log_level_for_capture();
