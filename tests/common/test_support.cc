/*
 * Supplies tests with scratch directories, file access, session init records and synthetic NV21
 * frames. Pictures come from a formula over the whole plane, not from image files, so a shifted
 * frame samples the same scene at moved coordinates, and repeated calls with the same arguments
 * give identical bytes.
 */
#include "tests/common/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

temp_dir::temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mfnr_test_XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy
    // of the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The error_code overload reports a filesystem error without throwing; an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<std::string> file_names(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

mfnr_init_param make_init_param(int width, int height, int frames, int gain, int threads, const std::string &tuning) {
    mfnr_init_param p;
    std::memset(&p, 0, sizeof p);
    p.width = uint16_t(width);
    p.height = uint16_t(height);
    p.frame_total = uint16_t(frames);
    p.gain = uint16_t(gain);
    p.thread_num = threads;
    // The region is the centred half of each dimension: 128 x 96 gives origin (32, 24) and size 64
    // x 48.
    p.roi_x = uint16_t(width / 4);
    p.roi_y = uint16_t(height / 4);
    p.roi_w = uint16_t(width / 2);
    p.roi_h = uint16_t(height / 2);
    std::snprintf(p.tuning_path, sizeof p.tuning_path, "%s", tuning.c_str());
    return p;
}

namespace {
// A scene with fine texture, edges and gradients, defined on the plane so that
// shifted frames show the same content moved.
int scene_luma(int y, int x, uint32_t seed) {
    uint32_t hsh = uint32_t(y) * 73856093u ^ uint32_t(x) * 19349663u ^ (seed * 83492791u);
    hsh ^= hsh >> 13;
    hsh *= 0x5bd1e995u;
    hsh ^= hsh >> 15;
    const int texture = int(hsh & 31) - 16;
    // The shift rounds down, so the 16-pixel checkerboard carries on across zero: row -1 falls in
    // block -1, not in block 0.
    const int blocks = (((y >> 4) + (x >> 4)) & 1) ? 60 : 0;
    const int gradient = (x + y) / 16 % 100;
    return 40 + texture + blocks + gradient;
}
}  // namespace

std::vector<uint8_t> make_frame(int width, int height, uint32_t seed, int dy, int dx, float noise) {
    std::vector<uint8_t> f(size_t(width) * height * 3 / 2);
    std::mt19937 gen(seed * 2654435761u + uint32_t(dy * 31 + dx));
    // The distribution requires a positive sigma; with noise 0 the 1.0 is never drawn from.
    std::normal_distribution<float> nd(0.0f, noise > 0 ? noise : 1.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float v = float(scene_luma(y - dy, x - dx, 1));
            if (noise > 0) v += nd(gen);
            // Clamping comes before the cast, because noise can push luma outside 0..255 and the
            // byte would wrap.
            f[size_t(y) * width + x] = uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, v))));
        }
    uint8_t *uv = f.data() + size_t(width) * height;
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // Chroma has half the resolution, so the shift is halved, rounding toward zero: dy =
            // -3 moves it by -1.
            int sy = y - dy / 2, sx = x - dx / 2;
            uv[size_t(y) * width + 2 * x] = uint8_t(128 + ((sy * 3 + sx) % 40) - 20);
            uv[size_t(y) * width + 2 * x + 1] = uint8_t(128 + ((sx * 5 - sy) % 30) - 15);
        }
    (void)seed;
    return f;
}

}  // namespace testsupport
