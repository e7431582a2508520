/*
 * Lists the gain levels of a tuning XML file, finds the level a sensor gain selects, and words the
 * range of host gains the file covers. read_tuning_levels fills the tuning_levels that
 * level_for_gain and gain_coverage work on, so it has to succeed before they are called. A level
 * is known by its index in that list, not by its level attribute. Host gains are sensor gains
 * times 128 and end at 65535.
 */
#include "tuning_levels.h"

#include <pugixml.hpp>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first space-separated token as a float, like the library's reader.
bool parse_float_token(const char *text, float *out) {
    while (*text == ' ') ++text;
    // Empty text or spaces alone count as no gain and leave *out as it was. Other text counts as
    // readable even if it is not a number, in which case strtod gives 0.
    if (!*text) return false;
    *out = float(std::strtod(text, nullptr));
    return true;
}

// Only spaces separate tokens, and a run of them counts once: " 1  2 3" gives 3.
int count_tokens(const char *text) {
    int n = 0;
    bool in_token = false;
    for (; *text; ++text) {
        bool space = *text == ' ';
        if (!space && !in_token) ++n;
        in_token = !space;
    }
    return n;
}

std::string host_gain_text(long host_gain) { return std::to_string(host_gain); }

}  // namespace

tool_status read_tuning_levels(const std::string &path, tuning_levels *out) {
    struct stat st;
    // Checked before parsing so that a missing path or a directory gets its own message instead of
    // an XML error.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return tool_fail(TOOL_EXIT_INPUT, "tuning file not found: " + path);
    }
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        return tool_fail(TOOL_EXIT_INPUT, path + " is not readable XML: " + parsed.description() + " at byte " +
                                              std::to_string(parsed.offset));
    }
    tuning_levels t;
    // With no match the node is null, the loop does not run, and the call succeeds with no levels;
    // callers must allow for an empty list.
    pugi::xml_node first = doc.select_node("MFNR5.2/tuning_param/sensor_mfnr52_level").node();
    // The first level and every later element of its name; anything else between
    // levels is skipped, as the reader skips it.
    for (pugi::xml_node n = first; n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (std::strcmp(n.name(), first.name()) != 0) {
            // Skipped names are kept so that the caller can report them.
            t.skipped.push_back(n.name());
            continue;
        }
        tuning_level level;
        level.level_attr = n.attribute("level").value();
        level.gain_text = n.attribute("gain").value();
        level.gain_readable = parse_float_token(level.gain_text.c_str(), &level.gain);
        for (pugi::xml_node v = n.first_child(); v; v = v.next_sibling()) {
            if (v.type() != pugi::node_element) continue;
            tuning_value value;
            value.key = v.name();
            value.type = v.attribute("type").value();
            // pugixml gives an empty string for a missing child or attribute, so an empty element
            // gets empty text with 0 values, and a missing length becomes 0.
            value.text = v.first_child().value();
            value.length = std::atoi(v.attribute("length").value());
            value.text_values = count_tokens(value.text.c_str());
            level.values.push_back(value);
        }
        t.levels.push_back(level);
    }
    *out = t;
    return {};
}

// Returns the index of the selected level, or -1. The scan goes in file order and stops at the
// first gain above sensor_gain: 1, 2, 4, 8 at 10.0 runs to index 3, but 1, 8, 4 at 5.0 stays at
// index 0.
int level_for_gain(const tuning_levels &t, float sensor_gain) {
    const std::vector<tuning_level> &l = t.levels;
    if (l.empty() || !l[0].gain_readable || l[0].gain > sensor_gain) return -1;
    // A level without a readable gain keeps the gain read last (0 before any).
    size_t cur = 0, next = 1;
    float g_cur = l[0].gain, g_next = 0.0f;
    while (next < l.size()) {
        if (l[next].gain_readable) g_next = l[next].gain;
        if (!(g_cur > sensor_gain || g_next <= sensor_gain)) break;
        g_cur = g_next;
        ++cur;
        ++next;
    }
    return int(cur);
}

long first_host_gain(float level_gain) {
    // Written as a negation so that NaN ends here too, along with zero and negative gains.
    if (!(level_gain > 0.0f)) return 0;
    // Starts one step below the estimate and tests each candidate with the float division, so
    // rounding in the product cannot skip the smallest match. For 1.5 it tries 191 (1.492), then
    // returns 192.
    for (long h = long(std::floor(double(level_gain) * 128.0)) - 1; h <= 65535; ++h) {
        if (h >= 0 && float(h) / 128.0f >= level_gain) return h;
    }
    return 65536;
}

std::string gain_coverage(const tuning_levels &t) {
    if (t.levels.empty()) return "the file has no sensor_mfnr52_level under MFNR5.2/tuning_param, so no gain opens a session";
    const tuning_level &first = t.levels[0];
    if (!first.gain_readable) return "its first level has no readable gain attribute, so no gain opens a session";
    // The first level alone sets the lower end, since level_for_gain turns away only gains below
    // it; later levels just divide up the range.
    long from = first_host_gain(first.gain);
    if (from > 65535) return "its first level's gain " + first.gain_text + " is above every host gain";
    char buf[160];
    std::snprintf(buf, sizeof buf, "it covers host gains %s..65535 (sensor gain %s and up, %zu level%s)",
                  host_gain_text(from).c_str(), first.gain_text.c_str(), t.levels.size(),
                  t.levels.size() == 1 ? "" : "s");
    return buf;
}
