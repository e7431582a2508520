// mfnr_quality: picture-quality bench of the library on synthetic bursts.
//
//   mfnr_quality --self-test
//   mfnr_quality --table [--sizes 1920x1080 (default; 4000x3000 takes about 40 min with the peers)] [--gains 1,2,4,8,16]
//                [--set validation|training] [--seeds 101,102] [--tuning FILE]
//                [--nlm-factor F (h = F * sigma at mid-grey, default 0.75)] [--no-nlm] [--threads T] [--frames N]
//                [--per-burst] [--static (no moving patch)] [--gain-factor F (the library told gain F * g: a level off)]
//   mfnr_quality --fit --out FILE [--size 1280x720] [--tuning FILE] [--passes P] [--keys k1,k2]
//   mfnr_quality --nlm-probe [--size 960x540]
//
// Photographs come from --photos-dir (default: scikit-image's data folder).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "synth/burst.h"
#include "evaluate.h"
#include "fit.h"
#include "library_run.h"
#include "synth/picture_metrics.h"
#include "peers.h"
#include "scene_sets.h"
#include "tuning_edit.h"

namespace {

// Each string serves twice: as the gain attribute that picks a level in the tuning file, and
// through atof as the gain the bursts are made for. The fit indexes this array and the notes below
// with the same number, so both must keep the same length and order.
const char *kGainAttrs[] = {"1", "2", "4", "8", "16"};
// Level descriptions kept in the tuning file's comments.
const char *kLevelNotes[] = {"bright scenes", "indoor light", "dim indoor", "low light", "very low light"};

// Settings of one run, filled by parse_args; a field keeps its default unless its option is given.
struct options {
    std::string mode;
    std::string photos_dir = "/usr/lib/python3/dist-packages/skimage/data";
    std::string tuning;
    std::string out;
    std::string set = "validation";
    std::string dump_dir;  // luma pictures of the first burst of each table cell
    // Left empty when no size is given, so that each mode can apply its own default: 1920x1080 for
    // the table, 1280x720 for the fit, 960x540 for the probe. The latter two use only the first
    // entry.
    std::vector<std::pair<int, int>> sizes;
    std::vector<double> gains = {1, 2, 4, 8, 16};
    // Empty means the single seed 1; set_of shifts the values for validation bursts.
    std::vector<uint64_t> seeds;
    std::vector<std::string> keys;  // --fit: search only these keys
    double gain_factor = 1.0;  // --table: the library runs at this multiple of the bursts' gain (a level off)
    double nlm_factor = 0.75;  // best luma SSIM on the training bursts (--nlm-probe)
    bool nlm = true;
    bool per_burst = false;     // --table: also the library's scores of each burst
    bool static_scene = false;  // bursts without the moving patch
    double lens_sigma = 0.8;    // optical blur of the scenes, pixels
    int threads = 4, frames = 6, passes = 2;
};

// The monotonic clock is not moved by changes to the system time, but its zero point is arbitrary,
// so only differences between two readings mean anything.
double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Empty items are dropped: "1,,2" gives 1 and 2, and a trailing separator adds nothing.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

// Both sides must be even because NV21 has one chroma pair per 2 x 2 luma block, and at least 64.
// So 1280x720 passes and 1281x720 fails; out is written only on success.
bool parse_size(const std::string &s, std::pair<int, int> *out) {
    int w = 0, h = 0;
    if (std::sscanf(s.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 64 || (w & 1) || (h & 1)) return false;
    *out = {w, h};
    return true;
}

// Walks the arguments once, later ones overriding earlier ones. Returns false for an unknown
// option, a missing or refused value, or when no mode was named.
bool parse_args(int argc, char **argv, options *o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves i past it. At the end of the list it returns
        // false, which makes the option's own branch fail and lets the argument fall through to
        // the error at the end of the chain.
        auto value = [&](std::string *v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--self-test" || a == "--table" || a == "--fit" || a == "--nlm-probe") {
            // The mode is the option's name without its two dashes; main compares against these
            // strings.
            o->mode = a.substr(2);
        } else if (a == "--lens" && value(&v)) {
            o->lens_sigma = std::atof(v.c_str());
        } else if (a == "--static") {
            o->static_scene = true;
        } else if (a == "--no-nlm") {
            o->nlm = false;
        } else if (a == "--per-burst") {
            o->per_burst = true;
        } else if (a == "--photos-dir" && value(&v)) {
            o->photos_dir = v;
        } else if (a == "--tuning" && value(&v)) {
            o->tuning = v;
        } else if (a == "--dump" && value(&v)) {
            o->dump_dir = v;
        } else if (a == "--out" && value(&v)) {
            // A value other than the two set names fails this condition after being consumed; no
            // later branch matches --set, so it ends as a bad argument.
            o->out = v;
        } else if (a == "--set" && value(&v) && (v == "training" || v == "validation")) {
            o->set = v;
        } else if ((a == "--sizes" || a == "--size") && value(&v)) {
            // A given list replaces what was there rather than adding to it; the gains and seeds
            // below work the same way.
            o->sizes.clear();
            for (const std::string &s : split(v, ',')) {
                std::pair<int, int> wh;
                if (!parse_size(s, &wh)) return false;
                o->sizes.push_back(wh);
            }
        } else if (a == "--gains" && value(&v)) {
            o->gains.clear();
            for (const std::string &s : split(v, ',')) o->gains.push_back(std::atof(s.c_str()));
        } else if (a == "--seeds" && value(&v)) {
            o->seeds.clear();
            for (const std::string &s : split(v, ',')) o->seeds.push_back(std::strtoull(s.c_str(), nullptr, 10));
        } else if (a == "--keys" && value(&v)) {
            o->keys = split(v, ',');
        } else if (a == "--gain-factor" && value(&v)) {
            o->gain_factor = std::atof(v.c_str());
        } else if (a == "--nlm-factor" && value(&v)) {
            o->nlm_factor = std::atof(v.c_str());
        } else if (a == "--threads" && value(&v)) {
            o->threads = std::atoi(v.c_str());
        } else if (a == "--frames" && value(&v)) {
            o->frames = std::atoi(v.c_str());
        } else if (a == "--passes" && value(&v)) {
            o->passes = std::atoi(v.c_str());
        } else {
            std::fprintf(stderr, "bad argument: %s\n", a.c_str());
            return false;
        }
    }
    return !o->mode.empty();
}

// Turns the options into the description that make_bursts works from. The training flag picks both
// the scenes and the seed range, so the two sides differ in noise as well as in content.
burst_set set_of(const options &o, bool training, std::pair<int, int> size) {
    burst_set s;
    s.scenes = scene_set(training);
    s.photos_dir = o.photos_dir;
    // Validation bursts use other seeds than training ones: given seeds + 100.
    s.seeds = o.seeds.empty() ? std::vector<uint64_t>{1} : o.seeds;
    // Seeds 1 and 2 become 101 and 102 here, and the default seed 1 becomes 101.
    if (!training)
        for (uint64_t &v : s.seeds) v += 100;
    s.width = size.first;
    s.height = size.second;
    s.frames = o.frames;
    s.moving_object = !o.static_scene;
    s.lens_sigma = o.lens_sigma;
    return s;
}

// Checks the bench's own helpers without running the library or needing a tuning file, though it
// does read one photograph. Failures are counted rather than ending the run, so one pass reports
// them all; the exit code is 1 if there were any.
int self_test(const options &o) {
    int fails = metrics_self_test();
    // A grey RGB sample is luma v with neutral chroma.
    uint8_t rgb[12], nv[6];
    // Twelve bytes are 2 x 2 RGB pixels, which convert to four luma bytes and one V, U pair.
    for (int i = 0; i < 12; ++i) rgb[i] = 77;
    rgb_to_nv21(rgb, 2, 2, nv);
    if (nv[0] != 77 || nv[3] != 77 || nv[4] != 128 || nv[5] != 128) {
        std::fprintf(stderr, "self-test FAILED: grey RGB -> NV21 gives %d %d %d\n", nv[0], nv[4], nv[5]);
        ++fails;
    }
    // The log parser finds the reference and the fused count.
    library_result r;
    // The sample holds other numbers next to the wanted ones, such as the 5/6 and the
    // milliseconds, so a parser that picks up the wrong field is noticed.
    parse_library_log("I/zelt_mfnr5: MFNR_5_TIMER:  END    SELECT FRAME, 1.250 ms, select 5/6, ref index= 3\n"
                      "I/zelt_mfnr5: MFNR_5_TIMER: use 5 frame to fusion.\n",
                      &r);
    if (r.ref != 3 || r.fused != 5) {
        std::fprintf(stderr, "self-test FAILED: log parse gives ref %d fused %d\n", r.ref, r.fused);
        ++fails;
    }
    // Tuning edits touch only the named level and key.
    std::string xml = "<!-- a -->\n<sensor_mfnr52_level gain=\"2\" level=\"1\">\n"
                      "  <reserved1 type=\"uint8\" length=\"1\" default=\"0\">0</reserved1>\n"
                      "  <reserved type=\"uint16\" length=\"1\" default=\"5\">5</reserved>\n"
                      "</sensor_mfnr52_level>\n";
    // The order of this chain matters, since its calls edit xml and later terms inspect the
    // result. One key is a prefix of the other to prove that whole names are matched, both the
    // default attribute and the element text must change, and an edit of the absent level 4 must
    // be refused.
    if (!tuning_set(&xml, "2", "reserved", "9") || tuning_get(xml, "2", "reserved") != "9" ||
        tuning_get(xml, "2", "reserved1") != "0" || xml.find("default=\"9\">9</reserved>") == std::string::npos ||
        !tuning_set_level_comment(&xml, "2", "b") || xml.compare(0, 10, "<!-- b -->") != 0 ||
        tuning_set(&xml, "4", "reserved", "1")) {
        std::fprintf(stderr, "self-test FAILED: tuning edit\n%s", xml.c_str());
        ++fails;
    }
    // Every procedural scene and noise kind of the validation side is also on the
    // training side: a fit cannot see a pairing it is never given.
    for (const scene_entry &v : scene_set(false)) {
        // Photographs are exempt because the two sets hold different ones by design; only
        // procedural scenes must recur with the same name and noise kind.
        bool fitted = v.photo;
        for (const scene_entry &t : scene_set(true)) fitted |= !t.photo && t.name == v.name && t.noise == v.noise;
        if (!fitted) {
            std::fprintf(stderr, "self-test FAILED: validation scene %s has a noise kind the training set lacks\n",
                         v.name.c_str());
            ++fails;
        }
    }
    // Bursts are reproducible from their seed, and the ghost area covers the patch.
    rgb_image photo;
    // A photograph that cannot be loaded counts as one failure, and the burst checks that depend
    // on it are skipped.
    if (!load_photo(o.photos_dir + "/astronaut.png", &photo)) {
        ++fails;
    } else {
        burst_recipe recipe;
        recipe.scene = &photo;
        recipe.width = 128;
        recipe.height = 96;
        recipe.frames = 3;
        recipe.noise = noise_for_gain(4);
        recipe.seed = 7;
        recipe.noise_type = noise_kind::bayer;
        const burst a = make_burst(recipe), b = make_burst(recipe);
        // Compares every noisy and clean frame of two bursts made from the same recipe; fits and
        // tables can be compared between runs only if these are identical.
        if (a.noisy != b.noisy || a.clean != b.clean) {
            std::fprintf(stderr, "self-test FAILED: bursts differ for one seed\n");
            ++fails;
        } else {
            const std::vector<uint8_t> m = ghost_mask(a, 0);
            const rect &p = a.object[0];
            // Tests the patch's first and last pixel against the mask. The zero-width test comes
            // first because without a patch the corner positions mean nothing.
            if (p.w == 0 || !m[size_t(p.y) * a.w + p.x] || !m[size_t(p.y + p.h - 1) * a.w + p.x + p.w - 1]) {
                std::fprintf(stderr, "self-test FAILED: ghost area misses the patch\n");
                ++fails;
            }
        }
    }
    std::printf("self-test: %s\n", fails ? "FAILED" : "passed");
    return fails ? 1 : 0;
}

// Starts a Markdown table for one gain and size. The ten columns must stay in step with the cells
// that print_row writes.
void print_header(double g, const noise_model &m, std::pair<int, int> size, const std::string &scenes, int n) {
    std::printf("\n#### Gain %g: noise variance %.2f I + %.2f (sigma %.1f at mid-grey), %d x %d, %s\n\n", g, m.a,
                m.b, noise_sigma_mid(m), size.first, size.second, scenes.c_str());
    std::printf("| Method (%d frames) | Luma PSNR (dB) | Chroma PSNR (dB) | Luma SSIM | Luma gain (dB) | "
                "Chroma gain (dB) | Moving-area PSNR (dB) | Moving-area gain (dB) | Worst gain (dB) | Time (ms) |\n",
                n);
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
}

// Prints one method's mean scores. Gains carry an explicit sign, and an untimed row shows a dash
// in the last column.
void print_row(const char *name, const scores &s, bool timed) {
    char t[32] = "-";
    if (timed) std::snprintf(t, sizeof t, "%.0f", s.ms);
    std::printf("| %s | %.2f | %.2f | %.4f | %+.2f | %+.2f | %.2f | %+.2f | %+.2f | %s |\n", name, s.psnr_y, s.psnr_c,
                s.ssim_y, s.gain_db, s.gain_c_db, s.ghost, s.ghost_gain_db, s.worst_db, t);
    // Flushed so that finished rows appear during a long run even when the output goes to a file
    // or pipe.
    std::fflush(stdout);
}

// Writes the planes of an NV21 picture as grey PNGs: the luma, and the
// interleaved V/U plane as a w x h/2 picture.
void dump_luma(const std::string &dir, const std::string &name, const burst &b, const std::vector<uint8_t> &pic) {
    // cv::Mat has no constructor for const data; imwrite only reads through these headers.
    uint8_t *p = const_cast<uint8_t *>(pic.data());
    cv::imwrite(dir + "/" + name + ".png", cv::Mat(b.h, b.w, CV_8UC1, p));
    cv::imwrite(dir + "/" + name + "_vu.png", cv::Mat(b.h / 2, b.w, CV_8UC1, p + size_t(b.w) * b.h));
}

// For each size and gain, makes the bursts, runs the library on each and scores every method
// against the clean version of the frame the library chose. Any failure to make or process a burst
// ends the run with 1, so a printed table always covers the full set.
int table(const options &o) {
    const std::vector<std::pair<int, int>> sizes =
        o.sizes.empty() ? std::vector<std::pair<int, int>>{{1920, 1080}} : o.sizes;
    const bool training = o.set == "training";
    for (std::pair<int, int> size : sizes) {
        const burst_set set = set_of(o, training, size);
        std::string names;
        for (const scene_entry &e : set.scenes)
            names += (names.empty() ? "" : ", ") + e.name + (e.noise == noise_kind::bayer ? " (Bayer)" : "");
        names += " (seeds";
        for (uint64_t s : set.seeds) names += " " + std::to_string(s);
        names += ")";
        for (double g : o.gains) {
            std::vector<burst> bursts;
            if (!make_bursts(set, g, &bursts)) return 1;
            scores lib, noisy, mean, aligned, nlm;
            std::string refs, each;
            for (const burst &b : bursts) {
                // Only the gain told to the library is scaled; the burst keeps its noise. With
                // gain 4 and factor 2, the library works at gain 8 on noise made for gain 4.
                const library_result r = run_library(b, o.tuning, g * o.gain_factor, o.threads);
                // A negative ref means the log gave no reference frame, and without one there is
                // no clean frame to score against, so this is an error even when the call itself
                // returned 0.
                if (r.rc != 0 || r.ref < 0) {
                    std::fprintf(stderr, "library failed: rc %d\n", r.rc);
                    for (const std::string &e : r.errors) std::fprintf(stderr, "  %s\n", e.c_str());
                    return 1;
                }
                refs += " " + std::to_string(r.ref);
                // Comparing addresses identifies the first burst of this gain and size, the only
                // one whose pictures are written.
                const bool dump = !o.dump_dir.empty() && &b == &bursts[0];
                char tag[64];
                // Makes file names distinct per table cell, for example 1920x1080_g4_clean.png.
                std::snprintf(tag, sizeof tag, "%dx%d_g%g_", size.first, size.second, g);
                if (dump) {
                    dump_luma(o.dump_dir, std::string(tag) + "clean", b, b.clean[r.ref]);
                    dump_luma(o.dump_dir, std::string(tag) + "noisy", b, b.noisy[r.ref]);
                    dump_luma(o.dump_dir, std::string(tag) + "ririzoz5", b, r.out);
                }
                scores s = score_picture(b, r.ref, r.out);
                s.ms = r.ms;
                scores_add(&lib, s);
                if (o.per_burst) {
                    // Recovers the scene from the burst's position, relying on the bursts being
                    // ordered scene by scene with all seeds of a scene together: with two seeds,
                    // burst 5 belongs to scene 2.
                    const scene_entry &e = set.scenes[size_t(&b - &bursts[0]) / set.seeds.size()];
                    char line[256];
                    std::snprintf(line, sizeof line, "  %-22s %-10s luma %+.2f chroma %+.2f moving %+.2f dB\n",
                                  e.name.c_str(), e.noise == noise_kind::bayer ? "Bayer" : "per-sample", s.gain_db,
                                  s.gain_c_db, s.ghost_gain_db);
                    each += line;
                }
                // The untouched reference frame gives the baseline row, scored by the same
                // function as the methods.
                scores_add(&noisy, score_picture(b, r.ref, b.noisy[r.ref]));
                double t0 = now_ms();
                const std::vector<uint8_t> m = temporal_mean(b);
                s = score_picture(b, r.ref, m);
                s.ms = now_ms() - t0;
                scores_add(&mean, s);
                t0 = now_ms();
                const std::vector<uint8_t> am = aligned_mean(b, r.ref);
                s = score_picture(b, r.ref, am);
                s.ms = now_ms() - t0;
                scores_add(&aligned, s);
                if (o.nlm) {
                    t0 = now_ms();
                    // The filter strength comes from the burst's own noise model, so gain_factor
                    // does not affect this peer.
                    const std::vector<uint8_t> d = nlm_multi(b, r.ref, nlm_for_noise(b.noise, o.nlm_factor));
                    s = score_picture(b, r.ref, d);
                    s.ms = now_ms() - t0;
                    scores_add(&nlm, s);
                }
            }
            print_header(g, bursts[0].noise, size, names, set.frames);
            print_row("noisy reference frame", scores_mean(noisy), false);
            print_row("ririzoz5", scores_mean(lib), true);
            print_row("temporal mean, no alignment", scores_mean(mean), true);
            print_row("temporal mean, aligned by the true motion", scores_mean(aligned), true);
            if (o.nlm) {
                // Recomputed just to show the strengths in the row's label. The 7, 21, 5 in the
                // text repeat the window defaults of nlm_params and have to be changed along with
                // them.
                const nlm_params p = nlm_for_noise(bursts[0].noise, o.nlm_factor);
                char name[160];
                std::snprintf(name, sizeof name, "fastNlMeansDenoisingMulti (h %.1f / %.1f, 7, 21, 5)", p.h_luma,
                              p.h_chroma);
                print_row(name, scores_mean(nlm), true);
            }
            std::printf("\nreference frames chosen:%s\n", refs.c_str());
            if (o.per_burst) std::printf("library gains by burst:\n%s", each.c_str());
        }
    }
    return 0;
}

// Strength factor of the non-local-means peer, by luma SSIM on the training set.
int nlm_probe(const options &o) {
    const std::pair<int, int> size = o.sizes.empty() ? std::pair<int, int>{960, 540} : o.sizes[0];
    // Uses the training side whatever --set says, so the factor is not chosen on the validation
    // bursts.
    const burst_set set = set_of(o, true, size);
    for (double g : o.gains) {
        std::vector<burst> bursts;
        if (!make_bursts(set, g, &bursts)) return 1;
        for (double f : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) {
            scores sum;
            // The library is not run here, so there is no chosen reference; frame 0 is used both
            // for denoising and for scoring.
            for (const burst &b : bursts) scores_add(&sum, score_picture(b, 0, nlm_multi(b, 0, nlm_for_noise(b.noise, f))));
            // One line per gain and factor, for the reader to compare; nothing is selected or
            // stored here.
            const scores m = scores_mean(sum);
            std::printf("gain %g factor %.2f: PSNR %.3f SSIM %.5f ghost %.3f\n", g, f, m.psnr_y, m.ssim_y, m.ghost);
            std::fflush(stdout);
        }
    }
    return 0;
}

// Shared by the fit's progress line and the comment written into the tuning file, so both state
// the scores in the same form.
std::string figures(const scores &s) {
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "luma PSNR %.2f dB (%+.2f dB over the noisy reference), chroma %.2f dB (%+.2f dB), SSIM %.4f, "
                  "moving-area PSNR %.2f dB (%+.2f dB)",
                  s.psnr_y, s.gain_db, s.psnr_c, s.gain_c_db, s.ssim_y, s.ghost, s.ghost_gain_db);
    return buf;
}

