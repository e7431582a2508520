/*
 * Runs the fusion library on one burst and gathers its picture, time and log. run_library
 * redirects file descriptor 2 around the whole session, from init to deinit, then parses the
 * captured text, since the reference index is read from the log and not from a call's result.
 */
#include "library_run.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "mfnr.h"

namespace {

// The monotonic clock keeps intervals unaffected by changes to the system time.
double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Sends fd 2 to a temporary file until stop(); the library logs there.
struct stderr_capture {
    // Non-null only while a capture is active; stop() returns an empty string otherwise.
    FILE *file = nullptr;
    int saved = -1;
    bool start() {
        // Text already buffered must reach the old destination before the descriptor is switched.
        std::fflush(stderr);
        file = std::tmpfile();
        if (!file) return false;
        saved = dup(2);
        if (saved < 0 || dup2(fileno(file), 2) < 0) {
            std::fclose(file);
            file = nullptr;
            return false;
        }
        return true;
    }
    std::string stop() {
        std::string text;
        if (!file) return text;
        // Flushed while fd 2 still points at the file, so buffered text joins the capture. The
        // descriptors share one file offset, hence the rewind before reading.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::rewind(file);
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
        std::fclose(file);
        file = nullptr;
        return text;
    }
};

}  // namespace

// The offsets 11 and 18 are the lengths of the searched markers, so they must change together with
// them. If a marker occurs on several lines, the last one wins.
void parse_library_log(const std::string &log, library_result *r) {
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t p = line.find("ref index= ");
        if (line.find("END    SELECT FRAME") != std::string::npos && p != std::string::npos)
            r->ref = std::atoi(line.c_str() + p + 11);
        p = line.find("MFNR_5_TIMER: use ");
        if (p != std::string::npos) r->fused = std::atoi(line.c_str() + p + 18);
        if (line.compare(0, 2, "E/") == 0) r->errors.push_back(line);
    }
}

library_result run_library(const burst &b, const std::string &tuning_path, double sensor_gain, int thread_num) {
    library_result r;
    mfnr_init_param p;
    std::memset(&p, 0, sizeof p);
    p.width = uint16_t(b.w);
    p.height = uint16_t(b.h);
    p.frame_total = uint16_t(b.n);
    // Host gain counts in 1/128 steps, so 1.5 becomes 192. The cap at 65535 prevents wrapping in
    // the 16-bit field.
    const double host_gain = std::lround(sensor_gain * 128.0);
    p.gain = uint16_t(host_gain > 65535 ? 65535 : host_gain);
    p.thread_num = thread_num;
    // An empty region of interest: the library judges sharpness in the centre third.
    std::snprintf(p.tuning_path, sizeof p.tuning_path, "%s", tuning_path.c_str());

    // The library writes into every frame buffer of the burst: feed copies.
    std::vector<std::vector<uint8_t>> frames = b.noisy;
    stderr_capture cap;
    const bool captured = cap.start();
    void *session = nullptr;
    const int32_t irc = mfnr_init_5(&session, &p);
    if (irc != 0) {
        r.rc = irc;
    } else {
        for (int k = 0; k < b.n; ++k) {
            mfnr_frame_input in;
            std::memset(&in, 0, sizeof in);
            in.buffer = frames[k].data();
            const bool last = k == b.n - 1;
            const double t0 = now_ms();
            const int32_t rc = mfnr_function_5_new(session, &in);
            if (last) {
                // Only the call for the last frame is timed; the earlier calls are not included in
                // ms.
                r.ms = now_ms() - t0;
                r.rc = rc;
            } else if (rc != 0) {
                // An early error ends the feeding, but the session is still released below.
                r.rc = rc;
                break;
            }
        }
        mfnr_deinit_5(&session);
    }
    // Without a capture there is no log to parse, so ref, fused and errors keep their initial
    // values.
    if (captured) parse_library_log(cap.stop(), &r);
    // The merged picture is taken from the first frame's buffer, and only after success.
    if (r.rc == 0) r.out = std::move(frames[0]);
    return r;
}
