/*
 * Parses command-line values and steps through a subcommand's arguments. The parsers return false
 * on bad text, while the arg_list methods return a tool_status and move next past what they used,
 * or leave it alone on failure. A caller's loop over done() and peek() advances that way.
 */
#include "cli_args.h"

#include <cerrno>
#include <cstdlib>

bool parse_int(const std::string &text, long lo, long hi, int *value) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error must be
    // wiped first.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end != '\0' || v < lo || v > hi) return false;
    *value = int(v);
    return true;
}

bool parse_size(const std::string &text, int *width, int *height) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return parse_int(text.substr(0, x), 1, 65535, width) && parse_int(text.substr(x + 1), 1, 65535, height);
}

bool parse_roi(const std::string &text, int roi[4]) {
    size_t start = 0;
    for (int i = 0; i < 4; i++) {
        size_t comma = text.find(',', start);
        // Parts 0 to 2 need a comma after them and part 3 must have none, so "1,2,3" and
        // "1,2,3,4,5" both fail.
        if ((comma == std::string::npos) != (i == 3)) return false;
        std::string part = text.substr(start, i == 3 ? std::string::npos : comma - start);
        if (!parse_int(part, 0, 65535, &roi[i])) return false;
        start = comma + 1;
    }
    return true;
}

tool_status arg_list::take_value(const std::string &name, std::string *value) {
    if (next + 1 >= args.size()) return tool_fail(TOOL_EXIT_USAGE, "option " + name + " needs a value");
    *value = args[next + 1];
    next += 2;
    return {};
}

tool_status arg_list::take_positional(std::vector<std::string> *paths) {
    const std::string &a = args[next];
    if (a == "--") {
        for (++next; !done(); ++next) paths->push_back(args[next]);
        return {};
    }
    // A lone "-" has size 1 and passes as a path.
    if (a.size() > 1 && a[0] == '-') return tool_fail(TOOL_EXIT_USAGE, "unknown option " + a);
    paths->push_back(a);
    ++next;
    return {};
}

tool_status usage_error(const std::string &command, const std::string &message) {
    return tool_fail(TOOL_EXIT_USAGE, message + " (see: mfnr " + command + " --help)");
}
