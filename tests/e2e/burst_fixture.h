// Whole bursts through the exported functions, for end-to-end tests.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "include/mfnr.h"
#include "tests/common/burst_frames.h"
#include "tests/common/test_support.h"
#include "tests/common/tuning_xml.h"

namespace e2e {

struct burst {
    int width, height, frames;
    int mode;
    float noise;
};

// Each frame of its own seed (seed, seed + 1, ...).
inline std::vector<std::vector<uint8_t>> make_burst_frames(const burst &b, uint32_t seed = 1) {
    return testsupport::make_burst(b.width, b.height, b.frames, b.noise, seed, 1);
}

// Opens a session, feeds the frames, closes it. Returns the last call's result.
inline int run_burst(const burst &b, std::vector<std::vector<uint8_t>> &frames, int threads,
                     const std::string &tuning_path) {
    mfnr_init_param p = testsupport::make_init_param(b.width, b.height, b.frames, 128, threads, tuning_path);
    void *handle = nullptr;
    if (mfnr_init_5(&handle, &p) != 0) return 1000;
    int rc = 0;
    for (auto &f : frames) {
        mfnr_frame_input in;
        std::memset(&in, 0, sizeof in);
        in.buffer = f.data();
        rc = mfnr_function_5_new(handle, &in);
    }
    mfnr_deinit_5(&handle);
    return rc;
}

inline std::string write_tuning(testsupport::temp_dir &dir, int mode, std::map<std::string, std::string> values = {}) {
    static int serial = 0;
    const std::string path = dir.file("tuning" + std::to_string(serial++) + ".xml");
    values["merge_mode"] = std::to_string(mode);
    testsupport::write_file(path, testsupport::tuning_xml({"1"}, values));
    return path;
}

}  // namespace e2e