// Fits the levels from the lowest gain up, each starting from the text that already holds the
// earlier results. Training bursts drive the search, while validation bursts only measure the
// tuning before and after it. Returns 2 for a missing output name and 1 for any other failure.
int fit(const options &o) {
    if (o.out.empty()) {
        std::fprintf(stderr, "--fit needs --out FILE\n");
        return 2;
    }
    std::string xml;
    if (!read_text(o.tuning, &xml)) {
        std::fprintf(stderr, "cannot read %s\n", o.tuning.c_str());
        return 1;
    }
    const std::pair<int, int> size = o.sizes.empty() ? std::pair<int, int>{1280, 720} : o.sizes[0];
    fit_options fo;
    fo.passes = o.passes;
    fo.threads = o.threads;
    // The library takes its tuning as a file path, so candidates have to be on disk. This scratch
    // file sits beside the output and leaves the input tuning untouched.
    fo.work_path = o.out + ".trial.xml";
    fo.keys = o.keys;
    // Both stay empty until a level has been fitted, so the first wanted level has no predecessor
    // to hand to fit_level.
    std::string prev_xml, prev_gain;
    for (size_t li = 0; li < 5; ++li) {
        const double g = std::atof(kGainAttrs[li]);
        bool wanted = false;
        // An exact comparison is enough for whole numbers like these. A requested gain that is not
        // one of the five levels, such as 3, matches nothing and is passed over.
        for (double w : o.gains) wanted |= w == g;
        if (!wanted) continue;
        std::vector<burst> train, valid;
        if (!make_bursts(set_of(o, true, size), g, &train) || !make_bursts(set_of(o, false, size), g, &valid)) return 1;
        const fit_result r = fit_level(xml, kGainAttrs[li], g, train, fo, prev_xml, prev_gain);
        if (!r.ok) {
            std::fprintf(stderr, "fit of gain %g failed\n", g);
            return 1;
        }
        bool ok_a = false, ok_b = false;
        // The starting text and the fitted text go through the same path and the same bursts one
        // after the other, so the difference between the scores comes from the tuning. Each
        // evaluation must finish before the file is overwritten.
        write_text(fo.work_path, xml);
        const scores before = eval_library(valid, fo.work_path, g, o.threads, nullptr, &ok_a);
        write_text(fo.work_path, r.xml);
        const scores after = eval_library(valid, fo.work_path, g, o.threads, nullptr, &ok_b);
        if (!ok_a || !ok_b) return 1;
        std::printf("gain %g: %d trials; training objective %.3f -> %.3f, worst gain %+.2f -> %+.2f dB; validation %s -> %s\n",
                    g, r.trials, fit_objective(r.start), fit_objective(r.best), r.start.worst_db, r.best.worst_db,
                    figures(before).c_str(),
                    figures(after).c_str());
        std::fflush(stdout);
        // Adopted only after both validation runs succeeded; from here on the next level builds on
        // it.
        xml = r.xml;
        const noise_model m = noise_for_gain(g);
        char comment[768];
        // For index 2 the text begins "Level 2, gain 4 and up (dim indoor)". snprintf cuts the
        // text at the buffer's size rather than overrunning it.
        std::snprintf(comment, sizeof comment,
                      "Level %zu, gain %s and up (%s): fitted for noise of variance %.2f I + %.2f (sigma %.1f at "
                      "mid-grey). Validation, %d x %d, %d frames: %s.",
                      li, kGainAttrs[li], kLevelNotes[li], m.a, m.b, noise_sigma_mid(m), size.first, size.second,
                      o.frames, figures(after).c_str());
        tuning_set_level_comment(&xml, kGainAttrs[li], comment);
        // Taken after the comment is set, so the text handed to the next level is the same as what
        // is saved below.
        prev_xml = xml;
        prev_gain = kGainAttrs[li];
        // Saved after every level, so a later failure still leaves the finished levels in the
        // output file.
        if (!write_text(o.out, xml)) return 1;
    }
    // Reached only when the loop completes; an early return leaves the last trial file on disk.
    std::remove(fo.work_path.c_str());
    return 0;
}

}  // namespace

// Exit codes are 2 for wrong usage, 1 for a failed run or self-test and 0 for success. The log
// level has to be set before the first library call, because run_library learns the reference
// frame from info lines.
int main(int argc, char **argv) {
    options o;
    if (!parse_args(argc, argv, &o)) {
        std::fprintf(stderr, "usage: %s --self-test | --table | --fit --out FILE | --nlm-probe [options]\n", argv[0]);
        return 2;
    }
    // The library reports its reference choice at info priority on stderr.
    setenv("MFNR_LOG_LEVEL", "info", 1);
    // The peers get as many threads as the library's pool.
    cv::setNumThreads(o.threads);
    // Comes before the tuning check because the self-test reads no tuning file.
    if (o.mode == "self-test") return self_test(o);
    if (o.tuning.empty()) {
        std::fprintf(stderr, "--tuning FILE is needed\n");
        return 2;
    }
    if (o.mode == "table") return table(o);
    if (o.mode == "fit") return fit(o);
    // parse_args admits four modes and three are handled above, so only nlm-probe is left.
    return nlm_probe(o);
}
