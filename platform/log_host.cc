/*
 * Turns one printf-style call into a line for the Android log or, on hosts, for stderr, and keeps
 * a copy while a capture runs. mfnr_log samples the capture flag, returns early when no copy or
 * host line is wanted, and otherwise formats the text and feeds the record list before stderr. The
 * flag and the list share one mutex; the stderr threshold is a separate atomic, filled from the
 * environment on first use.
 */
#include "platform/log.h"

#include "platform/android.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if MFNR_ANDROID_PLATFORM
#include <android/log.h>
#endif

#include "platform/clock.h"

namespace {

std::mutex g_capture_mutex;
bool g_capturing = false;
std::vector<log_record> g_captured;

#if !MFNR_ANDROID_PLATFORM
// MFNR_LOG_LEVEL: debug, info (default), warn, error or silent.
int level_from_environment() {
    const char *v = std::getenv("MFNR_LOG_LEVEL");
    if (!v) return int(MFNR_LOG_INFO);
    if (!std::strcmp(v, "debug")) return int(MFNR_LOG_DEBUG);
    if (!std::strcmp(v, "info")) return int(MFNR_LOG_INFO);
    if (!std::strcmp(v, "warn")) return int(MFNR_LOG_WARN);
    if (!std::strcmp(v, "error")) return int(MFNR_LOG_ERROR);
    if (!std::strcmp(v, "silent")) return int(MFNR_LOG_SILENT);
    return int(MFNR_LOG_INFO);
}

// Negative means the environment is still to be read, so storing a negative level makes the next
// look read it again.
std::atomic<int> g_min_priority{-1};

int min_stderr_priority() {
    int level = g_min_priority.load(std::memory_order_relaxed);
    if (level < 0) {
        level = level_from_environment();
        g_min_priority.store(level, std::memory_order_relaxed);
    }
    return level;
}

char priority_letter(int priority) {
    switch (priority) {
    case MFNR_LOG_DEBUG: return 'D';
    case MFNR_LOG_WARN: return 'W';
    case MFNR_LOG_ERROR: return 'E';
    default: return 'I';
    }
}
#endif

}  // namespace

void mfnr_log(int priority, const char *tag, const char *fmt, ...) {
    bool capturing;
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        capturing = g_capturing;
    }
#if MFNR_ANDROID_PLATFORM
    {
        va_list ap;
        va_start(ap, fmt);
        __android_log_vprint(priority, tag, fmt, ap);
        va_end(ap);
    }
    if (!capturing) return;
#else
    // With the threshold at 4 (info), a debug call (3) returns here before any formatting, unless
    // a capture needs its text.
    if (!capturing && priority < min_stderr_priority()) return;
#endif
    // Logging never throws into the library: a message that cannot be held is dropped.
    try {
        char stack_buf[1024];
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(stack_buf, sizeof stack_buf, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        std::string message;
        // n is the full length without the NUL, even when the output was cut: 1023 characters
        // still fit the buffer, 1024 take the other branch.
        if (size_t(n) < sizeof stack_buf) {
            message.assign(stack_buf, size_t(n));
        } else {
            message.resize(size_t(n) + 1);
            // The first vsnprintf used up ap, so the list is started again. The extra byte holds
            // the NUL and is trimmed off afterwards.
            va_start(ap, fmt);
            std::vsnprintf(&message[0], message.size(), fmt, ap);
            va_end(ap);
            message.resize(size_t(n));
        }
        if (capturing) {
            const double cpu = process_cpu_ms();
            std::lock_guard<std::mutex> lock(g_capture_mutex);
            // The flag is tested again because a capture may have stopped since it was sampled;
            // the late record is then dropped.
            if (g_capturing) g_captured.push_back({priority, tag, message, cpu});
        }
#if !MFNR_ANDROID_PLATFORM
        if (priority >= min_stderr_priority()) {
            // One trailing line feed of the message is dropped and one always added,
            // so every call is exactly one logcat-style line.
            size_t len = message.size();
            if (len && message[len - 1] == '\n') --len;
            std::fprintf(stderr, "%c/%s: %.*s\n", priority_letter(priority), tag, int(len), message.c_str());
        }
#endif
    } catch (...) {
    }
}

void log_set_stderr_level(int min_priority) {
#if !MFNR_ANDROID_PLATFORM
    g_min_priority.store(min_priority, std::memory_order_relaxed);
#else
    (void)min_priority;
#endif
}

void log_capture_start() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_captured.clear();
    g_capturing = true;
}

std::vector<log_record> log_capture_stop() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_capturing = false;
    std::vector<log_record> out;
    // The swap hands the records over without copying them and leaves the shared list empty.
    out.swap(g_captured);
    return out;
}

bool log_captured(const std::vector<log_record> &lines, const std::string &text, bool partial) {
    for (const auto &l : lines) {
        if (partial ? l.message.find(text) != std::string::npos : l.message == text) return true;
    }
    return false;
}
