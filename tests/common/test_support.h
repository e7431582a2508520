// Helpers shared by the tests: tuning files, synthetic frames, sessions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/mfnr.h"

namespace testsupport {

// A temporary directory removed at destruction.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &content);
std::vector<uint8_t> read_file(const std::string &path);
// Names of the entries of a directory, sorted.
std::vector<std::string> file_names(const std::string &dir);

// Init record for a session with the bundled default tuning file.
mfnr_init_param make_init_param(int width, int height, int frames, int gain = 128, int threads = 4,
                                const std::string &tuning = MFNR_DEFAULT_TUNING);

// The mirrored border written out independently of the library's form, so
// tests of kernels that use it check the rule, not the same code: -1 reads 1,
// n reads n - 2.
inline int mirror_reference(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

// A textured NV21 frame (deterministic from the seed), optionally shifted by
// (dy, dx) pixels of content, with optional Gaussian noise of the given sigma.
std::vector<uint8_t> make_frame(int width, int height, uint32_t seed, int dy = 0, int dx = 0, float noise = 0.0f);

}  // namespace testsupport
