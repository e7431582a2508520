/*
 * Looks a property up in a mutex-guarded map of in-process overrides first, then in the platform's
 * own source. Values found on either path go through copy_bounded, which fits them to the caller's
 * buffer. An override applies from the next property_get until it is removed or cleared.
 */
#include "platform/properties.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/android.h"

#if MFNR_ANDROID_PLATFORM
// Declared as bionic's <sys/system_properties.h> does, so the device and the
// Android-interface CI build (Debian has no bionic) compile the same call.
extern "C" int __system_property_get(const char *name, char *value);
#endif

namespace {
std::mutex g_override_mutex;
std::map<std::string, std::string> &overrides() {
    static std::map<std::string, std::string> m;
    return m;
}

int copy_bounded(const char *src, char value[PROPERTY_VALUE_MAX_BYTES]) {
    // At most 255 bytes are taken, so the NUL lands no further than value[255].
    size_t n = strnlen(src, PROPERTY_VALUE_MAX_BYTES - 1);
    std::memcpy(value, src, n);
    value[n] = '\0';
    return int(n);
}
}  // namespace

int property_get(const char *name, char value[PROPERTY_VALUE_MAX_BYTES]) {
    std::memset(value, 0, PROPERTY_VALUE_MAX_BYTES);
    if (!name) return 0;
    {
        std::lock_guard<std::mutex> lock(g_override_mutex);
        auto it = overrides().find(name);
        // The copy is made under the lock, since another thread could replace or erase the string.
        // An empty override also ends the search here, returning 0.
        if (it != overrides().end()) return copy_bounded(it->second.c_str(), value);
    }
#if MFNR_ANDROID_PLATFORM
    // Android values are at most PROP_VALUE_MAX (92) bytes with the NUL, well inside the buffer.
    enum { kAndroidPropValueMax = 92 };
    char android_value[kAndroidPropValueMax] = {0};
    __system_property_get(name, android_value);
    return copy_bounded(android_value, value);
#else
    std::string env_name(name);
    // For example, "a.b1" becomes "A_B1". The cast is needed because toupper is undefined for
    // negative char values.
    for (char &c : env_name) c = (c == '.') ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    const char *v = std::getenv(env_name.c_str());
    return v ? copy_bounded(v, value) : 0;
#endif
}

void property_set_override(const char *name, const char *value) {
    if (!name) return;
    std::lock_guard<std::mutex> lock(g_override_mutex);
    if (value)
        overrides()[name] = value;
    else
        overrides().erase(name);
}

void property_clear_overrides() {
    std::lock_guard<std::mutex> lock(g_override_mutex);
    overrides().clear();
}
