// Helpers for the tool's tests: a scratch directory and running the mfnr binary.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A fresh directory under the test temporary directory, removed at the end.
struct scratch_dir {
    std::string path;
    scratch_dir() {
        std::string tmpl = testing::TempDir() + "mfnr_tool_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable copy with a closing
        // null. If it fails, path stays empty, which a test can check and which leaves the
        // destructor nothing to remove.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~scratch_dir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

struct tool_run {
    // Stays -1 unless the command ended by a normal exit, so no expected exit code can match it by
    // accident.
    int exit_code = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string shell_quote(const std::string &s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the built mfnr with args; env is a prefix such as "MFNR_LOG_LEVEL=silent".
inline tool_run run_tool(const std::vector<std::string> &args, const std::string &env = "") {
    // Each run captures its output in a directory of its own, which is removed on return, so both
    // streams are read into the result before that.
    scratch_dir io;
    // env goes in unquoted, so it can hold several assignments separated by spaces.
    std::string cmd = env.empty() ? "" : "env " + env + " ";
    cmd += shell_quote(MFNR_TOOL_BINARY);
    for (const std::string &a : args) cmd += " " + shell_quote(a);
    cmd += " > " + shell_quote(io.file("out")) + " 2> " + shell_quote(io.file("err"));
    int status = std::system(cmd.c_str());
    tool_run r;
    // std::system returns a wait status, not the exit code, so the code has to be unpacked before
    // it is compared.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_text(io.file("out"));
    r.err = read_text(io.file("err"));
    return r;
}

inline void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Opening at the end makes the first read position the size in bytes; a file that does not open
// gives -1.
inline long file_size_of(const std::string &path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? long(f.tellg()) : -1;
}
