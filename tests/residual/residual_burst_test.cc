// The residual luma denoise inside the library: with the key absent nothing
// changes (the digests hold that for every shipped form), with it on a burst
// whose moving patch the merge cannot average comes back closer to the clean
// picture there, in both merge modes that post-process, for every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/common/burst_session.h"

namespace {

constexpr int W = 256, H = 256, kFrames = 6, kPatch = 56;
constexpr float kNoise = 7.0f;

// Clean luma of frame i: a smooth static scene and a bright ridged patch moving by (7i, 4i).
std::vector<uint8_t> clean_luma(int i) {
    std::vector<uint8_t> p(size_t(W) * H);
    const int px = 40 + 7 * i, py = 60 + 4 * i;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int v = 50 + (150 * x) / W + (40 * y) / H;
            if (x >= px && x < px + kPatch && y >= py && y < py + kPatch)
                v = 200 - 2 * std::abs(x - px - kPatch / 2) - std::abs(y - py - kPatch / 2);
            p[size_t(y) * W + x] = uint8_t(v);
        }
    return p;
}

std::vector<std::vector<uint8_t>> noisy_burst() {
    std::mt19937 gen(2024);
    std::normal_distribution<float> n(0.0f, kNoise);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> f(size_t(W) * H * 3 / 2, 128);
        const std::vector<uint8_t> c = clean_luma(i);
        for (size_t k = 0; k < c.size(); ++k)
            f[k] = uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, float(c[k]) + n(gen)))));
        frames.push_back(f);
    }
    return frames;
}

struct burst_out {
    std::vector<uint8_t> picture;
    int ref = -1;
};

burst_out run_burst(const std::map<std::string, std::string> &values, int threads) {
    testsupport::temp_dir dir;
    const std::string path = testsupport::write_one_level_tuning(dir, "t.xml", values);
    std::vector<std::vector<uint8_t>> frames = noisy_burst();
    log_capture_start();
    const int rc = testsupport::run_session(testsupport::make_init_param(W, H, kFrames, 128, threads, path), frames);
    const std::vector<log_record> lines = log_capture_stop();
    EXPECT_EQ(rc, 0);
    burst_out out;
    out.picture = frames[0];
    for (const log_record &l : lines) {
        const size_t at = l.message.find("ref index=");
        if (at != std::string::npos) out.ref = std::atoi(l.message.c_str() + at + 10);
    }
    return out;
}

// Luma PSNR inside the patch of the reference frame, against its clean view.
double patch_psnr(const burst_out &b) {
    const std::vector<uint8_t> c = clean_luma(b.ref);
    const int px = 40 + 7 * b.ref, py = 60 + 4 * b.ref;
    double e = 0;
    for (int y = py; y < py + kPatch; ++y)
        for (int x = px; x < px + kPatch; ++x) {
            const double d = double(b.picture[size_t(y) * W + x]) - c[size_t(y) * W + x];
            e += d * d;
        }
    e /= double(kPatch * kPatch);
    return 10.0 * std::log10(255.0 * 255.0 / e);
}

std::map<std::string, std::string> level(int mode, bool on) {
    std::map<std::string, std::string> v = {{"merge_mode", std::to_string(mode)},
                                            {"round_nearest_enable", "1"},
                                            {"ghost_denoise_ratio", "0"},
                                            {"sharpen_ratio", "0"}};
    if (on) {
        v["residual_denoise_sigma"] = "7";
        v["residual_denoise_static"] = "0.4";
        v["residual_denoise_motion"] = "8";
        v["residual_denoise_reject"] = "3";
    }
    return v;
}

TEST(ResidualBurst, MovingPatchComesBackCleaner) {
    for (int mode : {0, 1}) {
        const burst_out off = run_burst(level(mode, false), 4);
        const burst_out on = run_burst(level(mode, true), 4);
        ASSERT_GE(off.ref, 0);
        ASSERT_EQ(on.ref, off.ref);
        EXPECT_GT(patch_psnr(on), patch_psnr(off) + 0.5) << "mode " << mode;
        // Chroma is never touched.
        EXPECT_TRUE(std::equal(on.picture.begin() + W * H, on.picture.end(), off.picture.begin() + W * H))
            << "mode " << mode;
    }
}

TEST(ResidualBurst, SameBytesForEveryThreadCount) {
    for (int mode : {0, 1}) {
        const std::vector<uint8_t> four = run_burst(level(mode, true), 4).picture;
        for (int threads : {1, 2}) EXPECT_EQ(run_burst(level(mode, true), threads).picture, four) << mode;
    }
}

TEST(ResidualBurst, ZeroSigmaIsTheStepAbsent) {
    // The keys present with sigma 0 give the bytes of a file without them.
    std::map<std::string, std::string> zero = level(0, false);
    zero["residual_denoise_sigma"] = "0";
    zero["residual_denoise_static"] = "0.5";
    zero["residual_denoise_motion"] = "9";
    EXPECT_EQ(run_burst(zero, 4).picture, run_burst(level(0, false), 4).picture);
}

}  // namespace
