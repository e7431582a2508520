// The frame feed itself: one small session, then a sequence of calls whose
// buffers are carved from one arena at fuzzer-chosen offsets (so they may
// overlap, repeat or sit at any alignment), mixed with null records, null
// buffers and capability queries, and going on past the end of bursts.
// Every result must be one the header documents for that call, a refused
// frame must not be counted, and no two accepted frames of a burst share memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/handle.h"
#include "include/mfnr.h"
#include "platform/log.h"
#include "tests/fuzz/fuzz_dumps.h"

namespace {

struct reader {
    const uint8_t *data;
    size_t size, pos = 0;
    uint32_t byte() { return pos < size ? data[pos++] : 0; }
    bool done() const { return pos >= size; }
};

const int kSlots = 10;  // frames' worth of arena

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    log_set_stderr_level(MFNR_LOG_SILENT);
    reader r{data, size};
    const int w = 64 + 2 * int(r.byte() % 17);
    const int h = 64 + 2 * int(r.byte() % 17);
    const int n = 1 + int(r.byte() % 8);
    const uint32_t mode_pick = r.byte() % 4;
    fuzz_dumps &dumps = process_dumps();
    dumps.set(r.byte() % 8 == 0);

    mfnr_init_param p;
    std::memset(&p, 0, sizeof p);
    p.width = uint16_t(w);
    p.height = uint16_t(h);
    p.frame_total = uint16_t(n);
    p.gain = uint16_t(128 * (1 + mode_pick));  // the bundled levels
    p.thread_num = int(1 + r.byte() % 4);
    std::snprintf(p.tuning_path, sizeof p.tuning_path, "%s", MFNR_DEFAULT_TUNING);
    void *handle = nullptr;
    if (mfnr_init_5(&handle, &p) != 0) __builtin_trap();
    mfnr_handle *session = static_cast<mfnr_handle *>(handle);

    const size_t frame = size_t(w) * h * 3 / 2;
    const size_t arena_bytes = frame * kSlots + size_t(w) * 16 * 7 + 64;
    void *raw = nullptr;
    if (posix_memalign(&raw, 64, arena_bytes) != 0) __builtin_trap();
    uint8_t *arena = static_cast<uint8_t *>(raw);
    for (size_t i = 0; i < arena_bytes; ++i) arena[i] = uint8_t((i * 37) ^ (i >> 7));

    std::vector<uint8_t *> accepted;  // frames of the current burst
    for (int call = 0; call < 40 && !r.done(); ++call) {
        const uint32_t op = r.byte();
        if (op % 16 == 0) {
            mfnr_capability_info info;
            if (mfnr_capability(handle, &info) != 0) __builtin_trap();
            continue;
        }
        mfnr_frame_input in;
        std::memset(&in, 0, sizeof in);
        // A slot, then a step inside it: 0, a few bytes, or rows of luma.
        const size_t slot = r.byte() % (kSlots - 1);
        const uint32_t step = r.byte();
        size_t offset = slot * frame;
        if (step & 0x80) offset += (step & 0x0F);
        else if (step & 0x40) offset += size_t(w) * 16 * (step & 0x07);
        in.buffer = op % 16 == 1 ? nullptr : arena + offset;
        const int before = session->frame_index;
        const int rc = mfnr_function_5_new(handle, op % 16 == 2 ? nullptr : &in);
        const bool refused = rc == MFNR_ERR_NULL || rc == MFNR_ERR_FRAME_MISALIGNED || rc == MFNR_ERR_FRAME_OVERLAP;
        const bool last = before == n - 1;
        // Refused: nothing counted (a merge failure on the last frame has the
        // same code as a null argument, but resets the count).
        if (refused && session->frame_index == before) continue;
        // Counted: it must be aligned and share no memory with the burst's other frames.
        if (reinterpret_cast<uintptr_t>(in.buffer) % MFNR_FRAME_ALIGNMENT != 0) __builtin_trap();
        for (uint8_t *other : accepted)
            if (in.buffer < other + frame && other < in.buffer + frame) __builtin_trap();
        if (!last) {
            if (rc != 0 || session->frame_index != before + 1) __builtin_trap();
            accepted.push_back(in.buffer);
            continue;
        }
        // The last frame ran the burst: success or a stage's documented code.
        if (!(rc == 0 || rc == MFNR_ERR_TOO_FEW_FRAMES || rc == MFNR_ERR_ALIGN_MEMORY ||
              rc == MFNR_ERR_MERGE_RESOURCES))
            __builtin_trap();
        if (session->frame_index != 0) __builtin_trap();
        accepted.clear();
    }
    if (mfnr_deinit_5(&handle) != 0 || handle) __builtin_trap();
    std::free(arena);
    dumps.clear();
    return 0;
}
