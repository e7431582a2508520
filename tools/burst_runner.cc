/*
 * Checks the input, drives the library's C calls and turns their results into a tool_status.
 * run_burst and open_session follow one path: check, fill the init record, start the stderr
 * capture, init, work, deinit, end the capture, parse the lines, and only then judge the return
 * codes, because the failure messages quote the parsed error lines. choose_frame makes a single
 * query and needs no session. When the capture cannot start, the report is parsed from whatever
 * log_lines already holds.
 */
#include "burst_runner.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "library_errors.h"
#include "mfnr.h"
#include "stderr_capture.h"
#include "tuning_levels.h"

// Needs min_frames of at least 1, since frames[0] is read once the count has passed. The other
// frames are compared with it first, so the later tests on w and h speak for the whole burst. A
// wrong count is a usage error, a wrong size an input error.
tool_status check_frames(const std::vector<nv21_image> &frames, int min_frames, int max_frames) {
    int n = int(frames.size());
    if (n < min_frames) {
        return tool_fail(TOOL_EXIT_USAGE, "too few frames: " + std::to_string(n) + " given, at least " +
                                              std::to_string(min_frames) + " needed");
    }
    if (n > max_frames) {
        return tool_fail(TOOL_EXIT_USAGE, "too many frames: " + std::to_string(n) + " given, at most " +
                                              std::to_string(max_frames));
    }
    const int w = frames[0].width, h = frames[0].height;
    for (int i = 1; i < n; i++) {
        if (frames[i].width != w || frames[i].height != h) {
            return tool_fail(TOOL_EXIT_INPUT, "frames differ in size: frame 0 is " + std::to_string(w) + "x" +
                                                  std::to_string(h) + ", frame " + std::to_string(i) + " is " +
                                                  std::to_string(frames[i].width) + "x" +
                                                  std::to_string(frames[i].height));
        }
    }
    // NV21 stores one chroma pair for each 2x2 block of luma, so both sides must divide by two.
    if (w % 2 || h % 2) {
        return tool_fail(TOOL_EXIT_INPUT,
                         "odd size " + std::to_string(w) + "x" + std::to_string(h) + ": width and height must be even");
    }
    if (w < MFNR_MIN_SIDE || h < MFNR_MIN_SIDE || w > MFNR_MAX_SIDE || h > MFNR_MAX_SIDE) {
        return tool_fail(TOOL_EXIT_INPUT, "size " + std::to_string(w) + "x" + std::to_string(h) +
                                              " out of range: each side must be " + std::to_string(MFNR_MIN_SIDE) +
                                              " to " + std::to_string(MFNR_MAX_SIDE));
    }
    return {};
}

tool_status check_tuning_path(const std::string &path) {
    if (path.empty()) return tool_fail(TOOL_EXIT_INPUT, "no tuning file found; pass --tuning FILE");
    // A path as long as the capacity is refused too, because init_param copies the terminating
    // null along with it.
    if (path.size() >= MFNR_TUNING_PATH_CAPACITY) {
        return tool_fail(TOOL_EXIT_INPUT, "tuning file path longer than " +
                                              std::to_string(MFNR_TUNING_PATH_CAPACITY - 1) + " bytes: " + path);
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return tool_fail(TOOL_EXIT_INPUT, "tuning file not found: " + path);
    }
    return {};
}

namespace {

// A steady clock does not jump when the system time is set. Its start point is arbitrary, so only
// the difference between two readings has a meaning.
double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string error_lines_text(const burst_report &r) {
    std::string s;
    for (const std::string &e : r.errors) s += "\n  library: " + e;
    return s;
}

// Expects a path that check_tuning_path has accepted, as the copy at the end relies on that limit.
// The casts keep the low 16 bits (8 for aux_byte), so 65536 would become 0; values must already be
// in range.
mfnr_init_param init_param(const burst_settings &settings, int width, int height, int frame_total) {
    mfnr_init_param param;
    std::memset(&param, 0, sizeof param);
    param.platform = settings.platform;
    param.width = uint16_t(width);
    param.height = uint16_t(height);
    param.frame_total = uint16_t(frame_total);
    param.gain = uint16_t(settings.gain);
    param.yuv_node = settings.yuv_node;
    param.thread_num = settings.threads;
    param.roi_x = uint16_t(settings.roi_x);
    param.roi_y = uint16_t(settings.roi_y);
    param.roi_w = uint16_t(settings.roi_w);
    param.roi_h = uint16_t(settings.roi_h);
    param.aux_byte = uint8_t(settings.aux_byte);
    std::memcpy(param.tuning_path, settings.tuning_path.c_str(), settings.tuning_path.size() + 1);
    return param;
}

// Why mfnr_init_5 failed: its result, the library's error lines and, when the
// gain selects no level, which gains the tuning file covers.
tool_status init_failure(const burst_settings &settings, const burst_result &result) {
    std::string message = "mfnr_init_5 returned " + std::to_string(result.init_rc) + ": " +
                          init_result_meaning(result.init_rc) + error_lines_text(result.report);
    tuning_levels levels;
    // The gain hint is an extra: an unreadable tuning file just leaves it out. Gain is in 1/128
    // units, so 512 is looked up as 4.0, and a negative level means that none matches.
    if (read_tuning_levels(settings.tuning_path, &levels).ok() &&
        level_for_gain(levels, float(settings.gain) / 128.0f) < 0) {
        char gain[64];
        std::snprintf(gain, sizeof gain, "%d (sensor gain %.3f)", settings.gain, double(float(settings.gain) / 128.0f));
        message += "\n  gain " + std::string(gain) + " selects no level of " + settings.tuning_path + ": " +
                   gain_coverage(levels);
    }
    return tool_fail(TOOL_EXIT_LIBRARY, message);
}

}  // namespace

