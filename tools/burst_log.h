// What a burst's log lines tell: stage timings, the reference and the frames fused.
#pragma once

#include <string>
#include <vector>

struct timer_entry {
    std::string label;  // e.g. "align_selected_frames", "pp init"
    double ms = 0.0;
    int depth = 0;      // 0 for a whole stage, 1 for a step inside one
};

struct burst_report {
    int reference = -1;            // arrival index of the reference frame
    int selected = -1;             // frames the selection kept
    int fused = -1;                // frames fused after the caps
    std::vector<int> order;        // arrival index at each rank position
    std::vector<timer_entry> timers;
    std::vector<std::string> errors;    // the library's error lines, without the "E/<tag>: " prefix
    std::vector<std::string> warnings;  // its warning lines ("W/"), e.g. tuning values out of range
    // From the tuning reader's debug lines (MFNR_LOG_LEVEL=debug): the level it chose, or a disabled one.
    bool level_selected = false;
    int level_attr = 0;
    double level_gain = 0.0;
    bool level_disabled = false;
};

// One stderr line of the library ("I/zelt_mfnr5: MFNR_5_TIMER: ..."); false for other lines.
bool parse_timer_line(const std::string &line, timer_entry *out);
// Everything the burst's stderr lines say, in order.
burst_report parse_burst_log(const std::vector<std::string> &lines);
// A short table: stage, milliseconds; steps inside a stage indented.
std::string format_timer_table(const std::vector<timer_entry> &timers);
