/*
 * Groups the files of a dump directory by session id. scan_dump_sessions tries each name as a
 * configuration, a picture and an alignment dump in turn, and skips names that fit none of them.
 * Configuration files are read and parsed during the scan, while for the other two kinds just the
 * file name is stored. An unreadable or malformed configuration does not stop the scan: the
 * session stays in the map with has_config false and the reason in config_error.
 */
#include "dump_session.h"

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "dump_files.h"

namespace {

// "%hd" prints the record's uint16 fields as signed numbers; undo that.
int as_uint16(int printed) { return printed < 0 ? printed + 65536 : printed; }

// The trailing %3s makes sscanf report whether the literal text before it matched, and the
// comparison then insists on the exact name. *id may be overwritten even when the result is false.
bool parse_config_name(const std::string &name, int *id) {
    char tail[4] = {0};
    if (std::sscanf(name.c_str(), "%d_config5.tx%3s", id, tail) != 2) return false;
    return name == std::to_string(*id) + "_config5.txt";
}

}  // namespace

bool parse_capture_config(const std::string &text, capture_config *out, std::string *why) {
    std::istringstream in(text);
    std::string lines[5];
    for (int i = 0; i < 5; i++) {
        if (!std::getline(in, lines[i])) {
            *why = "has " + std::to_string(i) + " lines, 5 expected";
            return false;
        }
    }
    capture_config c;
    unsigned aux = 0;
    char end = 0;
    // The final %c in these formats catches trailing text: a leftover character raises the count
    // and fails the test, while trailing blanks or a carriage return pass. Lines after the fifth
    // are not looked at.
    bool ok = std::sscanf(lines[0].c_str(), "%d %c", &c.platform, &end) == 1 &&
              std::sscanf(lines[1].c_str(), "%d, %d, %d, %d %c", &c.width, &c.height, &c.frame_total, &c.gain,
                          &end) == 4 &&
              std::sscanf(lines[2].c_str(), "%d, %d %c", &c.yuv_node, &c.thread_num, &end) == 2 &&
              std::sscanf(lines[3].c_str(), "%d, %d, %d, %d %c", &c.roi_x, &c.roi_y, &c.roi_w, &c.roi_h, &end) == 4 &&
              std::sscanf(lines[4].c_str(), "%u %c", &aux, &end) == 1 && aux <= 255;
    if (!ok) {
        *why = "is not the library's five configuration lines";
        return false;
    }
    // A width of 40000 is printed as -25536 and becomes 40000 again here.
    for (int *v : {&c.width, &c.height, &c.frame_total, &c.gain, &c.roi_x, &c.roi_y, &c.roi_w, &c.roi_h})
        *v = as_uint16(*v);
    c.aux_byte = int(aux);
    *out = c;
    return true;
}

// A failed open leaves f in its fail state, so *ok becomes false. An empty file gives an empty
// string with *ok true, because the failed insertion marks ss and not f.
std::string read_whole_file(const std::string &path, bool *ok) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    *ok = bool(f) || f.eof();
    return ss.str();
}

tool_status scan_dump_sessions(const std::string &dir, std::map<int, dump_session> *sessions) {
    DIR *d = ::opendir(dir.c_str());
    if (!d) return tool_fail(TOOL_EXIT_INPUT, "cannot open directory " + dir);
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string &name : names) {
        int id = 0;
        picture_dump_name pd;
        align_dump_name ad;
        if (parse_config_name(name, &id)) {
            // Indexing the map creates the session on its first file, whichever kind that is.
            // Entries already in *sessions are kept and added to.
            dump_session &s = (*sessions)[id];
            s.id = id;
            bool ok = false;
            std::string text = read_whole_file(dir + name, &ok);
            s.has_config = ok && parse_capture_config(text, &s.config, &s.config_error);
            if (!ok) s.config_error = "cannot be read";
            s.file_count++;
        } else if (parse_picture_dump_name(name, &pd)) {
            dump_session &s = (*sessions)[pd.session];
            s.id = pd.session;
            s.pictures[pd.tag][pd.index] = name;
            s.file_count++;
        } else if (parse_align_dump_name(name, &ad)) {
            dump_session &s = (*sessions)[ad.session];
            s.id = ad.session;
            s.align_results[ad.frame] = name;
            s.file_count++;
        }
    }
    return {};
}
