// Arbitrary best-frame query records over frames that are large enough for
// the width and height the record names.
#include <cstdint>
#include <cstring>
#include <vector>

#include "include/mfnr.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    log_set_stderr_level(MFNR_LOG_SILENT);
    mfnr_chosen_param q;
    std::memset(&q, 0, sizeof q);
    if (size < 16) return 0;
    std::memcpy(&q.frame_num, data, 2);
    std::memcpy(&q.roi_x, data + 2, 12);  // roi_x .. height
    q.width = uint16_t(q.width % 700);
    q.height = uint16_t(q.height % 700);
    const size_t plane = size_t(q.width) * q.height;
    std::vector<std::vector<uint8_t>> frames(10, std::vector<uint8_t>(plane + 1));
    for (size_t k = 0; k < 10; ++k) {
        for (size_t i = 0; i < plane; ++i) frames[k][i] = data[(16 + i * (k + 1)) % size];
        q.frames[k] = frames[k].data();
    }
    uint32_t chosen = 0xFFFFFFFFu;
    const int rc = mfnr_framechosen_5(&q, &chosen);
    if (rc == 0 && chosen >= q.frame_num) __builtin_trap();
    return 0;
}
