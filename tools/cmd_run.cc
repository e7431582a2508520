// mfnr run: one burst of frames through the library.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "burst_runner.h"
#include "commands.h"
#include "image_io.h"
#include "tuning_locate.h"

namespace {

// Sends one burst of frames through the library and reports the outcome; it also holds the
// function that switches dumps on, which the replay command uses as well. cmd_run checks the
// arguments and the output path first, then loads and checks the frames, enables dumps if asked,
// and calls run_burst. The frames are passed by pointer, and the fused picture is afterwards taken
// from frames[0]. The summary is printed before that picture is written.
const char kRunHelp[] =
    "Usage: mfnr run [options] FRAME...\n"
    "Runs one burst of 2 to 8 frames through the library, like a camera host.\n"
    "Frames are raw NV21 files (need --size) or PNG/JPEG pictures (converted to NV21;\n"
    "a --size that differs from the pictures is refused).\n"
    "The fused picture is written with -o; without -o it is discarded (the run\n"
    "then only reports the reference, the frames fused and the timings).\n"
    "\n"
    "Options:\n"
    "  --size WxH       size of raw NV21 frames (even, 64..9000)\n"
    "  --tuning FILE    XML tuning file (default: the bundled mfnr_tuning.xml)\n"
    "  --gain G         host gain in 1/128 units, 0..65535 (default 128 = sensor gain 1.0);\n"
    "                   it selects the tuning level with the largest gain not above G/128,\n"
    "                   and a gain below the first level's opens no session\n"
    "                   (mfnr tuning FILE lists the levels)\n"
    "  --roi X,Y,W,H    region judged for sharpness (default: the library's centre third)\n"
    "  --threads N      worker threads, 1..4 (default 4)\n"
    "  --dump DIR       let the library write its debug dumps into DIR\n"
    "  -o OUT           fused picture: .nv21/.yuv (raw), .png or .jpg\n"
    "  --steps          also time the steps inside each stage\n"
    "  --verbose        pass the library's log lines through to stderr\n"
    "  --help           this text\n";

}  // namespace

// Turns the library's dumps on for this process, into dir.
tool_status enable_dumps(const std::string &dir) {
    // The directory must exist and the path must pass the length check before the environment is
    // changed. The two variables replace values already set and stay for the rest of the process,
    // so later bursts dump as well. dir must not be empty, since its last character is read below.
    if (!make_directories(dir)) return tool_fail(TOOL_EXIT_OUTPUT, "cannot create dump directory " + dir);
    // The limit below is applied with the slash included: a path of 200 characters without one
    // grows to 201 and is refused.
    std::string prefix = dir;
    if (prefix.back() != '/') prefix += '/';
    // Dump file names are formatted into 256 bytes; leave room for the name itself.
    if (prefix.size() > 200) return tool_fail(TOOL_EXIT_USAGE, "dump directory path too long: " + dir);
    ::setenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE", "yes", 1);
    ::setenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE_PATH", prefix.c_str(), 1);
    return {};
}

// Negative numbers in the result mean "not known": a negative reference is printed as unknown, and
// a negative memory estimate leaves its line out.
void print_burst_summary(const burst_result &r, int frame_count, bool all_steps) {
    const burst_report &rep = r.report;
    if (rep.reference >= 0) std::printf("reference: frame %d\n", rep.reference);
    else std::printf("reference: unknown\n");
    std::printf("fused: %d of %d frames", rep.fused, frame_count);
    // The order list may be shorter than the fused count, so it is printed only when it covers
    // that count; this also keeps the index in range. With fused 3 and order 2, 0, 1 the line ends
    // in "(2 0 1)".
    if (rep.fused > 0 && int(rep.order.size()) >= rep.fused) {
        std::printf(" (");
        for (int i = 0; i < rep.fused; i++) std::printf(i ? " %d" : "%d", rep.order[size_t(i)]);
        std::printf(")");
    }
    std::printf("\n");
    if (r.memory_mb >= 0) std::printf("memory estimate: %d MiB\n", r.memory_mb);
    // Entries of depth 0 are the stages. Deeper ones are steps inside a stage and are kept only
    // with --steps.
    std::vector<timer_entry> shown;
    for (const timer_entry &t : rep.timers)
        if (all_steps || t.depth == 0) shown.push_back(t);
    std::printf("stage timings:\n%s", format_timer_table(shown).c_str());
    std::printf("  total, init to deinit: %.3f ms\n", r.wall_ms);
}

