// Small pictures with the outside matching on (as the bundled tuning has
// it): a hand-held burst of whole-pixel shifts, its content generated larger
// than the frame and cropped, so that every border tile's content lies partly
// outside some frame, fuses to a picture closer to the clean scene than the
// noisy reference frame, and closer than with the key off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

namespace {

struct shift {
    int dy, dx;
};
const shift kShifts[] = {{0, 0}, {-3, 2}, {4, -1}, {-2, -5}, {5, 3}, {1, -4}};

double luma_psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / (se + 1e-9));
}

// The bundled tuning with the key set to on (1) or off (0).
std::string tuning_with_key(testsupport::temp_dir &dir, int on) {
    const std::vector<uint8_t> bytes = testsupport::read_file(MFNR_DEFAULT_TUNING);
    std::string text(bytes.begin(), bytes.end());
    const std::string key = "<outside_match_enable type=\"uint8\" length=\"1\" default=\"1\">1</outside_match_enable>";
    const std::string off = "<outside_match_enable type=\"uint8\" length=\"1\" default=\"0\">0</outside_match_enable>";
    int replaced = 0;
    for (size_t at = text.find(key); on == 0 && at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), off);
        ++replaced;
    }
    EXPECT_TRUE(on == 1 || replaced == 5) << "every bundled level has the key on";
    const std::string path = dir.file("tuning_" + std::to_string(on) + ".xml");
    testsupport::write_file(path, text);
    return path;
}

struct result {
    double reference, fused;  // luma PSNR against the clean view of the reference frame
};

// One burst; the reference is the frame whose clean view the fused picture
// matches best (the selection picks it by sharpness).
result run(int W, int H, const std::string &tuning) {
    const size_t n = size_t(W) * H;
    std::vector<std::vector<uint8_t>> clean, noisy;
    for (size_t k = 0; k < sizeof kShifts / sizeof kShifts[0]; ++k) {
        clean.push_back(testsupport::make_frame(W, H, 11, kShifts[k].dy, kShifts[k].dx, 0.0f));
        noisy.push_back(testsupport::make_frame(W, H, uint32_t(100 + k), kShifts[k].dy, kShifts[k].dx, 10.0f));
    }
    std::vector<std::vector<uint8_t>> frames = noisy;
    mfnr_init_param p = testsupport::make_init_param(W, H, int(frames.size()), 8 * 128, 4, tuning);
    EXPECT_EQ(testsupport::run_session(p, frames), 0);
    result best{0, -1};
    for (size_t k = 0; k < clean.size(); ++k) {
        const double fused = luma_psnr(frames[0], clean[k], n);
        if (fused > best.fused) best = {luma_psnr(noisy[k], clean[k], n), fused};
    }
    return best;
}

TEST(SmallPictures, FusedBeatsTheNoisyReferenceWithTheOutsideMatching) {
    testsupport::temp_dir dir;
    const std::string on = tuning_with_key(dir, 1), off = tuning_with_key(dir, 0);
    const int sizes[][2] = {{64, 64}, {96, 96}, {128, 128}, {96, 64}};
    for (const auto &s : sizes) {
        const std::string what = std::to_string(s[0]) + "x" + std::to_string(s[1]);
        const result with = run(s[0], s[1], on), without = run(s[0], s[1], off);
        EXPECT_GT(with.fused, with.reference + 3.0) << what << ": " << with.reference << " -> " << with.fused;
        EXPECT_GT(with.fused, without.fused + 1.5) << what << ": key off " << without.fused << ", on " << with.fused;
    }
}

}  // namespace
