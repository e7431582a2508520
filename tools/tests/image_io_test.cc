// Picture files and colour conversion.
#include <cmath>

#include "image_io.h"
#include "metrics.h"
#include "scene.h"
#include "tool_test_support.h"

namespace {

// Only the extension of the last path component counts, and its case is ignored: "dir.png/a.JPG"
// is a JPEG, while "dir.png/a" has no extension of its own and stays unknown.
TEST(ImageIo, FormatFollowsExtension) {
    const std::vector<std::pair<std::string, picture_format>> cases = {
        {"a.nv21", picture_format::raw_nv21}, {"a.YUV", picture_format::raw_nv21},
        {"a.png", picture_format::png},       {"dir.png/a.JPG", picture_format::jpeg},
        {"a.jpeg", picture_format::jpeg},     {"dir.png/a", picture_format::unknown},
        {"a.txt", picture_format::unknown},
    };
    for (const auto &c : cases) EXPECT_EQ(format_for_path(c.first), c.second) << c.first;
}

// BT.601 limited range, NV21 order (V before U): checks the RGB channel order too.
TEST(ImageIo, PrimaryColoursConvertToKnownNv21) {
    // Expected values are listed as Y, U, V, but the chroma plane stores V first. That is why
    // chroma()[0] is compared with v and chroma()[1] with u below.
    struct colour_case {
        uint8_t r, g, b;
        int y, u, v;
    };
    const colour_case cases[] = {
        {255, 0, 0, 82, 90, 240},  {0, 255, 0, 145, 54, 34}, {0, 0, 255, 41, 240, 110},
        {128, 128, 128, 126, 128, 128}, {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},
    };
    for (const colour_case &c : cases) {
        rgb_picture pic = make_rgb(4, 4);
        // The whole picture gets one colour, so sharing chroma between neighbouring pixels cannot
        // change the expected value.
        for (size_t i = 0; i < pic.rgb.size(); i += 3) pic.rgb[i] = c.r, pic.rgb[i + 1] = c.g, pic.rgb[i + 2] = c.b;
        nv21_image img = rgb_to_nv21(pic);
        // In a picture 4 wide, index 5 is the pixel at x 1, y 1, the same one that is read back
        // from RGB below.
        EXPECT_NEAR(img.luma()[5], c.y, 2) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(img.chroma()[0], c.v, 2) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(img.chroma()[1], c.u, 2) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        rgb_picture back = nv21_to_rgb(img);
        // The way back is allowed 4 steps instead of 2, because the rounding of both conversions
        // adds up.
        EXPECT_NEAR(back.at(1, 1)[0], c.r, 4);
        EXPECT_NEAR(back.at(1, 1)[1], c.g, 4);
        EXPECT_NEAR(back.at(1, 1)[2], c.b, 4);
    }
}

TEST(ImageIo, PngRoundTripKeepsTheNv21Picture) {
    scratch_dir dir;
    // A scene frame converted NV21 -> RGB -> PNG -> RGB -> NV21 stays close, and
    // an RGB picture read back from PNG converts to exactly the same NV21.
    nv21_image frame = make_burst(96, 130, 1, kNoiseLow, 11).noisy[0];
    ASSERT_TRUE(write_frame(dir.file("f.png"), frame).ok());
    nv21_image back;
    ASSERT_TRUE(read_picture(dir.file("f.png"), &back).ok());
    ASSERT_EQ(back.width, 96);
    ASSERT_EQ(back.height, 130);
    // PNG is lossless, so the file must give exactly what the conversion in memory gives. What is
    // lost between NV21 and RGB is bounded separately by the PSNR against the original frame.
    EXPECT_EQ(back.data, rgb_to_nv21(nv21_to_rgb(frame)).data);
    EXPECT_GT(psnr_nv21(back, frame).luma, 40.0);

    nv21_image via_read;
    // read_frame takes the size the caller expects; with a matching size it must return the same
    // bytes as read_picture.
    ASSERT_TRUE(read_frame(dir.file("f.png"), 96, 130, &via_read).ok());
    EXPECT_EQ(via_read.data, back.data);
}

TEST(ImageIo, RawAndJpegRoundTrips) {
    scratch_dir dir;
    nv21_image frame = make_burst(66, 70, 1, kNoiseLow, 5).noisy[0];
    ASSERT_TRUE(write_frame(dir.file("f.yuv"), frame).ok());
    // A raw file holds the samples and nothing else: 66 * 70 * 3 / 2 = 6930 bytes. The reader
    // therefore has to be given the size.
    EXPECT_EQ(file_size_of(dir.file("f.yuv")), 66 * 70 * 3 / 2);
    nv21_image raw;
    ASSERT_TRUE(read_raw_nv21(dir.file("f.yuv"), 66, 70, &raw).ok());
    EXPECT_EQ(raw.data, frame.data);

    ASSERT_TRUE(write_frame(dir.file("f.jpg"), frame).ok());
    nv21_image jpg;
    ASSERT_TRUE(read_picture(dir.file("f.jpg"), &jpg).ok());
    ASSERT_EQ(jpg.width, 66);
    // JPEG loses detail, so only a lower bound on the luma PSNR can be asked for, where the raw
    // file had to match byte for byte.
    EXPECT_GT(psnr_nv21(jpg, frame).luma, 28.0);
}

TEST(ImageIo, WriteIntoMissingDirectoryFails) {
    // The picture has a valid even size, which leaves the path as the only reason to fail.
    tool_status st = write_frame("/nonexistent_dir_for_test/f.nv21", make_nv21(64, 64));
    EXPECT_EQ(st.code, TOOL_EXIT_OUTPUT);
    EXPECT_NE(st.message.find("cannot create"), std::string::npos);
}

TEST(Metrics, PsnrOfKnownErrors) {
    std::vector<uint8_t> a(1000, 100), b(1000, 101), c(1000, 100);
    // PSNR is 10 * log10(255 * 255 / MSE), so an MSE of 1 gives 48.1308 dB. Below, half of the
    // values are off by 10, the MSE is 500 * 100 / 1000 = 50, and the result drops by 16.9897 dB
    // to 31.1411.
    EXPECT_NEAR(psnr(a.data(), b.data(), a.size()), 48.1308, 1e-3);  // MSE 1
    for (size_t i = 0; i < c.size(); i += 2) c[i] = 110;             // MSE 50
    EXPECT_NEAR(psnr(a.data(), c.data(), a.size()), 31.1411, 1e-3);
    // Equal data has an MSE of 0, for which the formula has no finite value; 100.0 is returned
    // instead. The "chroma 100.00 dB" expected in the replay comparison is this same value.
    EXPECT_EQ(psnr(a.data(), a.data(), a.size()), 100.0);
}

}  // namespace