tool_status open_session(const burst_settings &settings, int width, int height, int frame_total,
                         burst_result *result) {
    tool_status st = check_tuning_path(settings.tuning_path);
    if (!st.ok()) return st;
    mfnr_init_param param = init_param(settings, width, height, frame_total);
    stderr_capture cap;
    bool capturing = stderr_capture_begin(&cap);
    void *session = nullptr;
    result->init_rc = mfnr_init_5(&session, &param);
    if (result->init_rc == 0) {
        mfnr_capability_info info;
        std::memset(&info, 0, sizeof info);
        // A failed query leaves memory_mb as it was, -1 in a fresh result.
        if (mfnr_capability(session, &info) == 0) result->memory_mb = info.memory_mb;
        mfnr_deinit_5(&session);
    }
    if (capturing) result->log_lines = stderr_capture_end(&cap, settings.verbose);
    result->report = parse_burst_log(result->log_lines);
    if (result->init_rc != 0) return init_failure(settings, *result);
    return {};
}

tool_status run_burst(const burst_settings &settings, std::vector<nv21_image> *frames, burst_result *result) {
    // Passing this check is also what makes the reads of (*frames)[0] below valid.
    tool_status st = check_frames(*frames, 2, MFNR_MAX_FRAMES);
    if (!st.ok()) return st;
    st = check_tuning_path(settings.tuning_path);
    if (!st.ok()) return st;

    mfnr_init_param param = init_param(settings, (*frames)[0].width, (*frames)[0].height, int(frames->size()));

    library_log_level_for_capture();
    stderr_capture cap;
    bool capturing = stderr_capture_begin(&cap);
    double t0 = now_ms();
    void *session = nullptr;
    result->init_rc = mfnr_init_5(&session, &param);
    // Cleared by hand because the loop condition and the check after the parse read it, and the
    // caller may pass a used result.
    result->frame_rc = 0;
    if (result->init_rc == 0) {
        mfnr_capability_info info;
        std::memset(&info, 0, sizeof info);
        if (mfnr_capability(session, &info) == 0) result->memory_mb = info.memory_mb;
        // Stops at the first nonzero code: if the third of six frames fails, the last three are
        // not fed. The session is still closed below.
        for (size_t i = 0; i < frames->size() && result->frame_rc == 0; i++) {
            mfnr_frame_input in;
            std::memset(&in, 0, sizeof in);
            // The library gets the picture's own storage, not a copy, so the vectors must not be
            // resized or freed before deinit.
            in.buffer = (*frames)[i].data.data();
            result->frame_rc = mfnr_function_5_new(session, &in);
        }
        mfnr_deinit_5(&session);
    }
    // Read before the capture ends and the lines are parsed, so that work is not counted.
    result->wall_ms = now_ms() - t0;
    if (capturing) result->log_lines = stderr_capture_end(&cap, settings.verbose);
    result->report = parse_burst_log(result->log_lines);

    if (result->init_rc != 0) return init_failure(settings, *result);
    if (result->frame_rc != 0) {
        return tool_fail(TOOL_EXIT_LIBRARY, "mfnr_function_5_new returned " + std::to_string(result->frame_rc) +
                                                ": " + frame_result_meaning(result->frame_rc) +
                                                error_lines_text(result->report));
    }
    return {};
}

tool_status choose_frame(const std::vector<nv21_image> &frames, int roi_x, int roi_y, int roi_w, int roi_h,
                         bool verbose, unsigned *chosen) {
    tool_status st = check_frames(frames, 1, MFNR_CHOSEN_MAX_FRAMES);
    if (!st.ok()) return st;
    mfnr_chosen_param q;
    std::memset(&q, 0, sizeof q);
    q.frame_num = uint16_t(frames.size());
    // The count check above keeps i below MFNR_CHOSEN_MAX_FRAMES.
    for (size_t i = 0; i < frames.size(); i++) q.frames[i] = frames[i].luma();
    q.width = uint16_t(frames[0].width);
    q.height = uint16_t(frames[0].height);
    q.roi_x = uint16_t(roi_x);
    q.roi_y = uint16_t(roi_y);
    q.roi_w = uint16_t(roi_w);
    q.roi_h = uint16_t(roi_h);

    library_log_level_for_capture();
    stderr_capture cap;
    bool capturing = stderr_capture_begin(&cap);
    uint32_t index = 0;
    int rc = mfnr_framechosen_5(&q, &index);
    // The captured lines are dropped here: a failure reports just the return code, and *chosen is
    // written only on success.
    if (capturing) stderr_capture_end(&cap, verbose);
    if (rc != 0) {
        return tool_fail(TOOL_EXIT_LIBRARY, "mfnr_framechosen_5 returned " + std::to_string(rc));
    }
    *chosen = index;
    return {};
}
