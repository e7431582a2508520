/*
 * Points file descriptor 2 at a named file and later reads it back as lines. Working on the
 * descriptor also catches output that bypasses this process's stdio stream. Each successful begin
 * needs one end, which restores stderr and deletes the file.
 */
#include "stderr_capture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// A named file rather than an anonymous one: if the process dies inside the
// library (a sanitizer report, an abort), the lines are still there to read.
std::string stderr_capture_path() {
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    return dir + "/mfnr_log_" + std::to_string(::getpid()) + ".txt";
}

bool stderr_capture_begin(stderr_capture *cap) {
    // Text still buffered from before must reach the old destination, not the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    cap->path = stderr_capture_path();
    cap->file = std::fopen(cap->path.c_str(), "w+");
    if (!cap->file) return false;
    cap->saved_fd = ::dup(STDERR_FILENO);
    if (cap->saved_fd < 0 || ::dup2(fileno(cap->file), STDERR_FILENO) < 0) {
        // Undoes what was done so far; the null file makes a later stderr_capture_end return no
        // lines.
        if (cap->saved_fd >= 0) ::close(cap->saved_fd);
        std::fclose(cap->file);
        std::remove(cap->path.c_str());
        cap->file = nullptr;
        cap->saved_fd = -1;
        return false;
    }
    return true;
}

std::vector<std::string> stderr_capture_end(stderr_capture *cap, bool echo) {
    std::vector<std::string> lines;
    if (!cap->file) return lines;
    // Must come before the descriptor is switched back, or buffered lines would miss the file.
    std::fflush(stderr);
    ::dup2(cap->saved_fd, STDERR_FILENO);
    ::close(cap->saved_fd);
    cap->saved_fd = -1;
    // The redirected descriptor shares its offset with this stream, so reading has to start over
    // from the beginning.
    std::rewind(cap->file);
    std::string line;
    int c;
    while ((c = std::fgetc(cap->file)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    // Keeps a last line that had no newline.
    if (!line.empty()) lines.push_back(line);
    std::fclose(cap->file);
    cap->file = nullptr;
    std::remove(cap->path.c_str());
    if (echo) {
        for (const std::string &l : lines) std::fprintf(stderr, "%s\n", l.c_str());
    }
    return lines;
}

void library_log_level_for_capture() {
    const char *v = std::getenv("MFNR_LOG_LEVEL");
    if (v && std::strcmp(v, "debug") == 0) return;
    ::setenv("MFNR_LOG_LEVEL", "info", 1);
}
