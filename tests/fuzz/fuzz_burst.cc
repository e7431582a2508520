// Small bursts of random size, content and tuning values (within their types)
// in every merge mode: one input in 8 up to 256 x 256, the others up to
// 128 x 128; one in 4 with every dump on.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "include/mfnr.h"
#include "platform/log.h"
#include "tests/common/tuning_xml.h"
#include "tests/fuzz/fuzz_dumps.h"

namespace {
// Draws numbers from the fuzz input. Past its end the bytes read as 0, so a short or empty input
// still yields a complete, repeatable set-up.
struct reader {
    const uint8_t *data;
    size_t size, pos = 0;
    // Takes four bytes, high byte first, whatever the modulus; a modulus of 0 returns all 32 bits.
    // Bytes 0, 0, 1, 5 make 261, so next(8) gives 5. Adding or reordering a call changes what
    // existing inputs mean.
    uint32_t next(uint32_t mod) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | (pos < size ? data[pos++] : 0);
        return mod ? v % mod : v;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    log_set_stderr_level(MFNR_LOG_SILENT);
    reader r{data, size};
    const bool large = r.next(8) == 0;
    // Sides are even, from 64 up to 64 + 2 * 96 = 256 when large, else up to 64 + 2 * 32 = 128.
    const int w = 64 + 2 * int(r.next(large ? 97 : 33));
    const int h = 64 + 2 * int(r.next(large ? 97 : 33));
    fuzz_dumps &dumps = process_dumps();
    dumps.set(r.next(4) == 0);
    const int n = 1 + int(r.next(8));
    std::map<std::string, std::string> values;
    for (const auto &key : testsupport::tuning_keys()) {
        const std::string type = key.type;
        const std::string name = key.name;
        if (name == "enable") continue;
        if (type == "uint8")
            values[name] = std::to_string(r.next(256));
        else if (type == "uint16")
            values[name] = std::to_string(r.next(65536));
        else {
            // The remainder keeps the sign, so values run from -1999.999 to 1999.999 in steps of
            // 0.001.
            const int32_t bits = int32_t(r.next(0));
            values[name] = std::to_string(double(bits % 2000000) / 1000.0);
        }
    }
    const uint32_t mode = r.next(4);
    values["merge_mode"] = std::to_string(mode == 3 ? 234 : mode);
    // The process id keeps fuzzers running in parallel from overwriting each other's tuning.
    static const std::string path = "/tmp/mfnr_fuzz_burst_" + std::to_string(getpid()) + ".xml";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const std::string xml = testsupport::tuning_xml({"1"}, values);
    std::fwrite(xml.data(), 1, xml.size(), f);
    std::fclose(f);

    mfnr_init_param p;
    std::memset(&p, 0, sizeof p);
    p.width = uint16_t(w);
    p.height = uint16_t(h);
    p.frame_total = uint16_t(n);
    p.gain = 128;
    p.thread_num = int(r.next(5));
    // Origin and size are drawn separately, each below the picture's side, so the region may reach
    // past the edge: at width 64, x 60 with width 60 ends at 120.
    p.roi_x = uint16_t(r.next(uint32_t(w)));
    p.roi_y = uint16_t(r.next(uint32_t(h)));
    p.roi_w = uint16_t(r.next(uint32_t(w)));
    p.roi_h = uint16_t(r.next(uint32_t(h)));
    std::snprintf(p.tuning_path, sizeof p.tuning_path, "%s", path.c_str());
    void *handle = nullptr;
    if (mfnr_init_5(&handle, &p) != 0) {
        dumps.clear();
        return 0;
    }
    const size_t bytes = size_t(w) * h * 3 / 2;
    std::vector<std::vector<uint8_t>> frames(static_cast<size_t>(n), std::vector<uint8_t>(bytes));
    // The low bit is set because the xorshift below would stay at 0 forever from a zero state.
    uint32_t state = r.next(0) | 1u;
    const uint32_t smooth = r.next(4);  // 0: noise; larger: smoother content
    for (auto &fr : frames)
        for (size_t i = 0; i < bytes; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // When smooth is nonzero, each byte is the previous one plus 0 to 15, wrapping at 256:
            // 250 + 10 gives 4.
            fr[i] = uint8_t(smooth ? (fr[i > 0 ? i - 1 : 0] + (state & 15)) : state);
        }
    for (auto &fr : frames) {
        mfnr_frame_input in;
        std::memset(&in, 0, sizeof in);
        in.buffer = fr.data();
        mfnr_function_5_new(handle, &in);
    }
    mfnr_deinit_5(&handle);
    dumps.clear();
    return 0;
}
