// C and NEON forms of the merge row kernels, bit for bit.
#include <gtest/gtest.h>

#include <vector>

#include "merge/merge_dsp.h"
#include "tests/common/kernel_check.h"

using kcheck::case_text;
using kcheck::same_elements;

namespace {

// Checks that the C and SIMD row kernels write identical bytes, and that their results follow the
// mirroring, the chroma split and the smoothing weights. forms fills a table with the C kernels
// and, on request, replaces all of it with the table for the SIMD set under test. The first three
// tests run both tables on the same random rows, and the last holds each table to values worked
// out by hand.
merge_dsp forms(bool neon) {
    merge_dsp d;
    merge_dsp_init_c(&d);
    if (neon) d = *merge_dsp_for(kcheck::simd_set());
    return d;
}

}  // namespace

TEST(MergeKernels, PadLumaRow) {
    const merge_dsp c = forms(false), n = forms(true);
    kcheck::rng rng(11);
    for (int b : {16, 8, 3}) {
        for (int w : kcheck::edge_widths()) {
            // The mirror reads as far as src[b], so a row needs at least b + 1 pixels: 17 for b =
            // 16.
            if (w <= b) continue;
            const std::vector<uint8_t> src = rng.bytes(size_t(w));
            // The two outputs start with different values, so a byte that neither kernel writes
            // shows up as a mismatch.
            std::vector<uint8_t> dc(size_t(w + 2 * b), 7), dn(size_t(w + 2 * b), 9);
            c.pad_luma_row(src.data(), w, dc.data(), b);
            n.pad_luma_row(src.data(), w, dn.data(), b);
            ASSERT_TRUE(same_elements(case_text("pad_luma w", w, "b", b), dc, dn));
            // The edge pixel is not repeated: the border byte next to the row takes src[1] on the
            // left and src[w - 2] on the right.
            for (int j = 0; j < b; ++j) {
                ASSERT_EQ(src[size_t(j + 1)], dc[size_t(b - 1 - j)]) << w;
                ASSERT_EQ(src[size_t(w - 2 - j)], dc[size_t(b + w + j)]) << w;
            }
        }
    }
}

TEST(MergeKernels, PadChromaRow) {
    const merge_dsp c = forms(false), n = forms(true);
    kcheck::rng rng(12);
    for (int b : {8, 16, 2}) {
        for (int half : kcheck::edge_widths()) {
            if (half <= b) continue;
            const int w = 2 * half;
            const std::vector<uint8_t> src = rng.bytes(size_t(w));
            // The border b counts samples of one plane. With half = 20 and b = 8, 40 interleaved
            // bytes become two rows of 36.
            const size_t row = size_t(half + 2 * b);
            std::vector<uint8_t> uc(row, 1), vc(row, 2), un(row, 3), vn(row, 4);
            c.pad_chroma_row(src.data(), w, uc.data(), vc.data(), b);
            n.pad_chroma_row(src.data(), w, un.data(), vn.data(), b);
            ASSERT_TRUE(same_elements(case_text("pad_chroma U w", w, "b", b), uc, un));
            ASSERT_TRUE(same_elements(case_text("pad_chroma V w", w, "b", b), vc, vn));
            // NV21 stores V before U, so even bytes go to the V row and odd bytes to the U row.
            for (int x = 0; x < half; ++x) {
                ASSERT_EQ(src[size_t(2 * x)], vc[size_t(b + x)]);
                ASSERT_EQ(src[size_t(2 * x + 1)], uc[size_t(b + x)]);
            }
        }
    }
}

TEST(MergeKernels, Smooth3x3Row) {
    const merge_dsp c = forms(false), n = forms(true);
    kcheck::rng rng(13);
    for (int w : kcheck::edge_widths()) {
        // The mirrored neighbour of column 0 is column 1, so the kernel needs two columns.
        if (w < 2) continue;
        // Range 3 keeps the row above near 255 and the middle row near 0, which gives steep steps
        // between rows; range 255 lets both vary fully.
        for (int range : {255, 3}) {
            const std::vector<uint8_t> a = rng.bytes(size_t(w), 255 - range, 255), r = rng.bytes(size_t(w), 0, range),
                                       b = rng.bytes(size_t(w));
            std::vector<uint8_t> oc(static_cast<size_t>(w)), on(static_cast<size_t>(w));
            c.smooth3x3_row(a.data(), r.data(), b.data(), w, oc.data());
            n.smooth3x3_row(a.data(), r.data(), b.data(), w, on.data());
            ASSERT_TRUE(same_elements(case_text("smooth3x3 w", w, "range", range), oc, on));
        }
    }
}

TEST(MergeKernels, SmoothingExamples) {
    for (bool neon : {false, true}) {
        const merge_dsp d = forms(neon);
        const int w = 37;
        std::vector<uint8_t> flat(static_cast<size_t>(w), 173), zero(static_cast<size_t>(w), 0), out(static_cast<size_t>(w));
        d.smooth3x3_row(flat.data(), flat.data(), flat.data(), w, out.data());
        // The nine weights add up to 32, so a flat area keeps its value: (32 * 173 + 16) >> 5 is
        // 173.
        for (uint8_t v : out) ASSERT_EQ(173, v) << neon;
        for (int v : {1, 100, 255}) {
            std::vector<uint8_t> row(static_cast<size_t>(w), static_cast<uint8_t>(v));
            // Row 0 of an image that is v on row 0 and 0 below: the row above
            // mirrors to row 1 (zeros).
            d.smooth3x3_row(zero.data(), row.data(), zero.data(), w, out.data());
            // The middle row weighs 4 + 4 + 4 = 12 of 32, so v = 255 gives 3076 >> 5 = 96.
            for (uint8_t o : out) ASSERT_EQ((12 * v + 16) >> 5, o) << neon << " v=" << v;
            d.smooth3x3_row(row.data(), zero.data(), zero.data(), w, out.data());
            // An outer row weighs 3 + 4 + 3 = 10 of 32, so v = 100 gives 1016 >> 5 = 31.
            for (uint8_t o : out) ASSERT_EQ((10 * v + 16) >> 5, o) << neon << " v=" << v;
        }
        // One bright pixel at column 0: its mirror counts twice in column 1.
        std::vector<uint8_t> spot(static_cast<size_t>(w), 0);
        spot[0] = 160;
        d.smooth3x3_row(zero.data(), spot.data(), zero.data(), w, out.data());
        // Columns 0 and 1 each see the bright pixel once with weight 4, giving 656 >> 5 = 20;
        // column 2 is out of its reach.
        EXPECT_EQ((4 * 160 + 16) >> 5, out[0]);
        EXPECT_EQ((4 * 160 + 16) >> 5, out[1]);
        EXPECT_EQ(0, out[2]);
    }
}
