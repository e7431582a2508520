// Runs a fixed set of bursts through the exported functions and prints one
// digest line per burst: the fused picture and every debug dump. Run on two
// platforms, or before and after a change that must keep the bytes, the
// outputs must be identical. Without arguments: small bursts with every dump.
// With --large: camera-sized bursts (4000 x 3000, 1920 x 1080), the bundled
// tuning as first fitted (a frozen copy, so refits do not move the digest)
// at several gains, dumps only where they stay small.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "include/mfnr.h"
#include "tests/common/burst_frames.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

namespace {

uint64_t fnv1a(const uint8_t *p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

struct burst_case {
    int width, height, frames, mode, threads;
    int gain = 128;           // host gain, 1/128 units
    bool bundled = false;     // fitted tuning file (mode unused) instead of the test file
    bool dumps = true;
};

}  // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    testsupport::temp_dir dir;
    const std::vector<burst_case> small_cases = {
        {96, 64, 3, 0, 1},   {130, 98, 4, 0, 4},  {200, 142, 5, 1, 2}, {256, 192, 6, 1, 3},
        {160, 96, 3, 2, 4},  {66, 70, 2, 0, 2},   {320, 226, 8, 0, 4}, {128, 128, 4, 234, 1},
    };
    const std::vector<burst_case> large_cases = {
        {4000, 3000, 6, 0, 4, 128, false, false},   {4000, 3000, 6, 1, 4, 128, false, false},
        {4000, 3000, 6, 2, 4, 128, false, false},   {4000, 3000, 6, 0, 1, 512, true, false},
        {4000, 3000, 8, 0, 3, 2048, true, false},   {1920, 1080, 6, 0, 4, 128, true, true},
        {1920, 1080, 4, 1, 2, 1024, true, true},    {1922, 1082, 5, 0, 4, 256, true, false},
    };
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
    const std::vector<burst_case> &cases = large ? large_cases : small_cases;
    int failures = 0;
    for (const burst_case &c : cases) {
        const std::string dump_dir = dir.file("dump_" + std::to_string(&c - cases.data())) + "/";
        fs::create_directories(dump_dir);
        setenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE", c.dumps ? "yes" : "no", 1);
        setenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE_PATH", dump_dir.c_str(), 1);
        const std::string tuning =
            c.bundled ? std::string(MFNR_DIGEST_TUNING) : testsupport::write_mode_tuning(dir, "t.xml", c.mode);
        // Every frame shows the same scene (seed 1), each moved by its own shift.
        std::vector<std::vector<uint8_t>> frames = testsupport::make_burst(c.width, c.height, c.frames, 6.0f, 1, 0);
        const int rc = testsupport::run_session(
            testsupport::make_init_param(c.width, c.height, c.frames, c.gain, c.threads, tuning), frames);
        if (rc == testsupport::k_init_failed) {
            std::printf("%dx%d mode %d: init failed\n", c.width, c.height, c.mode);
            ++failures;
            continue;
        }
        unsetenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE");
        uint64_t h = fnv1a(frames[0].data(), frames[0].size());
        // Dump names start with the session id, which differs run to run: hash contents by the rest of the name.
        std::vector<std::string> names = testsupport::file_names(dump_dir);
        std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
            return a.substr(a.find('_')) < b.substr(b.find('_'));
        });
        std::string listing;
        for (const std::string &n : names) {
            if (n.find("config5") != std::string::npos) continue;  // holds the host's path
            auto bytes = testsupport::read_file(dump_dir + n);
            h = fnv1a(bytes.data(), bytes.size(), h);
            listing += " " + n.substr(n.find('_') + 1);
        }
        if (c.bundled)
            std::printf("%dx%d frames %d bundled gain %d threads %d: rc %d digest %016llx dumps%s\n", c.width,
                        c.height, c.frames, c.gain, c.threads, rc, static_cast<unsigned long long>(h),
                        listing.c_str());
        else
            std::printf("%dx%d frames %d mode %d threads %d: rc %d digest %016llx dumps%s\n", c.width, c.height, c.frames,
                    c.mode, c.threads, rc, static_cast<unsigned long long>(h), listing.c_str());
        if (rc != 0) ++failures;
    }
    return failures ? 1 : 0;
}
