// One burst through the library's exported interface, with its stderr log
// captured to learn which frame it chose as reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/burst.h"

struct library_result {
    int rc = -100;       // result of the last frame's call (or of mfnr_init_5 when it failed)
    int ref = -1;        // arrival index of the reference frame, from the log
    int fused = -1;      // frames the library fused, from the log
    double ms = 0.0;     // wall time of the last frame's call (the whole pipeline)
    std::vector<uint8_t> out;  // fused NV21 picture (the first frame's buffer)
    std::vector<std::string> errors;  // error lines of the log
};

// Runs b through a session opened with the tuning file and host gain
// (sensor gain * 128), thread_num threads.
library_result run_library(const burst &b, const std::string &tuning_path, double sensor_gain, int thread_num);

// Parses "ref index= %d" and "use %d frame to fusion" from log lines.
void parse_library_log(const std::string &log, library_result *r);
