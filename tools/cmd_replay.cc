// mfnr replay: runs a dumped session's burst again on this machine and checks,
// stage by stage, that the host gives the bytes the device dumped.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "burst_runner.h"
#include "commands.h"
#include "dump_files.h"
#include "dump_session.h"
#include "image_io.h"
#include "replay_compare.h"
#include "tuning_locate.h"

namespace {

const char kReplayHelp[] =
    "Usage: mfnr replay [options] DUMPDIR\n"
    "Replays a session dumped by the library (its <id>_config5.txt and the frames it\n"
    "was fed, <id>_big_..._index<i>.yuv) with the same init record, and compares the\n"
    "host's results with the dumped select_big frames, alignment results, big_merge,\n"
    "post_process and the final picture: differing bytes, their places and the PSNR.\n"
    "Exit 0 only when every stage gives the same bytes; 5 when one differs.\n"
    "The configuration dump holds no tuning path: pass the device's tuning file with\n"
    "--tuning (default: the bundled mfnr_tuning.xml).\n"
    "\n"
    "Options:\n"
    "  --session ID     the session to replay when DUMPDIR holds several (they are listed)\n"
    "  --tuning FILE    XML tuning file the device used (default: the bundled one)\n"
    "  --keep DIR       keep the replay's own dumps in DIR (default: a temporary folder)\n"
    "  --verbose        pass the library's log lines through to stderr\n"
    "  --help           this text\n";

std::string session_line(const dump_session &s) {
    char buf[200];
    if (!s.has_config) {
        std::snprintf(buf, sizeof buf, "  %d: %d files, configuration %s", s.id, s.file_count,
                      s.config_error.empty() ? "missing" : s.config_error.c_str());
        return buf;
    }
    const capture_config &c = s.config;
    auto big = s.pictures.find("big");
    size_t frames = big == s.pictures.end() ? 0 : big->second.size();
    std::snprintf(buf, sizeof buf, "  %d: %dx%d, %d frames (%zu dumped), gain %d, %d files", s.id, c.width, c.height,
                  c.frame_total, frames, c.gain, s.file_count);
    return buf;
}

std::string picture_name(int id, const char *tag, int w, int h, int index) {
    return std::to_string(id) + "_" + tag + "_" + std::to_string(w) + "_x_" + std::to_string(h) + "_index" +
           std::to_string(index) + ".yuv";
}

std::vector<uint8_t> file_bytes(const std::string &path, bool *ok) {
    std::string s = read_whole_file(path, ok);
    return std::vector<uint8_t>(s.begin(), s.end());
}

struct stage_check {
    std::string label;
    bool same = false;
    std::string summary;
};

// One picture stage: present in both, or missing on one side.
stage_check check_picture(const std::string &label, const std::string &dumped_path, const std::string &host_path,
                          bool dumped_exists, bool host_exists, int w, int h) {
    stage_check c;
    c.label = label;
    if (!dumped_exists && !host_exists) {
        c.same = true;
        c.summary = "not dumped by either run";
        return c;
    }
    if (!dumped_exists || !host_exists) {
        c.summary = dumped_exists ? "dumped by the device, not produced by the host" : "produced by the host, not in the dump";
        return c;
    }
    bool ok_a = false, ok_b = false;
    std::vector<uint8_t> a = file_bytes(dumped_path, &ok_a), b = file_bytes(host_path, &ok_b);
    byte_difference d = compare_nv21(a, b, w, h);
    c.same = ok_a && ok_b && d.same;
    c.summary = d.summary;
    return c;
}

// The replay's temporary dump folder holds files only.
void remove_flat_directory(const std::string &dir) {
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") ::unlink((dir + name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

}  // namespace

int cmd_replay(arg_list &args) {
    const char *cmd = "replay";
    std::string dir, tuning, keep;
    int wanted = -1;
    bool session_given = false, verbose = false;
    while (!args.done()) {
        std::string a = args.peek(), v;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kReplayHelp, kExitCodesHelp);
            return TOOL_EXIT_OK;
        } else if (a == "--verbose") {
            verbose = true;
            args.next++;
        } else if (a == "--session" || a == "--tuning" || a == "--keep") {
            tool_status st = args.take_value(a, &v);
            if (!st.ok()) return report_failure(cmd, usage_error(cmd, st.message));
            bool ok = true;
            if (a == "--session") ok = session_given = parse_int(v, 0, 2147483647, &wanted);
            else if (a == "--tuning") tuning = v;
            else ok = !v.empty(), keep = v;
            if (!ok) return report_failure(cmd, usage_error(cmd, "bad value for " + a + ": '" + v + "'"));
        } else {
            std::vector<std::string> paths;
            tool_status pos = args.take_positional(&paths);
            if (!pos.ok()) return report_failure(cmd, usage_error(cmd, pos.message));
            for (const std::string &p : paths) {
                if (!dir.empty()) return report_failure(cmd, usage_error(cmd, "one dump directory only"));
                dir = p;
            }
        }
    }
    if (dir.empty()) return report_failure(cmd, usage_error(cmd, "no dump directory given"));
    if (dir.back() != '/') dir += '/';

    std::map<int, dump_session> sessions;
    tool_status st = scan_dump_sessions(dir, &sessions);
    if (!st.ok()) return report_failure(cmd, st);
    if (sessions.empty()) return report_failure(cmd, tool_fail(TOOL_EXIT_INPUT, "no dumps in " + dir));
    if (!session_given) {
        if (sessions.size() > 1) {
            std::printf("sessions in %s:\n", dir.c_str());
            for (const auto &s : sessions) std::printf("%s\n", session_line(s.second).c_str());
            return report_failure(cmd, usage_error(cmd, std::to_string(sessions.size()) +
                                                            " sessions in the directory: choose one with --session ID"));
        }
        wanted = sessions.begin()->first;
    }
    auto found = sessions.find(wanted);
    if (found == sessions.end()) {
        return report_failure(cmd, tool_fail(TOOL_EXIT_INPUT, "no session " + std::to_string(wanted) + " in " + dir));
    }
    const dump_session &s = found->second;
    if (!s.has_config) {
        return report_failure(cmd, tool_fail(TOOL_EXIT_INPUT, std::to_string(s.id) + "_config5.txt " +
                                                                  (s.config_error.empty() ? "is missing" : s.config_error)));
    }
    const capture_config &c = s.config;

    // The frames the device fed, in arrival order.
    std::vector<nv21_image> frames(size_t(c.frame_total > 0 ? c.frame_total : 0));
    for (int i = 0; i < c.frame_total; i++) {
        std::string name = picture_name(s.id, "big", c.width, c.height, i);
        st = read_raw_nv21(dir + name, c.width, c.height, &frames[size_t(i)]);
        if (!st.ok()) return report_failure(cmd, tool_fail(TOOL_EXIT_INPUT, "frame " + std::to_string(i) + ": " + st.message));
    }

    burst_settings settings;
    settings.tuning_path = tuning.empty() ? default_tuning_path() : tuning;
    settings.gain = c.gain;
    settings.threads = c.thread_num;
    settings.roi_x = c.roi_x, settings.roi_y = c.roi_y, settings.roi_w = c.roi_w, settings.roi_h = c.roi_h;
    settings.platform = c.platform, settings.yuv_node = c.yuv_node, settings.aux_byte = c.aux_byte;
    settings.verbose = verbose;

    // The replay's own dumps go to a folder of their own.
    std::string out = keep;
    if (out.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/mfnr_replay_XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) return report_failure(cmd, tool_fail(TOOL_EXIT_OUTPUT, "cannot create " + t));
        out = buf.data();
    }
    if (out.back() != '/') out += '/';
    st = enable_dumps(out);
    if (!st.ok()) return report_failure(cmd, st);

    std::printf("session %d: %dx%d, %d frames, gain %d, thread_num %d, roi %d,%d,%d,%d\n", s.id, c.width, c.height,
                c.frame_total, c.gain, c.thread_num, c.roi_x, c.roi_y, c.roi_w, c.roi_h);
    std::printf("tuning: %s\n", settings.tuning_path.c_str());
    burst_result result;
    st = run_burst(settings, &frames, &result);
    std::map<int, dump_session> mine;
    tool_status scanned = scan_dump_sessions(out, &mine);
    int exit_code = TOOL_EXIT_OK;
    if (!st.ok()) {
        exit_code = report_failure(cmd, st);
    } else if (!scanned.ok() || mine.size() != 1) {
        exit_code = report_failure(cmd, tool_fail(TOOL_EXIT_OUTPUT, "the replay's dumps are not in " + out));
    } else {
        const dump_session &h = mine.begin()->second;
        std::vector<stage_check> checks;
        auto pictures_of = [](const dump_session &d, const char *tag) {
            auto it = d.pictures.find(tag);
            return it == d.pictures.end() ? std::map<int, std::string>() : it->second;
        };
        // The frames chosen for fusion, in rank order.
        std::map<int, std::string> sel_d = pictures_of(s, "select_big"), sel_h = pictures_of(h, "select_big");
        std::map<int, bool> indices;
        for (const auto &e : sel_d) indices[e.first] = true;
        for (const auto &e : sel_h) indices[e.first] = true;
        for (const auto &e : indices) {
            int j = e.first;
            checks.push_back(check_picture("select_big index " + std::to_string(j),
                                           dir + picture_name(s.id, "select_big", c.width, c.height, j),
                                           out + picture_name(h.id, "select_big", c.width, c.height, j),
                                           sel_d.count(j) > 0, sel_h.count(j) > 0, c.width, c.height));
        }
        // The alignment results of the non-reference frames.
        std::map<int, bool> frames_aligned;
        for (const auto &e : s.align_results) frames_aligned[e.first] = true;
        for (const auto &e : h.align_results) frames_aligned[e.first] = true;
        for (const auto &e : frames_aligned) {
            stage_check chk;
            chk.label = "align_result frame " + std::to_string(e.first);
            auto a = s.align_results.find(e.first), b = h.align_results.find(e.first);
            align_dump_name an, bn;
            if (a == s.align_results.end() || b == h.align_results.end()) {
                chk.summary = a == s.align_results.end() ? "produced by the host, not in the dump"
                                                         : "dumped by the device, not produced by the host";
            } else if (!parse_align_dump_name(a->second, &an) || !parse_align_dump_name(b->second, &bn) ||
                       an.rows != bn.rows || an.cols != bn.cols) {
                chk.summary = "tile grids differ: " + a->second + " and " + b->second;
            } else {
                bool ok_a = false, ok_b = false;
                byte_difference d = compare_align_result(file_bytes(dir + a->second, &ok_a),
                                                         file_bytes(out + b->second, &ok_b), an.rows, an.cols);
                chk.same = ok_a && ok_b && d.same;
                chk.summary = d.summary;
            }
            checks.push_back(chk);
        }
        // The merged and the post-processed picture.
        for (const char *tag : {"big_merge", "post_process"}) {
            checks.push_back(check_picture(tag, dir + picture_name(s.id, tag, c.width, c.height, 0),
                                           out + picture_name(h.id, tag, c.width, c.height, 0),
                                           pictures_of(s, tag).count(0) > 0, pictures_of(h, tag).count(0) > 0,
                                           c.width, c.height));
        }
        // The final picture is the last picture stage the device dumped (post_process,
        // or big_merge when post-processing does not run); the host's is its first frame.
        {
            stage_check fin;
            fin.label = "final picture";
            const char *last = pictures_of(s, "post_process").count(0) ? "post_process"
                               : pictures_of(s, "big_merge").count(0) ? "big_merge" : nullptr;
            if (!last) {
                fin.summary = "no merged picture in the dump to compare with";
            } else {
                bool ok = false;
                std::vector<uint8_t> a = file_bytes(dir + picture_name(s.id, last, c.width, c.height, 0), &ok);
                byte_difference d = compare_nv21(a, frames[0].data, c.width, c.height);
                fin.same = ok && d.same;
                fin.summary = d.summary + " (against the dumped " + last + ")";
            }
            checks.push_back(fin);
        }
        size_t matching = 0;
        std::printf("stage results (bytes of the dump -> the host):\n");
        for (const stage_check &chk : checks) {
            std::printf("  %-24s %s\n", chk.label.c_str(), chk.summary.c_str());
            matching += chk.same;
        }
        if (matching == checks.size()) {
            std::printf("all %zu stages match: this host reproduces the dump\n", checks.size());
        } else {
            std::printf("%zu of %zu stages differ\n", checks.size() - matching, checks.size());
            exit_code = TOOL_EXIT_DIFFERS;
        }
    }
    if (keep.empty()) {
        remove_flat_directory(out);
    } else {
        std::printf("replay dumps: %s\n", out.c_str());
    }
    return exit_code;
}
