// Writes tuning files for tests: every key of a level with a sound value (close
// to the bundled file, but every frame passes the selection by default),
// any of which a test can override (or drop, with the value "<absent>").
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct level_spec {
    std::string gain;                           // the gain attribute text
    std::map<std::string, std::string> values;  // key -> text overriding the default
};

// One key of a level: its name, type name and default text.
struct tuning_key {
    const char *name;
    const char *type;
    const char *value;
};
const std::vector<tuning_key> &tuning_keys();

std::string tuning_xml(const std::vector<level_spec> &levels);
// Levels for the given gains, each with the same overrides.
std::string tuning_xml(const std::vector<std::string> &gains, const std::map<std::string, std::string> &values = {});

}  // namespace testsupport
