/*
 * Checks the two halving filters of an image pyramid and the mirrored borders put round its
 * planes. The downscale tests run small pictures through two helpers that size the output and call
 * a kernel over the whole plane, then compare with values worked out by hand or with the same
 * plane built in bands. The border tests compare with an explicit mirror rule, or with a plainer
 * two-step route to the same bytes. Output buffers mostly start at 0xEE, so a pixel that a kernel
 * leaves unwritten shows up in the comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "align/pad_reflect.h"
#include "align/pyramid.h"
#include "platform/log.h"
#include "tests/common/kernel_check.h"

namespace {

// Halves the whole plane, odd sides rounding up: 3 x 3 gives 2 x 2. The last two arguments are the
// band, counted in output rows.
std::vector<uint8_t> box(const std::vector<uint8_t> &src, int w, int h) {
    const int ow = (w + 1) / 2, oh = (h + 1) / 2;
    std::vector<uint8_t> out(size_t(ow) * oh, 0xEE);
    box_downscale_2x(src.data(), out.data(), w, h, w, ow, oh, ow, 0, oh);
    return out;
}

// Takes height before width, and its band (0, h) counts source rows, unlike the box kernel's.
std::vector<uint8_t> filtered(const std::vector<uint8_t> &src, int w, int h) {
    const int ow = (w + 1) / 2, oh = (h + 1) / 2;
    std::vector<uint8_t> out(size_t(ow) * oh, 0xEE);
    filter_downscale_2x(src.data(), out.data(), h, w, w, 0, h, ow, oh, ow);
    return out;
}

}  // namespace

TEST(Pyramid, BoxOfTwoByTwoIsTruncatedMean) {
    EXPECT_EQ(box({10, 11, 12, 14}, 2, 2), std::vector<uint8_t>{11});  // 47 / 4
    // 1019 / 4 = 254.75, so rounding to nearest would give 255 here.
    EXPECT_EQ(box({255, 255, 255, 254}, 2, 2), std::vector<uint8_t>{254});
}

TEST(Pyramid, BoxOddSides) {
    // 3 x 3: last column copies p(2y, 2); last row samples row 2 at 2x.
    const std::vector<uint8_t> src = {0, 4, 9, 8, 12, 7, 20, 30, 40};
    // Only the 6 is a mean, (0 + 4 + 8 + 12) / 4. The 9 is not averaged with the 7 below it, nor
    // the 20 with the 30 beside it.
    EXPECT_EQ(box(src, 3, 3), (std::vector<uint8_t>{6, 9, 20, 40}));
}

TEST(Pyramid, BoxBandsCoverDisjointRows) {
    const int w = 40, h = 14, ow = 20, oh = 7;
    kcheck::rng rng(3);
    auto src = rng.bytes(size_t(w) * h);
    const auto whole = box(src, w, h);
    std::vector<uint8_t> bands(size_t(ow) * oh, 0xEE);
    // Uneven bands of output rows 0-1, 2-4 and 5-6. Each call gets the start of the whole output,
    // so a band has to place its rows by their absolute index.
    for (int first : {0, 2, 5}) {
        const int end = first == 0 ? 2 : (first == 2 ? 5 : oh);
        box_downscale_2x(src.data(), bands.data(), w, h, w, ow, oh, ow, first, end);
    }
    EXPECT_EQ(bands, whole);
}

// The filtered reduction in bands of output rows (source rows two at a time)
// gives the whole reduction, and only the band that ends the plane logs its
// last rows.
TEST(Pyramid, FilterBandsGiveTheWholeReduction) {
    kcheck::rng rng(4);
    // The height of 21 is the odd case: 11 output rows, so the last band's source end is 22, one
    // past the plane, and must still give what the end 21 gives in the whole run.
    for (auto size : {std::pair<int, int>{40, 14}, {33, 21}, {64, 8}}) {
        const int w = size.first, h = size.second, ow = (w + 1) / 2, oh = (h + 1) / 2;
        const auto src = rng.bytes(size_t(w) * h);
        const auto whole = filtered(src, w, h);
        for (int band : {1, 2, 3}) {
            std::vector<uint8_t> out(size_t(ow) * oh, 0xEE);
            log_capture_start();
            for (int y = 0; y < oh; y += band)
                filter_downscale_2x(src.data(), out.data(), h, w, w, 2 * y, 2 * std::min(y + band, oh), ow, oh, ow);
            int last_row_lines = 0;
            // rfind with position 0 can match only at the start, so this counts the messages that
            // begin with the prefix.
            for (const auto &l : log_capture_stop()) last_row_lines += l.message.rfind("last 2 pixels: ", 0) == 0;
            EXPECT_EQ(out, whole) << w << "x" << h << " bands of " << band;
            EXPECT_EQ(last_row_lines, 1) << w << "x" << h << " bands of " << band;
        }
    }
}

// The smoothing weights add up to 32 and the reduction averages four pixels, so (32 * 255 + 16) >>
// 5 = 255 and (4 * 255) >> 2 = 255: neither step may drift, even at the ends of the range.
TEST(Pyramid, ConstantStaysConstant) {
    for (int v : {0, 1, 128, 255}) {
        const std::vector<uint8_t> src(size_t(36) * 20, uint8_t(v));
        for (uint8_t p : box(src, 36, 20)) ASSERT_EQ(p, v);
        for (uint8_t p : filtered(src, 36, 20)) ASSERT_EQ(p, v);
    }
}

// A one-pixel line at column 0: column -1 mirrors column 1 (0), so the line
// is not doubled. Smoothed column 0 = (12 * 80 + 16) >> 5 = 30, column 1 =
// (10 * 80 + 16) >> 5 = 25 ... on every row of a vertically constant plane.
TEST(Pyramid, FilterMirrorsColumnZeroWithoutRepeatingIt) {
    const int w = 40, h = 8;
    std::vector<uint8_t> src(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) src[size_t(y) * w] = 80;
    const auto out = filtered(src, w, h);
    // Output (y, 0) = (30 + 25 + 30 + 25) >> 2 = 27; column 1 onwards sees nothing.
    for (int y = 0; y < h / 2; ++y) {
        // If column 0 were repeated at column -1, it would smooth to (22 * 80 + 16) >> 5 = 55 and
        // the output would be (55 + 25 + 55 + 25) >> 2 = 40.
        EXPECT_EQ(out[size_t(y) * (w / 2)], 27) << "row " << y;
        EXPECT_EQ(out[size_t(y) * (w / 2) + 1], 0) << "row " << y;
    }
}

// Rows mirror the same way: a line in row 0 smooths to 30 in row 0 and 25 in
// row 1 (weights 4 + 4 + 4 and 3 + 4 + 3), so output row 0 is 27.
TEST(Pyramid, FilterMirrorsRowZero) {
    const int w = 24, h = 10;
    std::vector<uint8_t> src(size_t(w) * h, 0);
    for (int x = 0; x < w; ++x) src[size_t(x)] = 80;
    const auto out = filtered(src, w, h);
    for (int x = 0; x < w / 2; ++x) {
        EXPECT_EQ(out[size_t(x)], 27) << "column " << x;
        // Output row 1 averages smoothed rows 2 and 3, whose neighbours reach up to row 1 at most,
        // so the line in row 0 cannot touch it.
        EXPECT_EQ(out[size_t(w / 2) + x], 0) << "column " << x;
    }
}

TEST(Pyramid, FilterLogsLastRows) {
    const int w = 32, h = 6;
    std::vector<uint8_t> src(size_t(w) * h, 9), out(16 * 3);
    log_capture_start();
    filter_downscale_2x(src.data(), out.data(), h, w, w, 0, h, 16, 3, 16);
    const auto lines = log_capture_stop();
    char text[128];
    // The expected pointers are the last pixels of source rows h - 2 and h - 1, here 4 and 5.
    std::snprintf(text, sizeof text, "last 2 pixels: %p and %p, stride = %d\n",
                  static_cast<const void *>(src.data() + 4 * w + w - 1),
                  static_cast<const void *>(src.data() + 5 * w + w - 1), w);
    EXPECT_TRUE(log_captured(lines, text));
}

TEST(PadReflect, RowMirrorsWithoutRepeatingTheEdge) {
    const std::vector<uint8_t> src = {1, 2, 3};
    std::vector<uint8_t> dst(7, 0);
    // The four pads are top, bottom, left and right. A pad of 2 on a width of 3 reaches the
    // opposite edge, the furthest a single reflection can go.
    copy_pad_reflect_packed(src.data(), 3, 1, dst.data(), 0, 0, 2, 2);
    EXPECT_EQ(dst, (std::vector<uint8_t>{3, 2, 1, 2, 3, 2, 1}));
}

TEST(PadReflect, AllFourSidesAndCorners) {
    // 4 x 3 image, border 2 all round, in a buffer of stride 8.
    const int w = 4, h = 3, b = 2, stride = w + 2 * b, rows = h + 2 * b;
    std::vector<uint8_t> src(size_t(w) * h);
    // Each value spells its position, row in the tens and column in the units, so a wrong mirror
    // shows which pixel was taken.
    for (int i = 0; i < w * h; ++i) src[size_t(i)] = uint8_t(10 * (i / w) + i % w);
    std::vector<uint8_t> buf(size_t(stride) * rows, 0xEE);
    copy_pad_reflect(src.data(), w, h, buf.data(), stride, b, b, b, b);
    // Reflects about the edge pixel: with n = 3, index -1 gives 1, 3 gives 1 and 4 gives 0.
    auto mirror = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
    for (int y = -b; y < h + b; ++y)
        for (int x = -b; x < w + b; ++x)
            EXPECT_EQ(buf[size_t(y + b) * stride + x + b], 10 * mirror(y, h) + mirror(x, w)) << y << "," << x;

    // In place: clear the border, fill it again.
    std::vector<uint8_t> again = buf;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < stride; ++x)
            if (y < b || y >= h + b || x < b || x >= w + b) again[size_t(y) * stride + x] = 0;
    // The first pointer is the image inside the buffer, the fourth argument the corner of the
    // padded area. The interior pixels are the only source, so the clearing above must spare them.
    pad_reflect_inplace(again.data() + b * stride + b, w, h, again.data(), stride, b, b, b, b);
    EXPECT_EQ(again, buf);
}

TEST(PadReflect, ExtendsRightAndBottomOnly) {
    const int w = 5, h = 4;
    std::vector<uint8_t> src(size_t(w) * h);
    for (int i = 0; i < w * h; ++i) src[size_t(i)] = uint8_t(i);
    const int ow = 8, oh = 6;
    std::vector<uint8_t> dst(size_t(ow) * oh, 0xEE);
    copy_pad_reflect_packed(src.data(), w, h, dst.data(), 0, oh - h, 0, ow - w);
    // Column 5 is column 3, 6 is 2, 7 is 1; row 4 is row 2, row 5 is row 1.
    const int col_of[8] = {0, 1, 2, 3, 4, 3, 2, 1}, row_of[6] = {0, 1, 2, 3, 2, 1};
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) EXPECT_EQ(dst[size_t(y) * ow + x], row_of[y] * w + col_of[x]) << y << "," << x;
}

// Level-0 rows built one band at a time give the bytes of the whole-plane
// copy with extension followed by the in-place border, for every split.
TEST(PadReflect, Level0RowsInBandsEqualCopyThenBorder) {
    // The picture (w, h) is first extended right and down to (ext_w, ext_h), then bordered on all
    // sides.
    struct c {
        int w, h, ext_w, ext_h, border;
    } cases[] = {{64, 64, 64, 64, 16}, {66, 70, 96, 96, 16}, {97, 33, 128, 64, 16}, {40, 20, 40, 32, 0},
                 {35, 19, 64, 32, 0},  {5, 4, 8, 6, 2}};
    kcheck::rng rng(31);
    for (const c &t : cases) {
        const auto src = rng.bytes(size_t(t.w) * t.h);
        const int stride = t.ext_w + 2 * t.border, rows = t.ext_h + 2 * t.border;
        std::vector<uint8_t> want(size_t(stride) * rows, 0xEE);
        uint8_t *want_image = want.data() + size_t(t.border) * stride + t.border;
        copy_pad_reflect(src.data(), t.w, t.h, want_image, stride, 0, t.ext_h - t.h, 0, t.ext_w - t.w);
        // The border mirrors the extended plane, not the picture. In the 5 x 4 case column 8
        // copies column 6, which is itself picture column 2, so the order of the two steps
        // matters.
        pad_reflect_inplace(want_image, t.ext_w, t.ext_h, want.data(), stride, t.border, t.border, t.border, t.border);
        for (int split : {1, 3, 7}) {
            std::vector<uint8_t> got(want.size(), 0xEE);
            uint8_t *image = got.data() + size_t(t.border) * stride + t.border;
            const int first = -t.border, last = t.ext_h + t.border;
            // Rows count from the image, so the top border is negative. With a border, the first
            // band is requested before any image row has been written and cannot rely on copying
            // one from the output.
            for (int y0 = first; y0 < last; y0 += split)
                copy_level0_rows(src.data(), t.w, t.h, image, stride, t.ext_w, t.ext_h, t.border, y0,
                                 std::min(y0 + split, last));
            ASSERT_EQ(got, want) << kcheck::case_text("w", t.w, "h", t.h, "border", t.border, "split", split);
        }
    }
}
