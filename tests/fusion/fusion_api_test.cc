#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "include/mfnr.h"
#include "tests/common/test_support.h"
#include "tests/common/tuning_xml.h"

namespace {

// A whole burst through the exported interface: noisy copies of one scene,
// moved by even shifts the alignment has to find, fused in each merge mode.
// The picture that comes back (post-processing included for modes 0 and 1,
// its add-back and sharpening stages off) is clearly closer to the clean
// scene than the reference frame was.
TEST(FusionApi, NoisyBurstComesBackCleanerInEveryMode) {
    const int W = 320, H = 240, N = 5;
    const int shifts[N][2] = {{0, 0}, {2, -2}, {-2, 4}, {4, 2}, {-4, -2}};
    testsupport::temp_dir dir;
    for (int mode : {0, 1, 2}) {
        const std::string path = dir.file("tuning_" + std::to_string(mode) + ".xml");
        testsupport::write_file(path, testsupport::tuning_xml({"1"}, {{"merge_mode", std::to_string(mode)},
                                                                      {"ref_add_ratio", "0"},
                                                                      {"green_add_ratio", "0"},
                                                                      {"sharpen_ratio", "0"}}));
        mfnr_init_param param = testsupport::make_init_param(W, H, N, 128, 4, path);
        void *handle = nullptr;
        ASSERT_EQ(0, mfnr_init_5(&handle, &param)) << "mode " << mode;
        std::vector<std::vector<uint8_t>> frames;
        for (int k = 0; k < N; ++k)
            frames.push_back(testsupport::make_frame(W, H, uint32_t(50 + k), shifts[k][0], shifts[k][1], 9.0f));
        for (int k = 0; k < N; ++k) {
            mfnr_frame_input in{};
            in.buffer = frames[size_t(k)].data();
            ASSERT_EQ(0, mfnr_function_5_new(handle, &in)) << "mode " << mode << " frame " << k;
        }
        ASSERT_EQ(0, mfnr_deinit_5(&handle));
        // The selection may pick any frame as the reference: the output
        // follows its position, so compare with the clean scene there and with
        // that frame's own noise.
        double best_in = 0, best_out = -1;
        for (int r = 0; r < N; ++r) {
            const auto scene = testsupport::make_frame(W, H, 1, shifts[r][0], shifts[r][1], 0.0f);
            const auto input = testsupport::make_frame(W, H, uint32_t(50 + r), shifts[r][0], shifts[r][1], 9.0f);
            double se_in = 0, se_out = 0;
            for (int y = 16; y < H - 16; ++y)
                for (int x = 16; x < W - 16; ++x) {
                    const size_t i = size_t(y) * W + x;
                    se_in += std::pow(double(input[i]) - scene[i], 2);
                    se_out += std::pow(double(frames[0][i]) - scene[i], 2);
                }
            if (best_out < 0 || se_out < best_out) {
                best_out = se_out;
                best_in = se_in;
            }
        }
        const double se_in = best_in, se_out = best_out;
        const double gain_db = 10 * std::log10(se_in / se_out);
        // Mode 0 runs the full post-processing chain (ghost pass, pyramid
        // denoise, border filter), which trades some of the gain for texture.
        EXPECT_GT(gain_db, mode == 0 ? 1.0 : 2.5) << "mode " << mode;
    }
}

}  // namespace
