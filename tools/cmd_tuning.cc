// mfnr tuning: what a tuning file gives a session: its levels, the level a
// gain selects, that level's values, and the library's own verdict (a session
// opened at that gain, with its warning and error lines).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "burst_runner.h"
#include "commands.h"
#include "tuning_levels.h"
#include "tuning_locate.h"

namespace {

// Shows a tuning file from two sides: the tool's own reading of its levels, and what the library
// does when a session is opened with it. cmd_tuning lists the levels, prints the values of the one
// the gain selects, then opens a small session and prints the library's report. If the tool cannot
// list the levels it says so and goes on, because the exit code rests on the session. The log
// level must be set to debug before that session is opened.
const char kTuningHelp[] =
    "Usage: mfnr tuning [options] FILE\n"
    "Checks a tuning file: lists its levels and their gains, names the level that\n"
    "a host gain selects (the level with the largest gain not above gain/128; a gain\n"
    "below the first level's opens no session), prints that level's values, then\n"
    "opens a session at that gain through the library and shows its warnings (values\n"
    "outside the ranges the bundled tuning documents) and, if it fails, its reason.\n"
    "Exit 1 when the library cannot open a session with the file at that gain.\n"
    "\n"
    "Options:\n"
    "  --gain G         host gain in 1/128 units, 0..65535 (default 128, sensor gain 1.0)\n"
    "  --verbose        pass all of the library's log lines through to stderr\n"
    "  --help           this text\n";

// The session the check opens: the smallest geometry the library accepts.
const int kCheckSide = 64;
// Two is also the smallest burst cmd_run accepts.
const int kCheckFrames = 2;

// The number after # is the position in the list, counted from 0, and is what level_for_gain
// returns. The level attribute is text from the file and need not agree with it.
void print_levels(const tuning_levels &t) {
    std::printf("levels: %zu\n", t.levels.size());
    for (size_t i = 0; i < t.levels.size(); i++) {
        const tuning_level &l = t.levels[i];
        std::printf("  #%zu  level=\"%s\" gain=\"%s\"", i, l.level_attr.c_str(), l.gain_text.c_str());
        // Without a readable gain there is no host gain to work out, so the line ends here.
        if (!l.gain_readable) {
            std::printf("  (no readable gain)\n");
            continue;
        }
        // Host gains count in units of 1/128, so a level gain of 2.0 corresponds to 256. The
        // largest host gain, 65535, is just under 512.0; a level with gain 512 would need 65536
        // and can never be selected.
        long from = first_host_gain(l.gain);
        if (from > 65535) std::printf("  (above every host gain)\n");
        else std::printf("  host gain %ld and up\n", from);
    }
    for (const std::string &name : t.skipped) std::printf("  <%s> between the levels is skipped\n", name.c_str());
}

void print_values(const tuning_level &l) {
    // A length of 0 means there is no count to compare. With length 4 and three values in the
    // text, the note reads "(3 values, length 4: the default is used)".
    for (const tuning_value &v : l.values) {
        std::printf("  %-28s %-8s %s", v.key.c_str(), v.type.c_str(), v.text.c_str());
        // The reader takes the default attribute when the count does not match.
        if (v.length != 0 && v.text_values != v.length) std::printf("   (%d values, length %d: the default is used)",
                                                                    v.text_values, v.length);
        std::printf("\n");
    }
}

}  // namespace

