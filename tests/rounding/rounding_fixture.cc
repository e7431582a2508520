/*
 * Builds synthetic bursts, runs them through a session and measures the resulting pictures. Frames
 * hold a full luma plane followed by interleaved V and U at half resolution, and the builders and
 * the statistics both rely on that layout. The merged picture is obtained through a dump directory
 * named in environment variables, which are process-wide, so runs that ask for it must not overlap
 * with other runs.
 */
#include "tests/rounding/rounding_fixture.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/common/burst_session.h"

namespace rounding {

// Width and height must be even so that the chroma part holds whole V/U pairs: 64x64 gives 4096
// luma and 2048 chroma bytes.
frame flat_frame(int width, int height, uint8_t y, uint8_t v, uint8_t u) {
    const size_t luma = size_t(width) * height;
    frame f(luma * 3 / 2, y);
    for (size_t i = luma; i < f.size(); i += 2) {
        f[i] = v;
        f[i + 1] = u;
    }
    return f;
}

// Noise is drawn once per plane and each frame is a reshuffle of those samples, so every frame has
// exactly the same mean per plane, even where rounding and clamping moved it away from the nominal
// value.
std::vector<frame> noisy_flat_burst(int width, int height, uint8_t y, uint8_t v, uint8_t u, float sigma, int frames,
                                    uint32_t seed) {
    const size_t luma = size_t(width) * height, chroma = luma / 4;
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    auto samples = [&](uint8_t value, size_t n) {
        std::vector<uint8_t> s(n);
        for (uint8_t &x : s) {
            const long q = std::lround(float(value) + noise(gen));
            // Clamped before narrowing, since 260 would otherwise wrap to 4.
            x = uint8_t(q < 0 ? 0 : (q > 255 ? 255 : q));
        }
        return s;
    };
    std::vector<uint8_t> ys = samples(y, luma), vs = samples(v, chroma), us = samples(u, chroma);
    std::vector<frame> burst;
    for (int k = 0; k < frames; ++k) {
        std::shuffle(ys.begin(), ys.end(), gen);
        std::shuffle(vs.begin(), vs.end(), gen);
        std::shuffle(us.begin(), us.end(), gen);
        frame f(luma * 3 / 2);
        std::copy(ys.begin(), ys.end(), f.begin());
        for (size_t i = 0; i < chroma; ++i) {
            f[luma + 2 * i] = vs[i];
            f[luma + 2 * i + 1] = us[i];
        }
        burst.push_back(std::move(f));
    }
    return burst;
}

namespace {

// The dump switch for one run, restored afterwards.
class dump_switch {
public:
    explicit dump_switch(const std::string &dir) {
        setenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE", "yes", 1);
        setenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE_PATH", (dir + "/").c_str(), 1);
    }
    ~dump_switch() {
        unsetenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE");
        unsetenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE_PATH");
    }
};

frame read_merged(const std::string &dir) {
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find("_big_merge_") != std::string::npos) return testsupport::read_file(e.path().string());
    }
    return {};
}

int feed(const std::vector<frame> &input, int width, int height, int gain, const std::string &tuning, int threads,
         frame *fused) {
    // The session works on a copy because the fused picture is read back from the first frame; the
    // caller's input stays intact for comparison.
    std::vector<frame> frames = input;
    const int rc =
        testsupport::run_session(testsupport::make_init_param(width, height, int(frames.size()), gain, threads, tuning),
                                 frames);
    *fused = frames[0];
    return rc;
}

}  // namespace

burst_result run_burst(const std::vector<frame> &frames, int width, int height, int gain, const std::string &tuning,
                       bool with_merged, int threads) {
    burst_result r;
    if (!with_merged) {
        r.rc = feed(frames, width, height, gain, tuning, threads, &r.fused);
        return r;
    }
    // A fresh directory per run keeps an earlier burst's dump from being picked up; it must
    // outlive the read below.
    testsupport::temp_dir dumps;
    {
        dump_switch on(dumps.path());
        r.rc = feed(frames, width, height, gain, tuning, threads, &r.fused);
    }
    r.merged = read_merged(dumps.path());
    return r;
}

std::string write_tuning(testsupport::temp_dir &dir, const std::map<std::string, std::string> &values) {
    // The counter gives each call its own file name, so tunings sharing a directory don't
    // overwrite each other.
    static int serial = 0;
    return testsupport::write_one_level_tuning(dir, "tuning" + std::to_string(serial++) + ".xml", values);
}

std::vector<int> bundled_level_gains() {
    std::vector<int> gains;
    pugi::xml_document doc;
    if (!doc.load_file(MFNR_DEFAULT_TUNING)) return gains;
    // Gains are scaled so that 128 means 1.0; an attribute of 1.5 becomes 192. A failed load gives
    // an empty list.
    for (pugi::xml_node l : doc.child("MFNR5.2").child("tuning_param").children("sensor_mfnr52_level"))
        gains.push_back(int(std::lround(l.attribute("gain").as_double() * 128.0)));
    return gains;
}

// Plane 0 is Y, 1 is V and 2 is U. For 4x2, V sits at bytes 8 and 10, U at 9 and 11. The first
// difference is a sample index within the plane, so a mismatch at byte 10 is reported as 1; it
// stays -1 when nothing differs.
plane_stats stats_against(const frame &picture, int width, int height, int plane, uint8_t expected) {
    const size_t luma = size_t(width) * height;
    size_t begin = 0, step = 1, end = luma;
    if (plane > 0) {
        begin = luma + size_t(plane - 1);  // V first, then U
        step = 2;
        end = luma * 3 / 2;
    }
    plane_stats s{0.0, 0, -1};
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = begin; i < end && i < picture.size(); i += step, ++count) {
        sum += picture[i];
        if (picture[i] != expected) {
            if (s.first_diff < 0) s.first_diff = int(count);
            ++s.differing;
        }
    }
    s.mean = count ? sum / double(count) : 0.0;
    return s;
}

}  // namespace rounding
