// mfnr demo: a synthetic burst of a procedural scene, fused and compared.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "burst_runner.h"
#include <dirent.h>

#include "commands.h"
#include "dump_files.h"
#include "image_io.h"
#include "metrics.h"
#include "scene.h"
#include "side_by_side.h"
#include "tuning_locate.h"

namespace {

const char kDemoHelp[] =
    "Usage: mfnr demo [options]\n"
    "Makes a burst of a detailed synthetic scene (fine texture, edges, text-like\n"
    "strokes, gradients, saturated colours) as a hand-held camera takes it (each\n"
    "frame shifted by a few pixels, fractions included, and turned a little; noise\n"
    "on the Bayer mosaic, then demosaiced), runs it through the library and compares the\n"
    "reference frame and the fused picture with the clean scene (luma PSNR).\n"
    "Writes reference.png, fused.png and side_by_side.png (reference, fused, clean,\n"
    "with zoomed crops) into the output directory.\n"
    "\n"
    "Options:\n"
    "  --out DIR        output directory (default out/demo)\n"
    "  --size WxH       picture size, even, 64..9000 (default 1920x1080)\n"
    "  --frames N       frames in the burst, 2..8 (default 6)\n"
    "  --noise LEVEL    low, mid, high, or the sensor noise sigma at mid grey, 0..40 (default mid)\n"
    "  --seed S         random seed; the same seed gives the same burst (default 1)\n"
    "  --gain G         host gain in 1/128 units, 0..65535 (default: from the noise level);\n"
    "                   it selects the tuning level with the largest gain not above G/128\n"
    "  --threads N      worker threads, 1..4 (default 4)\n"
    "  --tuning FILE    XML tuning file (default: the bundled mfnr_tuning.xml)\n"
    "  --dump DIR       let the library write its debug dumps into DIR; also prints\n"
    "                   the PSNR of the merged picture before post-processing\n"
    "  --steps          also time the steps inside each stage\n"
    "  --verbose        pass the library's log lines through to stderr\n"
    "  --help           this text\n";

bool parse_noise(const std::string &v, double *sigma) {
    if (v == "low") *sigma = kNoiseLow;
    else if (v == "mid") *sigma = kNoiseMid;
    else if (v == "high") *sigma = kNoiseHigh;
    else {
        char *end = nullptr;
        double s = std::strtod(v.c_str(), &end);
        // Written as a negated range so that NaN, for which both comparisons are false, is
        // refused. Empty text needs its own test: strtod stops at once and *end is already the
        // null.
        if (v.empty() || *end != '\0' || !(s >= 0.0 && s <= 40.0)) return false;
        *sigma = s;
    }
    return true;
}

// A gain that picks a tuning level matching the noise: sigma 3 -> 2x, 6 -> 4x, 12 -> 8x.
int gain_for_noise(double sigma) {
    // 128 is a gain of 1x and the factor is sigma * 2/3, so sigma 3 gives 256 and sigma 12 gives
    // 1024. Below sigma 1.5 the result is held at 128. The fraction is cut off: sigma 40 gives
    // 3413.
    double g = 128.0 * sigma * 2.0 / 3.0;
    if (g < 128.0) g = 128.0;
    if (g > 65535.0) g = 65535.0;
    return int(g);
}

// The newest session's "big_merge" dump in dir.
bool read_merge_dump(const std::string &dir, int width, int height, nv21_image *out) {
    DIR *d = ::opendir(dir.c_str());
    if (!d) return false;
    std::string best;
    // Starts below zero so that session 0 counts. On equal session numbers the first name read
    // stays.
    int best_session = -1;
    while (dirent *e = ::readdir(d)) {
        picture_dump_name n;
        // The size test passes over dumps of other picture sizes left in the same directory.
        if (parse_picture_dump_name(e->d_name, &n) && n.tag == "big_merge" && n.width == width &&
            n.height == height && n.session > best_session) {
            best_session = n.session;
            // Copied into a string, as the entry may be overwritten by the next readdir and is
            // gone after closedir.
            best = e->d_name;
        }
    }
    ::closedir(d);
    // dir must not be empty, or back() has nothing to read; cmd_demo calls this only with a dump
    // directory set.
    std::string base = dir.back() == '/' ? dir : dir + "/";
    return !best.empty() && read_raw_nv21(base + best, width, height, out).ok();
}

}  // namespace

