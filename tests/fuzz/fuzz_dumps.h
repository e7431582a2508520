// Debug dumps for a share of the fuzz inputs, written into a directory of
// this process's own that is emptied after every input and removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/properties.h"

class fuzz_dumps {
public:
    fuzz_dumps() {
        char name[] = "/tmp/mfnr_fuzz_dumps_XXXXXX";
        if (mkdtemp(name)) dir_ = std::string(name) + "/";
    }
    ~fuzz_dumps() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // Switches dumps on or off for the next input.
    void set(bool on) {
        property_set_override("persist.vendor.cam.mfnr.save.capimage", on && !dir_.empty() ? "yes" : "no");
        property_set_override("persist.vendor.cam.mfnr.save.capimage.path", dir_.c_str());
    }
    // Removes what the last input wrote.
    void clear() {
        std::error_code ec;
        if (dir_.empty()) return;
        for (const auto &e : std::filesystem::directory_iterator(dir_, ec)) std::filesystem::remove_all(e.path(), ec);
    }

private:
    std::string dir_;
};

// The one instance of the process.
inline fuzz_dumps &process_dumps() {
    static fuzz_dumps dumps;
    return dumps;
}
