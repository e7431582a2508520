// Arbitrary bytes as the tuning file: the reader returns a code, never crashes,
// and never writes past the record; the range check of what it read only logs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/log.h"
#include "tuning/tuning_param.h"
#include "tuning/tuning_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/mfnr_fuzz_tuning_" + std::to_string(getpid()) + ".xml";
    log_set_stderr_level(MFNR_LOG_SILENT);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    struct {
        tuning_param record;
        uint8_t guard[64];
    } out;
    std::memset(&out, 0, sizeof out);
    const float gains[] = {0.0f, 1.0f, 3.5f, 1000.0f};
    for (float g : gains) {
        const int rc = tuning_read(path.c_str(), g, &out.record);
        if (rc != 0 && rc != 1 && rc != 2 && rc != -1) __builtin_trap();
        // Whatever was read, the range check only logs.
        if (rc == 0 && tuning_warn_out_of_range(&out.record) < 0) __builtin_trap();
        for (uint8_t b : out.guard)
            if (b != 0) __builtin_trap();
    }
    return 0;
}
