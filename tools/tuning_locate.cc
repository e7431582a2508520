/*
 * Finds the bundled tuning file by trying fixed places relative to the running executable, whose
 * path comes from Linux's /proc/self/exe, and last a path that may be set at compile time.
 */
#include "tuning_locate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

bool regular_file(const std::string &path) {
    // stat follows symbolic links, so a link to a regular file counts.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string executable_dir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink adds no NUL, so the string is built from the returned length.
    std::string path(buf, size_t(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string default_tuning_path() {
    const char *name = "mfnr_tuning.xml";
    std::string dir = executable_dir();
    if (!dir.empty()) {
        for (const char *rel : {"/../data/tuning/", "/../share/mfnr/", "/../../data/tuning/"}) {
            std::string p = dir + rel + name;
            if (regular_file(p)) return p;
        }
    }
#ifdef MFNR_TOOL_SOURCE_TUNING
    if (regular_file(MFNR_TOOL_SOURCE_TUNING)) return MFNR_TOOL_SOURCE_TUNING;
#endif
    return "";
}
