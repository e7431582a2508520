// Bursts of synthetic flat frames through the exported functions, for the
// round-to-nearest tests: frames, a session run, plane statistics, and the
// picture the merge left before post-processing (read from its dump).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace rounding {

using frame = std::vector<uint8_t>;

// An NV21 frame with every luma sample y and every V / U sample v / u.
frame flat_frame(int width, int height, uint8_t y, uint8_t v, uint8_t u);
// A burst of flat frames with Gaussian noise of sigma (rounded, clipped to
// 0..255). Every frame's plane is a shuffle of the same noisy samples, so all
// frames share each plane's mean exactly: a fused mean that moves away from it
// is the arithmetic's doing, not the reference's own noise.
std::vector<frame> noisy_flat_burst(int width, int height, uint8_t y, uint8_t v, uint8_t u, float sigma, int frames,
                                    uint32_t seed);

struct burst_result {
    int rc = -1000;  // the last call's result (testsupport::k_init_failed: the session did not open)
    frame fused;     // the first frame's buffer after the burst
    frame merged;    // the merge's picture before post-processing (empty without dumps)
};

// Runs one burst (frames are copied) at host gain with the given tuning file
// on a session of threads workers; with_merged also dumps and returns the
// merged picture.
burst_result run_burst(const std::vector<frame> &frames, int width, int height, int gain, const std::string &tuning,
                       bool with_merged, int threads = 4);

// Writes a one-level tuning file with the given overrides into dir.
std::string write_tuning(testsupport::temp_dir &dir, const std::map<std::string, std::string> &values);
// The bundled tuning's level gains (as the host passes them, gain x 128).
std::vector<int> bundled_level_gains();

struct plane_stats {
    double mean;
    int differing;   // samples that differ from the expected value
    int first_diff;  // index of the first of them, or -1
};
// Luma (plane 0), V (1) or U (2) of an NV21 picture against a flat value.
plane_stats stats_against(const frame &picture, int width, int height, int plane, uint8_t expected);

}  // namespace rounding
