// Whole bursts through the exported functions, for end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "include/mfnr.h"
#include "tests/common/burst_frames.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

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

// Opens a session, feeds the frames, closes it. Returns the last call's result
// (testsupport::k_init_failed when the session does not open).
inline int run_burst(const burst &b, std::vector<std::vector<uint8_t>> &frames, int threads,
                     const std::string &tuning_path) {
    return testsupport::run_session(
        testsupport::make_init_param(b.width, b.height, b.frames, 128, threads, tuning_path), frames);
}

inline std::string write_tuning(testsupport::temp_dir &dir, int mode, std::map<std::string, std::string> values = {}) {
    static int serial = 0;
    return testsupport::write_mode_tuning(dir, "tuning" + std::to_string(serial++) + ".xml", mode, std::move(values));
}

}  // namespace e2e