// Parses the options, makes a noisy burst with a known clean scene, fuses it and measures both
// against that scene. The output and dump directories are set up before the burst is made, so a
// bad path fails early; the pictures are written last.
int cmd_demo(arg_list &args) {
    const char *cmd = "demo";
    std::string out_dir = "out/demo", tuning, dump_dir;
    // A gain of -1 stands for one not given: --gain accepts 0 and up, so an explicit 0 is still
    // told apart from the default.
    int width = 1920, height = 1080, frames = 6, gain = -1, threads = 4, seed_int = 1;
    unsigned long long seed = 1;
    double sigma = kNoiseMid;
    bool verbose = false, steps = false;
    while (!args.done()) {
        std::string a = args.peek(), v;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kDemoHelp, kExitCodesHelp);
            return TOOL_EXIT_OK;
        } else if (a == "--verbose" || a == "--steps") {
            (a == "--verbose" ? verbose : steps) = true;
            args.next++;
            continue;
        } else if (a.size() > 1 && a[0] == '-') {
            // Unknown names are refused before a value is taken, so a stray option in last place
            // is not reported as lacking one. The final else of the chain below relies on this
            // list: what is left by then is --tuning, so a new option needs an entry in both
            // places.
            if (a != "--out" && a != "--size" && a != "--frames" && a != "--noise" && a != "--seed" &&
                a != "--gain" && a != "--threads" && a != "--tuning" && a != "--dump")
                return report_failure(cmd, usage_error(cmd, "unknown option " + a));
            tool_status st = args.take_value(a, &v);
            if (!st.ok()) return report_failure(cmd, usage_error(cmd, st.message));
            bool ok = true;
            // The comma operator stores the value even when ok becomes false; the test after the
            // chain then returns. Refusing an empty name also keeps out_dir.back() valid later.
            if (a == "--out") ok = !v.empty(), out_dir = v;
            else if (a == "--size") ok = parse_size(v, &width, &height);
            else if (a == "--frames") ok = parse_int(v, 2, 8, &frames);
            else if (a == "--noise") ok = parse_noise(v, &sigma);
            else if (a == "--seed") ok = parse_int(v, 0, 2147483647, &seed_int), seed = unsigned(seed_int);
            else if (a == "--gain") ok = parse_int(v, 0, 65535, &gain);
            else if (a == "--threads") ok = parse_int(v, 1, 4, &threads);
            else if (a == "--dump") ok = !v.empty(), dump_dir = v;
            else tuning = v;
            if (!ok) return report_failure(cmd, usage_error(cmd, "bad value for " + a + ": '" + v + "'"));
        } else {
            return report_failure(cmd, usage_error(cmd, "unexpected argument " + a));
        }
    }
    // Runs after the loop, so it covers the default size and the final --size alike.
    if (width % 2 || height % 2 || width < 64 || height < 64 || width > 9000 || height > 9000) {
        return report_failure(cmd, usage_error(cmd, "size must be even and 64..9000 on each side"));
    }
    if (!make_directories(out_dir)) return report_failure(cmd, tool_fail(TOOL_EXIT_OUTPUT, "cannot create " + out_dir));

    if (!dump_dir.empty()) {
        tool_status st = enable_dumps(dump_dir);
        if (!st.ok()) return report_failure(cmd, st);
    }
    burst_settings settings;
    settings.tuning_path = tuning.empty() ? default_tuning_path() : tuning;
    settings.gain = gain >= 0 ? gain : gain_for_noise(sigma);
    settings.threads = threads;
    settings.verbose = verbose;

    synthetic_burst burst = make_burst(width, height, frames, sigma, seed);
    // run_burst overwrites the frames it is given, so it gets a copy; burst.noisy is read again
    // for the PSNR and the pictures.
    std::vector<nv21_image> work = burst.noisy;  // the library uses these as work space
    std::printf("demo: %d frames of %dx%d, noise sigma %.1f at mid grey, gain %d, seed %llu\n", frames, width,
                height, sigma, settings.gain, seed);
    std::printf("camera shifts (dx,dy,degrees):");
    // The factor is 180/pi: angles are kept in radians and printed in degrees, 0.01 as 0.57.
    for (const frame_motion &s : burst.shifts) std::printf(" (%.2f,%.2f,%.2f)", s.dx, s.dy, s.angle * 57.29577951308232);
    std::printf("\n");
    burst_result result;
    tool_status st = run_burst(settings, &work, &result);
    if (!st.ok()) return report_failure(cmd, st);
    print_burst_summary(result, frames, steps);

    int ref = result.report.reference;
    // The reference stays at -1 when the log held no selection line. The range test also guards
    // the subscripts into burst.clean and burst.noisy.
    if (ref < 0 || ref >= frames) {
        std::printf("reference not in the library's log; comparing with frame 0\n");
        ref = 0;
    }
    const nv21_image &fused = work[0];
    // The burst has a clean picture for each frame, so reference and fused are both measured
    // against the one with the reference's index; another frame's would be shifted.
    const nv21_image &clean = burst.clean[size_t(ref)];
    nv21_psnr before = psnr_nv21(burst.noisy[size_t(ref)], clean);
    nv21_psnr after = psnr_nv21(fused, clean);
    std::printf("PSNR luma   reference %.2f dB, fused %.2f dB, gain %+.2f dB\n", before.luma, after.luma,
                after.luma - before.luma);
    std::printf("PSNR chroma reference %.2f dB, fused %.2f dB, gain %+.2f dB\n", before.chroma, after.chroma,
                after.chroma - before.chroma);

    if (!dump_dir.empty()) {
        nv21_image merged;
        // A dump that is missing or unreadable just drops this line of output; the command goes
        // on.
        if (read_merge_dump(dump_dir, width, height, &merged)) {
            nv21_psnr m = psnr_nv21(merged, clean);
            std::printf("PSNR merge only (before post-processing): luma %.2f dB, chroma %.2f dB\n", m.luma,
                        m.chroma);
        }
    }

    rgb_picture ref_rgb = nv21_to_rgb(burst.noisy[size_t(ref)]);
    rgb_picture fused_rgb = nv21_to_rgb(fused);
    rgb_picture clean_rgb = nv21_to_rgb(clean);
    const std::string base = out_dir.back() == '/' ? out_dir : out_dir + "/";
    // Pairs of name and pointer, so the loop copies no pixels. A failed write ends the command,
    // and files written before it stay.
    for (auto &[name, pic] : {std::pair<std::string, const rgb_picture *>{"reference.png", &ref_rgb},
                              {"fused.png", &fused_rgb}}) {
        st = write_rgb(base + name, *pic);
        if (!st.ok()) return report_failure(cmd, st);
    }
    st = write_rgb(base + "side_by_side.png",
                   side_by_side(ref_rgb, fused_rgb, clean_rgb, demo_crop(width, height)));
    if (!st.ok()) return report_failure(cmd, st);
    std::printf("pictures: %sreference.png %sfused.png %sside_by_side.png\n", base.c_str(), base.c_str(),
                base.c_str());
    return TOOL_EXIT_OK;
}
