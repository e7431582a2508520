// Arbitrary init records (every field, any tuning_path bytes) and, when the
// session opens, one small burst through it. The last input byte steers:
// bits 0..3 zero (1 input in 16) let sides reach 512, otherwise they stay at
// most 128 so that most inputs are quick; bits 3..4 zero switch dumps on.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "include/mfnr.h"
#include "platform/log.h"
#include "tests/fuzz/fuzz_dumps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    log_set_stderr_level(MFNR_LOG_SILENT);
    mfnr_init_param p;
    std::memset(&p, 0, sizeof p);
    std::memcpy(&p, data, size < sizeof p ? size : sizeof p);
    // Keep the allocation bounded so the fuzzer explores logic, not memory limits;
    // a path from the input may be anything, but usually names the bundled file.
    const uint8_t knobs = size > 0 ? data[size - 1] : 0;
    const int side_cap = (knobs & 15) == 0 ? 512 : 128;
    if (p.width > side_cap) p.width = uint16_t(p.width % (side_cap + 1));
    if (p.height > side_cap) p.height = uint16_t(p.height % (side_cap + 1));
    fuzz_dumps &dumps = process_dumps();
    dumps.set((knobs & 0x18) == 0);
    if (size > 0 && (data[0] & 1)) std::snprintf(p.tuning_path, sizeof p.tuning_path, "%s", MFNR_DEFAULT_TUNING);
    void *handle = reinterpret_cast<void *>(0x1);
    const int rc = mfnr_init_5(&handle, &p);
    if (rc != 0) {
        if (rc != 2 || handle != nullptr) __builtin_trap();
        dumps.clear();
        return 0;
    }
    const size_t frame_bytes = size_t(p.width) * p.height * 3 / 2;
    std::vector<std::vector<uint8_t>> frames(p.frame_total, std::vector<uint8_t>(frame_bytes));
    for (size_t k = 0; k < frames.size(); ++k)
        for (size_t i = 0; i < frame_bytes; ++i) frames[k][i] = uint8_t((i * 31 + k * 7) ^ (i >> 5));
    for (auto &f : frames) {
        mfnr_frame_input in;
        std::memset(&in, 0, sizeof in);
        in.buffer = f.data();
        mfnr_function_5_new(handle, &in);
    }
    mfnr_capability_info cap;
    mfnr_capability(handle, &cap);
    if (mfnr_deinit_5(&handle) != 0 || handle) __builtin_trap();
    dumps.clear();
    return 0;
}
