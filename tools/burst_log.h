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
    std::vector<std::string> errors;  // the library's error lines, without the "E/<tag>: " prefix
};

// One stderr line of the library ("I/zelt_mfnr5: MFNR_5_TIMER: ..."); false for other lines.
bool parse_timer_line(const std::string &line, timer_entry *out);
// Everything the burst's stderr lines say, in order.
burst_report parse_burst_log(const std::vector<std::string> &lines);
// A short table: stage, milliseconds; steps inside a stage indented.
std::string format_timer_table(const std::vector<timer_entry> &timers);
