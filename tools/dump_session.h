// The sessions in a dump directory: each one's configuration dump and the files
// it wrote, found by the session id that starts every dump name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "exit_codes.h"

// The five lines of "<id>_config5.txt": the init record after the library's
// parameter check (sizes and gain are written as signed 16-bit numbers).
struct capture_config {
    int platform = 0;
    int width = 0, height = 0, frame_total = 0, gain = 0;
    int yuv_node = 0, thread_num = 0;
    int roi_x = 0, roi_y = 0, roi_w = 0, roi_h = 0;
    int aux_byte = 0;
};
// False with a reason when the text is not the library's five lines.
bool parse_capture_config(const std::string &text, capture_config *out, std::string *why);

struct dump_session {
    int id = 0;
    bool has_config = false;
    capture_config config;
    std::string config_error;  // when the configuration dump cannot be read
    // File names (no directory) by index: pictures by tag, then alignment results by frame.
    std::map<std::string, std::map<int, std::string>> pictures;
    std::map<int, std::string> align_results;
    int file_count = 0;
};

// Every session with at least one dump file in dir (which ends with '/'), by id.
tool_status scan_dump_sessions(const std::string &dir, std::map<int, dump_session> *sessions);

std::string read_whole_file(const std::string &path, bool *ok);
