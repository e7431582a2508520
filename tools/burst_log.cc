/*
 * Turns a burst's stderr lines into numbers and prints the timings as a table. parse_burst_log
 * walks the lines in order and tries each one twice: parse_timer_line fits timing lines of several
 * layouts into one kind of entry, and a chain of sscanf patterns fills the report's other fields.
 * Both rely on message_of to cut off the priority and tag. No state is kept between calls, and a
 * line that matches no pattern is not an error.
 */
#include "burst_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kTimer[] = "MFNR_5_TIMER:";

// The message after "<P>/<tag>: ", or null when the line is not a library line.
const char *message_of(const std::string &line, char *priority) {
    // The length test makes line[1] readable, and the search starts just past the slash. The
    // result points into line's own buffer, so it is valid only while that string lives unchanged.
    if (line.size() < 3 || line[1] != '/') return nullptr;
    size_t colon = line.find(": ", 2);
    if (colon == std::string::npos) return nullptr;
    *priority = line[0];
    return line.c_str() + colon + 2;
}

std::string trim(const std::string &s, const char *chars) {
    size_t b = s.find_first_not_of(chars);
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

std::string collapse_spaces(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return trim(out, " ");
}

// Position of the number that precedes " ms", and its end; false if none.
bool find_ms_value(const std::string &s, size_t *begin, size_t *end) {
    size_t pos = 0;
    while ((pos = s.find(" ms", pos)) != std::string::npos) {
        size_t b = pos;
        while (b > 0 && (std::isdigit(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '.' ||
                         s[b - 1] == '-'))
            --b;
        // The walk back also takes dots and minus signs, so the last character must be a digit for
        // the run to count as a number.
        if (b < pos && std::isdigit(static_cast<unsigned char>(s[pos - 1]))) {
            *begin = b;
            *end = pos;
            return true;
        }
        pos += 3;
    }
    return false;
}

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

bool parse_timer_line(const std::string &line, timer_entry *out) {
    char priority = 0;
    const char *msg = message_of(line, &priority);
    if (!msg) return false;
    // Steps inside the merge are tab-indented.
    int depth = 0;
    while (*msg == '\t') {
        ++msg;
        depth = 1;
    }
    if (!starts_with(msg, kTimer)) return false;
    std::string body = msg + std::strlen(kTimer);
    size_t nb = 0, ne = 0;
    if (!find_ms_value(body, &nb, &ne)) return false;
    double ms = std::strtod(body.c_str() + nb, nullptr);

    std::string before = body.substr(0, nb);
    std::string after = body.substr(ne + 3);
    // "---------- 12.3 ms. stage" marks a whole stage; shorter dashes and "--pp--" a step.
    std::string lead = trim(before, " \t");
    size_t dashes = 0;
    while (dashes < lead.size() && lead[dashes] == '-') ++dashes;
    // For " --pp-- 3.0 ms. init" the text before the number gives two dashes and the name "pp",
    // the text after it gives the detail "init", so the label is "pp init" at depth 1.
    std::string name = collapse_spaces(trim(before, " \t-,"));
    if (name.rfind("END ", 0) == 0) name = name.substr(4);
    std::string detail = collapse_spaces(trim(after, " .,\t"));
    // After a comma come counts ("select 4/4, ref index= 0"), not part of the name.
    if (!trim(after, " \t").empty() && trim(after, " \t")[0] == ',') detail.clear();

    std::string label = name;
    if (!detail.empty()) label = label.empty() ? detail : label + " " + detail;
    if (label.empty()) return false;

    // The SELECT FRAME end line has no dashes and is recognised by its name, once "END " has been
    // cut off. A tab-indented line stays at depth 1 either way.
    bool whole_stage = dashes >= 10 || (dashes == 0 && name == "SELECT FRAME");
    out->label = label;
    out->ms = ms;
    out->depth = (whole_stage && depth == 0) ? 0 : 1;
    return true;
}

burst_report parse_burst_log(const std::vector<std::string> &lines) {
    burst_report r;
    for (const std::string &line : lines) {
        timer_entry t;
        if (parse_timer_line(line, &t)) r.timers.push_back(t);
        char priority = 0;
        const char *msg = message_of(line, &priority);
        if (!msg) continue;
        if (priority == 'E') r.errors.push_back(msg);
        if (priority == 'W') r.warnings.push_back(msg);
        int a = 0, b = 0, c = 0;
        double ms = 0;
        // sscanf returns the number of values converted, so text after the last one is not
        // checked. "select 4/6, ref index= 2" gives selected 4 and reference 2; the 6 is dropped.
        if (std::sscanf(msg, "MFNR_5_TIMER:  END    SELECT FRAME, %lf ms, select %d/%d, ref index= %d", &ms, &a,
                        &b, &c) == 4) {
            r.selected = a;
            r.reference = c;
            // Order lines read before this one are dropped, so the list holds those that follow
            // the latest selection.
            r.order.clear();
        } else if (std::sscanf(msg, "MFNR_5_TIMER: use %d frame to fusion.", &a) == 1) {
            r.fused = a;
        } else if (std::sscanf(msg, "select reference frame FAILED! use default order, %d frame to fusion",
                               &a) == 1) {
            r.fused = a;
        } else if (std::sscanf(msg, "selected level = %d, gain = %lf", &a, &ms) == 2) {
            r.level_selected = true;
            r.level_attr = a;
            r.level_gain = ms;
        } else if (std::strcmp(msg, "enable is 0 in config") == 0) {
            r.level_disabled = true;
        } else if (std::sscanf(msg, "frame %d: order = %d,", &a, &b) == 2) {
            // Positions must arrive as 0, 1, 2 and so on: a repeated or skipped one is ignored,
            // which keeps the vector index equal to the position.
            if (a == int(r.order.size())) r.order.push_back(b);
        }
    }
    return r;
}

std::string format_timer_table(const std::vector<timer_entry> &timers) {
    // Starts at the length of the heading "stage". A step adds its two-space indent, so "pp init"
    // at depth 1 needs 9 columns.
    size_t width = 5;
    for (const timer_entry &t : timers) width = std::max(width, t.label.size() + 2 * size_t(t.depth));
    std::string out;
    char buf[512];
    std::snprintf(buf, sizeof buf, "  %-*s %10s\n", int(width), "stage", "ms");
    out += buf;
    for (const timer_entry &t : timers) {
        std::string label = std::string(2 * size_t(t.depth), ' ') + t.label;
        std::snprintf(buf, sizeof buf, "  %-*s %10.3f\n", int(width), label.c_str(), t.ms);
        out += buf;
    }
    return out;
}
