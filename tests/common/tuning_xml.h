// Writes tuning files for tests: every key of a level with a sound value (close
// to the bundled file, but every frame passes the selection by default),
// any of which a test can override (or drop, with the value "<absent>").
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Text of an attribute or key that is to be left out.
extern const char k_absent[];

// What one level holds: its attributes and the texts of its keys.
struct level_values {
    std::string gain;                           // the gain attribute text (k_absent: none)
    std::map<std::string, std::string> values;  // key -> text overriding the default (k_absent: dropped)
    std::string level;                          // level attribute text; empty: the level's index
    bool defaults = true;                       // false: only the keys named in values are written
    std::string tag = "sensor_mfnr52_level";    // the element name
    std::string inner;                          // raw XML inside the level, after its keys
    std::string after;                          // raw XML after the level
};

// One key of a level: its name, type name and default text.
struct tuning_key {
    const char *name;
    const char *type;
    const char *value;
};
const std::vector<tuning_key> &tuning_keys();

// A level of the given gain whose keys are the defaults with these overrides.
level_values level_with(const std::string &gain, const std::map<std::string, std::string> &values = {});

// level_num < 0 writes the number of levels given.
std::string tuning_xml(const std::vector<level_values> &levels, int level_num = -1);
// Levels for the given gains, each with the same overrides.
std::string tuning_xml(const std::vector<std::string> &gains, const std::map<std::string, std::string> &values = {});

}  // namespace testsupport
