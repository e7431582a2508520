// Diagnostics: the Android log on devices, logcat-style lines on stderr elsewhere.
#pragma once

#include <string>
#include <vector>

enum : int { MFNR_LOG_DEBUG = 3, MFNR_LOG_INFO = 4, MFNR_LOG_WARN = 5, MFNR_LOG_ERROR = 6 };

#define MFNR_TAG "zelt_mfnr5"
#define MFNR_XML_TAG "zelt_xml"

// printf-style; the message keeps the library's own texts (with their line feeds).
void mfnr_log(int priority, const char *tag, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#define LOGD(...) mfnr_log(MFNR_LOG_DEBUG, MFNR_TAG, __VA_ARGS__)
#define LOGI(...) mfnr_log(MFNR_LOG_INFO, MFNR_TAG, __VA_ARGS__)
#define LOGW(...) mfnr_log(MFNR_LOG_WARN, MFNR_TAG, __VA_ARGS__)
#define LOGE(...) mfnr_log(MFNR_LOG_ERROR, MFNR_TAG, __VA_ARGS__)

// Lowest priority written to stderr on hosts (MFNR_LOG_LEVEL sets it at the
// first log call: debug, info, warn, error or silent). Tests and tools may change it.
enum : int { MFNR_LOG_SILENT = 100 };
void log_set_stderr_level(int min_priority);

// In-process capture for tests: while active, every log call (whatever the
// level filter) is also recorded with its message exactly as formatted.
struct log_record {
    int priority;
    std::string tag;
    std::string message;
    double cpu_ms = 0.0;  // process_cpu_ms() at the call: benchmarks split CPU time by stage
};
void log_capture_start();
std::vector<log_record> log_capture_stop();
// True when a captured message equals text exactly (or contains it, when partial).
bool log_captured(const std::vector<log_record> &lines, const std::string &text, bool partial = false);
