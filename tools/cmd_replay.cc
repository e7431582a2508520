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
#include "replay_stages.h"
#include "tuning_locate.h"

namespace {

// Runs a dumped burst again on this host and compares the dumps of both runs stage by stage.
// cmd_replay scans the directory into sessions, picks one, loads its input frames and rebuilds the
// burst settings from its configuration. Dumping is switched on for the process before run_burst,
// and the output folder is scanned before and after the burst to tell the new session from older
// ones. compare_replay then receives both sessions, and its checks decide the exit code.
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

// Builds one line of the list shown when a session must be chosen. Without a configuration there
// is no size or gain to print, so the line gives the reason instead, or "missing" when no error
// text was recorded. snprintf cuts text that would not fit the buffer.
std::string session_line(const dump_session &s) {
    char buf[200];
    if (!s.has_config) {
        std::snprintf(buf, sizeof buf, "  %d: %d files, configuration %s", s.id, s.file_count,
                      s.config_error.empty() ? "missing" : s.config_error.c_str());
        return buf;
    }
    const capture_config &c = s.config;
    // A session may have no "big" pictures, which counts as 0 frames. Printing this count beside
    // frame_total lets the user spot a session whose input frames are incomplete.
    auto big = s.pictures.find("big");
    size_t frames = big == s.pictures.end() ? 0 : big->second.size();
    std::snprintf(buf, sizeof buf, "  %d: %dx%d, %d frames (%zu dumped), gain %d, %d files", s.id, c.width, c.height,
                  c.frame_total, frames, c.gain, s.file_count);
    return buf;
}

// The replay's temporary dump folder holds files only.
void remove_flat_directory(const std::string &dir) {
    // Names are appended directly to dir, so it must end in a slash. The files have to go first
    // because rmdir removes only an empty directory; a subdirectory would make the folder stay.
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
    // A placeholder outside the range --session accepts; it is replaced by the parsed ID or by the
    // single session's ID before the lookup.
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
            // An empty --tuning value passes and has the same effect as leaving the option out. An
            // empty --keep is refused, because an empty keep is what later marks the folder as
            // temporary and to be deleted.
            bool ok = true;
            if (a == "--session") ok = session_given = parse_int(v, 0, 2147483647, &wanted);
            else if (a == "--tuning") tuning = v;
            else ok = !v.empty(), keep = v;
            if (!ok) return report_failure(cmd, usage_error(cmd, "bad value for " + a + ": '" + v + "'"));
        } else {
            std::vector<std::string> paths;
            tool_status pos = args.take_positional(&paths);
            if (!pos.ok()) return report_failure(cmd, usage_error(cmd, pos.message));
            // dir is tested for each path, so a second directory is refused whether it arrives in
            // this call or in a later turn of the loop.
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
    // With one session the ID may be left out. With several, the list goes to stdout and the
    // command ends as a usage error, so that no session is picked silently.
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
    // The frame count, picture size and init values below all come from the configuration, so a
    // session without one cannot be replayed even if its frames are there.
    if (!s.has_config) {
        return report_failure(cmd, tool_fail(TOOL_EXIT_INPUT, std::to_string(s.id) + "_config5.txt " +
                                                                  (s.config_error.empty() ? "is missing" : s.config_error)));
    }
    const capture_config &c = s.config;

    // The frames the device fed, in arrival order.
    std::vector<nv21_image> frames(size_t(c.frame_total > 0 ? c.frame_total : 0));
    // The file name is built from the session ID, picture size and index, so the frames must carry
    // the size given in the configuration. The first one that cannot be read ends the replay, with
    // its index in the message.
    for (int i = 0; i < c.frame_total; i++) {
        std::string name = picture_dump_file(s.id, "big", c.width, c.height, i);
        st = read_raw_nv21(dir + name, c.width, c.height, &frames[size_t(i)]);
        if (!st.ok()) return report_failure(cmd, tool_fail(TOOL_EXIT_INPUT, "frame " + std::to_string(i) + ": " + st.message));
    }

    // Apart from the tuning path and verbosity, the values come from the dumped configuration, so
    // that a difference in the results is not caused by different settings.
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
        // A TMPDIR that is set but empty is treated like an unset one, giving /tmp.
        const char *tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/mfnr_replay_XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs a writable,
        // null-terminated copy. The name of the folder it made is then read back from this buffer.
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) return report_failure(cmd, tool_fail(TOOL_EXIT_OUTPUT, "cannot create " + t));
        out = buf.data();
    }
    if (out.back() != '/') out += '/';
    // Must come before run_burst, because the dump switch and folder are handed over through
    // environment variables.
    st = enable_dumps(out);
    if (!st.ok()) return report_failure(cmd, st);

    std::printf("session %d: %dx%d, %d frames, gain %d, thread_num %d, roi %d,%d,%d,%d\n", s.id, c.width, c.height,
                c.frame_total, c.gain, c.thread_num, c.roi_x, c.roi_y, c.roi_w, c.roi_h);
    std::printf("tuning: %s\n", settings.tuning_path.c_str());
    // Sessions already in the folder (--keep DIR may hold older ones) are not the replay's.
    std::map<int, dump_session> before, after;
    // Has to run before the burst; a scan made later would already contain the replay's own
    // session, and nothing would look new.
    scan_dump_sessions(out, &before);
    burst_result result;
    st = run_burst(settings, &frames, &result);
    tool_status scanned = scan_dump_sessions(out, &after);
    // Points at the session whose ID was absent before the burst: with 3 and 5 before, and 3, 5
    // and 8 after, it is 8. If several are new, the highest ID wins because the map is sorted. The
    // pointer refers into after, which must stay unchanged while it is used.
    const dump_session *replayed = nullptr;
    for (const auto &a : after)
        if (!before.count(a.first)) replayed = &a.second;
    // A burst the library refused (a nonzero frame code) is compared too: the
    // device's dumps then stop at the same stage.
    const bool burst_ran = st.ok() || (result.init_rc == 0 && result.frame_rc != 0);
    // From here on, results are stored in exit_code instead of being returned at once, so that the
    // temporary folder is still removed at the end when the burst or the comparison fails.
    int exit_code = TOOL_EXIT_OK;
    if (!burst_ran) {
        exit_code = report_failure(cmd, st);
    } else if (!scanned.ok() || !replayed) {
        exit_code = report_failure(cmd, tool_fail(TOOL_EXIT_OUTPUT, "the replay's dumps are not in " + out));
    } else {
        if (!st.ok()) std::printf("host: %s\n", st.message.c_str());
        // frames[0] is read after the burst and stands for the host's final picture, the same slot
        // cmd_run writes as its output. The frame code goes along so that a refused burst can be
        // compared too.
        std::vector<stage_check> checks = compare_replay(dir, s, out, *replayed, frames[0].data, result.frame_rc);
        size_t matching = 0;
        std::printf("stage results (bytes of the dump -> the host):\n");
        for (const stage_check &chk : checks) {
            std::printf("  %-24s %s\n", chk.label.c_str(), chk.summary.c_str());
            // A true result adds 1: with six checks of which five match, matching is 5 and the
            // line below says 1 of 6 stages differ.
            matching += chk.same;
        }
        if (matching == checks.size()) {
            std::printf("all %zu stages match: this host reproduces the dump\n", checks.size());
        } else {
            std::printf("%zu of %zu stages differ\n", checks.size() - matching, checks.size());
            exit_code = TOOL_EXIT_DIFFERS;
        }
    }
    // An empty keep means the folder came from mkdtemp above. A folder named by the user is left
    // in place, even after a failure.
    if (keep.empty()) {
        remove_flat_directory(out);
    } else {
        std::printf("replay dumps: %s\n", out.c_str());
    }
    return exit_code;
}
