// The levels of a tuning file as the tool shows them: read with pugixml, walked
// and chosen by the same rules as the library's reader (the first
// sensor_mfnr52_level element under MFNR5.2/tuning_param and every later one;
// other elements between them are skipped; the scan stops before the first
// level whose gain exceeds the sensor gain).
#pragma once

#include <string>
#include <vector>

#include "exit_codes.h"

struct tuning_value {
    std::string key, type, text;
    int length = 0;        // the length attribute (0 when absent)
    int text_values = 0;   // values in the text
};

struct tuning_level {
    std::string level_attr;  // "level" attribute, only shown
    std::string gain_text;   // "gain" attribute as written
    bool gain_readable = false;
    float gain = 0.0f;       // single precision, as the library compares it
    std::vector<tuning_value> values;
};

struct tuning_levels {
    std::vector<tuning_level> levels;
    std::vector<std::string> skipped;  // names of other elements between the levels
};

// 3 (input) when the file is missing or is not XML the reader can walk.
tool_status read_tuning_levels(const std::string &path, tuning_levels *out);

// Position of the level that sensor_gain (host gain / 128) selects; -1 when none
// (no first level, no readable gain on it, or a first gain above sensor_gain).
int level_for_gain(const tuning_levels &t, float sensor_gain);

// Smallest host gain (1/128 units) whose sensor gain reaches level_gain; 65536
// when no host gain does.
long first_host_gain(float level_gain);

// One sentence for messages: which host gains open a session with this file.
std::string gain_coverage(const tuning_levels &t);