int cmd_tuning(arg_list &args) {
    const char *cmd = "tuning";
    burst_settings settings;
    std::vector<std::string> paths;
    while (!args.done()) {
        std::string a = args.peek(), v;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kTuningHelp, kExitCodesHelp);
            return TOOL_EXIT_OK;
        } else if (a == "--verbose") {
            settings.verbose = true;
            args.next++;
        } else if (a == "--gain") {
            tool_status st = args.take_value(a, &v);
            if (!st.ok()) return report_failure(cmd, usage_error(cmd, st.message));
            if (!parse_int(v, 0, 65535, &settings.gain))
                return report_failure(cmd, usage_error(cmd, "bad value for --gain: '" + v + "'"));
        } else {
            tool_status pos = args.take_positional(&paths);
            if (!pos.ok()) return report_failure(cmd, usage_error(cmd, pos.message));
        }
    }
    // Leaving the file out is allowed and means the bundled tuning, so only a second path is an
    // error.
    if (paths.size() > 1) return report_failure(cmd, usage_error(cmd, "one tuning file only"));
    settings.tuning_path = paths.empty() ? default_tuning_path() : paths[0];
    // An unusable path ends the command here, before a listing or a session is tried.
    tool_status st = check_tuning_path(settings.tuning_path);
    if (!st.ok()) return report_failure(cmd, st);

    std::printf("tuning: %s\n", settings.tuning_path.c_str());
    tuning_levels levels;
    st = read_tuning_levels(settings.tuning_path, &levels);
    // A failure is printed but does not end the command, since the library's verdict on the file
    // is still wanted.
    if (st.ok()) {
        print_levels(levels);
        std::printf("%s\n", gain_coverage(levels).c_str());
    } else {
        std::printf("levels: cannot be listed: %s\n", st.message.c_str());
    }

    // A host gain of 128 gives 1.0 and 192 gives 1.5, the scale in which the levels state their
    // gains.
    const float sensor_gain = float(settings.gain) / 128.0f;
    // -1 covers two cases, no level at this gain and levels that could not be read; both print "no
    // level" below.
    int chosen = st.ok() ? level_for_gain(levels, sensor_gain) : -1;
    std::printf("host gain %d (sensor gain %.3f): ", settings.gain, double(sensor_gain));
    if (chosen >= 0) {
        const tuning_level &l = levels.levels[size_t(chosen)];
        std::printf("level #%d (level=\"%s\", gain=\"%s\")\n", chosen, l.level_attr.c_str(), l.gain_text.c_str());
        std::printf("values of level #%d (%zu keys):\n", chosen, l.values.size());
        print_values(l);
    } else {
        std::printf("no level\n");
    }

    // The library's verdict; its debug lines name the level its reader chose.
    const char *level = std::getenv("MFNR_LOG_LEVEL");
    // A value other than debug is replaced, as the report on the chosen level is drawn from the
    // debug lines. Whether the lines also reach stderr is left to settings.verbose.
    if (!level || std::strcmp(level, "debug") != 0) ::setenv("MFNR_LOG_LEVEL", "debug", 1);
    burst_result result;
    // st is reused: from here on it holds the library's answer, no longer the outcome of listing
    // the levels.
    st = open_session(settings, kCheckSide, kCheckSide, kCheckFrames, &result);
    const burst_report &rep = result.report;
    if (rep.level_selected) {
        std::printf("library: selected level = %d, gain = %.3f\n", rep.level_attr, rep.level_gain);
    }
    if (rep.warnings.empty()) {
        // An empty warning list counts as a pass only if the init succeeded; after a failed one it
        // proves nothing, so nothing is printed.
        if (result.init_rc == 0) std::printf("range check: every value is inside its documented range\n");
    } else {
        std::printf("range check: %zu warning%s\n", rep.warnings.size(), rep.warnings.size() == 1 ? "" : "s");
        for (const std::string &w : rep.warnings) std::printf("  warning: %s\n", w.c_str());
    }
    if (rep.level_disabled) std::printf("library: the chosen level has enable 0\n");
    // Tested after the warnings and the enable note are printed, so the user sees them even when
    // the session does not open.
    if (!st.ok()) {
        std::printf("session: does not open\n");
        return report_failure(cmd, st);
    }
    std::printf("session: opens (memory estimate %d MiB at %dx%d, %d frames)\n", result.memory_mb, kCheckSide,
                kCheckSide, kCheckFrames);
    return TOOL_EXIT_OK;
}