int cmd_run(arg_list &args) {
    const char *cmd = "run";
    burst_settings settings;
    // These stay 0 when --size is not given, and read_frame receives them as they are.
    int width = 0, height = 0;
    std::string out_path, dump_dir, tuning;
    std::vector<std::string> paths;
    bool steps = false;
    while (!args.done()) {
        std::string a = args.peek(), v;
        tool_status st;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kRunHelp, kExitCodesHelp);
            return TOOL_EXIT_OK;
        } else if (a == "--verbose") {
            settings.verbose = true;
            args.next++;
        } else if (a == "--steps") {
            steps = true;
            args.next++;
        } else if (a == "--size" || a == "--tuning" || a == "--gain" || a == "--roi" || a == "--threads" ||
                   a == "--dump" || a == "-o") {
            st = args.take_value(a, &v);
            if (!st.ok()) return report_failure(cmd, usage_error(cmd, st.message));
            // The last branch of the chain is --roi, the one option left from the outer condition.
            // Its four numbers are copied into the settings only if parsing succeeds. --dump
            // refuses an empty value because an empty dump_dir means no dumps, while an empty
            // --tuning falls back to the bundled file.
            bool ok = true;
            int roi[4];
            if (a == "--size") ok = parse_size(v, &width, &height);
            else if (a == "--tuning") tuning = v;
            else if (a == "--gain") ok = parse_int(v, 0, 65535, &settings.gain);
            else if (a == "--threads") ok = parse_int(v, 1, 4, &settings.threads);
            else if (a == "--dump") ok = !v.empty(), dump_dir = v;
            else if (a == "-o") out_path = v;
            else if ((ok = parse_roi(v, roi))) {
                settings.roi_x = roi[0], settings.roi_y = roi[1], settings.roi_w = roi[2], settings.roi_h = roi[3];
            }
            if (!ok) return report_failure(cmd, usage_error(cmd, "bad value for " + a + ": '" + v + "'"));
        } else {
            // Frames may stand between options; they collect in paths in the order given, which is
            // also the order in which they are fed to the burst.
            tool_status pos = args.take_positional(&paths);
            if (!pos.ok()) return report_failure(cmd, usage_error(cmd, pos.message));
        }
    }
    if (paths.empty()) return report_failure(cmd, usage_error(cmd, "no frames given"));
    // An ending that matches no picture format is refused here, before any frame is read, so a
    // typing mistake does not cost a whole run.
    if (!out_path.empty() && format_for_path(out_path) == picture_format::unknown) {
        return report_failure(cmd, usage_error(cmd, "output must end in .nv21, .yuv, .png or .jpg: " + out_path));
    }
    settings.tuning_path = tuning.empty() ? default_tuning_path() : tuning;
    // Found before the burst, not after it.
    if (!out_path.empty()) {
        tool_status st = check_output_writable(out_path);
        if (!st.ok()) return report_failure(cmd, st);
    }

    std::vector<nv21_image> frames(paths.size());
    for (size_t i = 0; i < paths.size(); i++) {
        // Loading stops at the first frame that fails, so the burst never starts with a gap in it.
        tool_status st = read_frame(paths[i], width, height, &frames[i]);
        if (!st.ok()) return report_failure(cmd, st);
    }
    // The arguments 2 and 8 are the burst limits named in the help text. The check comes after
    // loading because it works on the images and not on their paths.
    tool_status st = check_frames(frames, 2, 8);
    if (!st.ok()) return report_failure(cmd, st);
    if (!dump_dir.empty()) {
        // Must precede run_burst, since the library learns of the dump folder through the
        // environment.
        st = enable_dumps(dump_dir);
        if (!st.ok()) return report_failure(cmd, st);
    }

    std::printf("frames: %zu x %dx%d, gain %d, tuning %s\n", frames.size(), frames[0].width, frames[0].height,
                settings.gain, settings.tuning_path.c_str());
    burst_result result;
    st = run_burst(settings, &frames, &result);
    // A failed burst returns before the writing step, so no unfused input frame is saved as if it
    // were the result.
    if (!st.ok()) return report_failure(cmd, st);
    print_burst_summary(result, int(frames.size()), steps);
    if (!out_path.empty()) {
        // The first slot, which held the first input frame, is written as the fused picture. The
        // output path was already tested before the burst, but writing can still fail, for
        // instance on a full disk.
        st = write_frame(out_path, frames[0]);
        if (!st.ok()) return report_failure(cmd, st);
        std::printf("output: %s\n", out_path.c_str());
    } else {
        std::printf("output: none (no -o given; the fused picture is discarded)\n");
    }
    if (!dump_dir.empty()) std::printf("dumps: %s\n", dump_dir.c_str());
    return TOOL_EXIT_OK;
}
