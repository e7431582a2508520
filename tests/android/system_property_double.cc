#include "tests/android/system_property_double.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
std::map<std::string, std::string> &properties() {
    static std::map<std::string, std::string> m;
    return m;
}
}  // namespace

bool system_property_double_set(const char *name, const char *value) {
    if (std::strlen(value) >= SYSTEM_PROPERTY_DOUBLE_VALUE_MAX) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    properties()[name] = value;
    return true;
}

void system_property_double_clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    properties().clear();
}

// Bionic: copies the value and its NUL into value (PROP_VALUE_MAX bytes) and
// returns its length; an unset property gives "" and 0.
extern "C" int __system_property_get(const char *name, char *value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = properties().find(name);
    if (it == properties().end()) {
        value[0] = '\0';
        return 0;
    }
    std::memcpy(value, it->second.c_str(), it->second.size() + 1);
    return int(it->second.size());
}
