// Runs frames through the library exactly as a camera host does: init, one
// call per frame, deinit; the library's stderr lines are captured and parsed.
#pragma once

#include <string>
#include <vector>

#include "burst_log.h"
#include "exit_codes.h"
#include "nv21_image.h"

struct burst_settings {
    std::string tuning_path;
    int gain = 128;  // 1/128 units
    int threads = 4;                                  // thread_num as passed (the library keeps its low 4 bits)
    int roi_x = 0, roi_y = 0, roi_w = 0, roi_h = 0;  // all 0: the library's centre third
    // Host fields the library only logs and dumps (a replay passes a device's values on).
    int platform = 0, yuv_node = 0, aux_byte = 0;
    bool verbose = false;                             // pass the library's lines through
};

struct burst_result {
    int init_rc = 0;
    int frame_rc = 0;
    int memory_mb = -1;
    double wall_ms = 0.0;  // init to deinit, measured by the tool
    burst_report report;
    std::vector<std::string> log_lines;
};

// Same size, even sides within the library's limits, count within [min_frames, max_frames].
tool_status check_frames(const std::vector<nv21_image> &frames, int min_frames, int max_frames);
// A tuning file that exists and whose path fits the init record.
tool_status check_tuning_path(const std::string &path);

// One burst; on success the fused picture is in frames[0] (the other frames
// have been used as work space).
tool_status run_burst(const burst_settings &settings, std::vector<nv21_image> *frames, burst_result *result);

// Opens and closes a session of width x height and frame_total frames without
// feeding it (the tuning check); the log lines are in result.
tool_status open_session(const burst_settings &settings, int width, int height, int frame_total,
                         burst_result *result);

// The best-frame query over the frames' luma planes.
tool_status choose_frame(const std::vector<nv21_image> &frames, int roi_x, int roi_y, int roi_w, int roi_h,
                         bool verbose, unsigned *chosen);
