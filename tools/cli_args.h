// Small parsers for command-line values and a walker over argv.
#pragma once

#include <string>
#include <vector>

#include "exit_codes.h"

// "WxH" with both sides positive.
bool parse_size(const std::string &text, int *width, int *height);
// Decimal integer in [lo, hi], nothing else in the text.
bool parse_int(const std::string &text, long lo, long hi, int *value);
// "X,Y,W,H", each 0..65535.
bool parse_roi(const std::string &text, int roi[4]);

// The arguments of one subcommand, consumed in order.
struct arg_list {
    std::vector<std::string> args;
    size_t next = 0;

    bool done() const { return next >= args.size(); }
    const std::string &peek() const { return args[next]; }
    // The value after option `name`; false (with a message) when missing.
    tool_status take_value(const std::string &name, std::string *value);
    // For an argument that is not one of the subcommand's options: a frame path
    // (everything after "--" is one too) goes to paths; an unknown option is an error.
    tool_status take_positional(std::vector<std::string> *paths);
};

tool_status usage_error(const std::string &command, const std::string &message);
