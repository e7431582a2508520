/*
 * Reads the dump switch and the path prefix from system properties and builds the file names. Both
 * are read again on each call, so a change takes effect with the next dump.
 */
#include "debug/dump_name.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "platform/properties.h"

namespace {
const char kSwitchProperty[] = "persist.vendor.cam.mfnr.save.capimage";
const char kPathProperty[] = "persist.vendor.cam.mfnr.save.capimage.path";
}  // namespace

bool dump_enabled() {
    char value[PROPERTY_VALUE_MAX_BYTES];
    property_get(kSwitchProperty, value);
    return std::strcmp(value, "yes") == 0;
}

bool dump_file_name(char name[DUMP_NAME_BYTES], const char *fmt, ...) {
    char prefix[PROPERTY_VALUE_MAX_BYTES];
    property_get(kPathProperty, prefix);
    std::memset(name, 0, DUMP_NAME_BYTES);
    // No separator is added, so the prefix must bring its own trailing slash.
    const size_t prefix_len = std::strlen(prefix);
    std::va_list ap;
    va_start(ap, fmt);
    // vsnprintf never writes past the buffer; its result tells whether the whole name fitted.
    const int rest_len = prefix_len < DUMP_NAME_BYTES
                             ? std::vsnprintf(name + prefix_len, DUMP_NAME_BYTES - prefix_len, fmt, ap)
                             : -1;
    va_end(ap);
    // vsnprintf returns the full length even when it cuts: prefix 200 plus 55 just fits, plus 60
    // is refused.
    const long total = rest_len < 0 ? -1 : long(prefix_len) + rest_len;
    if (total < 0 || total > DUMP_NAME_BYTES - 1) {
        std::memset(name, 0, DUMP_NAME_BYTES);
        LOGI("dump file name longer than %d characters, dump skipped\n", DUMP_NAME_BYTES - 1);
        return false;
    }
    // Copied only once the length is known to fit; the terminator is already in place behind the
    // rest.
    std::memcpy(name, prefix, prefix_len);
    return true;
}
