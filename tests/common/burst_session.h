// Opening a session, feeding it frames and closing it through the exported
// functions: the one form of these steps the tests and the digest share. Only
// include/mfnr.h is used, so the digest (linked against the shared library)
// can use it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "include/mfnr.h"
#include "tests/common/test_support.h"
#include "tests/common/tuning_xml.h"

namespace testsupport {

// Hands one frame to the session in an input record that holds nothing but the buffer.
inline int feed_frame(void *handle, uint8_t *buffer) {
    mfnr_frame_input in;
    std::memset(&in, 0, sizeof in);
    in.buffer = buffer;
    return mfnr_function_5_new(handle, &in);
}

// Feeds every frame in order and returns the last call's result (0 for no frames).
inline int feed_frames(void *handle, std::vector<std::vector<uint8_t>> &frames) {
    int rc = 0;
    for (auto &f : frames) rc = feed_frame(handle, f.data());
    return rc;
}

// What run_session returns when the session does not open; no call returns it.
constexpr int k_init_failed = 1000;

// Opens a session with p, feeds the frames, closes it. Returns the last call's
// result, or k_init_failed.
inline int run_session(mfnr_init_param p, std::vector<std::vector<uint8_t>> &frames) {
    void *handle = nullptr;
    if (mfnr_init_5(&handle, &p) != 0) return k_init_failed;
    const int rc = feed_frames(handle, frames);
    mfnr_deinit_5(&handle);
    return rc;
}

// A session closed when it goes out of scope; handle stays null until open succeeds.
struct session {
    void *handle = nullptr;

    session() = default;
    session(const session &) = delete;
    session &operator=(const session &) = delete;
    ~session() { close(); }

    // False (and no handle) when init refuses p.
    bool open(mfnr_init_param p) {
        close();
        if (mfnr_init_5(&handle, &p) == 0) return true;
        handle = nullptr;
        return false;
    }
    void close() {
        if (handle) mfnr_deinit_5(&handle);
        handle = nullptr;
    }
};

// Writes dir/name: one level (gain 1) of the test defaults with these overrides. Returns its path.
inline std::string write_one_level_tuning(const temp_dir &dir, const std::string &name,
                                          const std::map<std::string, std::string> &values = {}) {
    const std::string path = dir.file(name);
    write_file(path, tuning_xml({"1"}, values));
    return path;
}

// The same with merge_mode set to mode (over any merge_mode in values).
inline std::string write_mode_tuning(const temp_dir &dir, const std::string &name, int mode,
                                     std::map<std::string, std::string> values = {}) {
    values["merge_mode"] = std::to_string(mode);
    return write_one_level_tuning(dir, name, values);
}

}  // namespace testsupport
