// The NEON forms of the post-processing row kernels equal the C forms bit for bit.
#include <cmath>
#include <limits>

#include "post/hue.h"
#include "post/post_dsp.h"
#include "post/post_pixels.h"
#include "post/post_types.h"
#include "tests/common/kernel_check.h"
#include "tests/post/post_row_forms.h"

namespace {

using posttest::forms;
using posttest::row_widths;

// The truncating and the round-to-nearest entries of the rows that exist in
// both rules with one signature, each with the seed and the value range its
// checker always used.
struct downscale_entry {
    const char *rule;
    // A pointer to a member of the function table, not to a function. Applied to f.c and to f.neon
    // it picks the same row in both forms, so one loop serves either rounding rule.
    decltype(post_dsp::downscale_row) post_dsp::*row;
    uint32_t seed;
};

// An entry added here is run by DownscaleRowNeonEqualsC at every width and range; its row must
// have the same signature as downscale_row.
const downscale_entry k_downscale_entries[] = {
    {"truncating", &post_dsp::downscale_row, 12},
    {"nearest", &post_dsp::downscale_row_nearest, 31},
};

// One set of expansion rows that belong together under a rounding rule. They must not be mixed
// across rules, since the vertical taps expect the scale that the matching horizontal ones leave.
struct expand_entries {
    const char *rule;
    decltype(post_dsp::expand_h) post_dsp::*expand_h;
    decltype(post_dsp::expand_v_even) post_dsp::*expand_v_even;
    decltype(post_dsp::expand_v_odd) post_dsp::*expand_v_odd;
    decltype(post_dsp::sub_row) post_dsp::*sub;
    decltype(post_dsp::add_clamp_row) post_dsp::*add_clamp;
    uint32_t seed;
    int16_t vertical_max;  // the vertical taps read the horizontal ones' output
};

// The truncating rows pass on values up to 255, while the nearest ones pass on sums still scaled
// by 8, up to 8 * 255 = 2040. vertical_max gives the vertical test inputs that same range.
const expand_entries k_expand_entries[] = {
    {"truncating", &post_dsp::expand_h, &post_dsp::expand_v_even, &post_dsp::expand_v_odd, &post_dsp::sub_row,
     &post_dsp::add_clamp_row, 17, 255},
    {"nearest", &post_dsp::expand_h_x8, &post_dsp::expand_v_even_x8, &post_dsp::expand_v_odd_x8,
     &post_dsp::sub_row_x64, &post_dsp::add_clamp_row_x64, 32, 8 * 255},
};

}  // namespace

// Runs the three rows that look at a pixel's 3 x 3 neighbourhood on the same input. Values up to 1
// keep the gradient small, while values up to 255 can drive it past its clamp.
TEST(PostKernels, ThreeByThreeRowsNeonEqualsC) {
    forms f;
    kcheck::rng rng(11);
    for (int w : row_widths())
        for (int range : {1, 40, 255}) {
            auto up = rng.bytes(size_t(w), 0, range), cur = rng.bytes(size_t(w), 0, range),
                 dn = rng.bytes(size_t(w), 0, range);
            std::vector<uint8_t> a(static_cast<size_t>(w)), b(static_cast<size_t>(w));
            const std::string c = kcheck::case_text("w", w, "range", range);
            // The C result is the expected one throughout; a and b are overwritten by each kernel
            // in turn, so every comparison must come before the next call.
            f.c.gradient_row(up.data(), cur.data(), dn.data(), a.data(), w);
            f.neon.gradient_row(up.data(), cur.data(), dn.data(), b.data(), w);
            ASSERT_TRUE(kcheck::same_elements("gradient " + c, a, b));
            f.c.blur_row(up.data(), cur.data(), dn.data(), a.data(), w);
            f.neon.blur_row(up.data(), cur.data(), dn.data(), b.data(), w);
            ASSERT_TRUE(kcheck::same_elements("blur " + c, a, b));
            f.c.dilate_row(up.data(), cur.data(), dn.data(), a.data(), w);
            f.neon.dilate_row(up.data(), cur.data(), dn.data(), b.data(), w);
            ASSERT_TRUE(kcheck::same_elements("dilate " + c, a, b));
        }
}

TEST(PostKernels, DownscaleRowNeonEqualsC) {
    forms f;
    for (const downscale_entry &e : k_downscale_entries) {
        // Seeding again for each entry keeps its data the same when entries are added or
        // reordered.
        kcheck::rng rng(e.seed);
        for (int w : row_widths())
            for (int range : {1, 40, 255}) {
                std::vector<std::vector<uint8_t>> r;
                for (int i = 0; i < 4; ++i) r.push_back(rng.bytes(static_cast<size_t>(w), 0, range));
                // An odd width rounds up: w = 5 fills 3 outputs, the last from a pair with only
                // one column inside the row.
                const size_t ow = size_t(w + 1) / 2;
                std::vector<uint8_t> a(ow), b(ow);
                (f.c.*e.row)(r[0].data(), r[1].data(), r[2].data(), r[3].data(), a.data(), w);
                (f.neon.*e.row)(r[0].data(), r[1].data(), r[2].data(), r[3].data(), b.data(), w);
                ASSERT_TRUE(kcheck::same_elements(e.rule + kcheck::case_text(" w", w, "range", range), a, b));
            }
    }
}

TEST(PostKernels, GhostRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(13);
    for (float ratio : {0.3f, 1.0f, 1.2f, 8.0f}) {
        // The gains must outlive the width loop below, which uses them through a bare pointer.
        const std::vector<float> gains = posttest::ghost_table(ratio);
        const float *table = gains.data();
        for (int w : row_widths()) {
            auto up = rng.bytes(static_cast<size_t>(w)), cur = rng.bytes(static_cast<size_t>(w)), dn = rng.bytes(static_cast<size_t>(w));
            auto mask = rng.bytes(static_cast<size_t>(w));
            // The largest multiple of 8 that fits in w - 2 columns: w = 18 gives 16, w = 17 gives
            // 8 and w = 9 gives 0. Both forms are handed the same value, so neither has to work it
            // out for itself.
            const int float_end = 8 * ((w - 2) / 8);
            std::vector<uint8_t> a(static_cast<size_t>(w)), b(static_cast<size_t>(w));
            f.c.ghost_row(up.data(), cur.data(), dn.data(), mask.data(), table, a.data(), w, float_end);
            f.neon.ghost_row(up.data(), cur.data(), dn.data(), mask.data(), table, b.data(), w, float_end);
            ASSERT_TRUE(kcheck::same_elements("ghost " + kcheck::case_text("w", w, "ratio", ratio), a, b));
        }
    }
}

TEST(PostKernels, SharpenRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(14);
    // The amounts 127, 128 and 129 straddle the end of the signed 8-bit range, 1000 does not fit a
    // byte and -3 is negative, so a form that narrowed the amount would give itself away.
    for (int amount : {0, 1, 32, 77, 127, 128, 129, 1000, -3})
        for (int w : kcheck::edge_widths()) {
            // Any blur input, not only the blur of the row itself.
            auto s = rng.bytes(static_cast<size_t>(w)), g = rng.bytes(static_cast<size_t>(w));
            // The NEON call uses b as both blur input and output, so it starts as a copy of g. A
            // vector form that read a blur value after writing over it would differ from the C
            // result, which goes to a separate buffer.
            std::vector<uint8_t> a(static_cast<size_t>(w)), b(g);
            f.c.sharpen_row(s.data(), g.data(), a.data(), w, amount);
            f.neon.sharpen_row(s.data(), b.data(), b.data(), w, amount);  // in place over the blur
            ASSERT_TRUE(kcheck::same_elements("sharpen " + kcheck::case_text("w", w, "a", amount), a, b));
        }
}

TEST(PostKernels, PyramidRowsNeonEqualsC) {
    forms f;
    kcheck::rng rng(15);
    for (int w : kcheck::edge_widths()) {
        // The list of edge widths is shared by many kernels; the pyramid rows are tested from one
        // column up.
        if (w < 1) continue;
        const std::string c = kcheck::case_text("w", w);
        // A bordered source row of w values (2 border columns each side), values 0..255.
        std::vector<int16_t> src(size_t(w) + 4);
        rng.fill_i16(src.data(), src.size(), 0, 255);
        const int wout = (w + 1) >> 1;
        std::vector<int16_t> a(static_cast<size_t>(wout)), b(static_cast<size_t>(wout));
        f.c.reduce_h(src.data() + 2, a.data(), wout);
        f.neon.reduce_h(src.data() + 2, b.data(), wout);
        ASSERT_TRUE(kcheck::same_elements("reduce_h " + c, a, b));

        // The vertical reduction takes five separate rows and keeps the width, so unlike the
        // horizontal one it needs no border columns.
        std::vector<std::vector<int16_t>> r(5, std::vector<int16_t>(static_cast<size_t>(w)));
        for (auto &row : r) rng.fill_i16(row.data(), row.size(), 0, 255);
        std::vector<int16_t> va(static_cast<size_t>(w)), vb(static_cast<size_t>(w));
        f.c.reduce_v(r[0].data(), r[1].data(), r[2].data(), r[3].data(), r[4].data(), va.data(), w);
        f.neon.reduce_v(r[0].data(), r[1].data(), r[2].data(), r[3].data(), r[4].data(), vb.data(), w);
        ASSERT_TRUE(kcheck::same_elements("reduce_v " + c, va, vb));
    }
}

// Covers one level of the pyramid's way back up under both rounding rules: widening a row, filling
// even and odd rows, taking the difference and adding it back.
TEST(PostKernels, ExpandRowsNeonEqualsC) {
    forms f;
    for (const expand_entries &e : k_expand_entries) {
        kcheck::rng rng(e.seed);
        for (int w : kcheck::edge_widths()) {
            if (w < 1) continue;
            const std::string c = e.rule + kcheck::case_text(" w", w);
            // Expansion of a coarse row of (w + 1) / 2 values with borders to w values.
            std::vector<int16_t> coarse(size_t((w + 1) >> 1) + 4);
            rng.fill_i16(coarse.data(), coarse.size(), 0, 255);
            std::vector<int16_t> ea(static_cast<size_t>(w)), eb(static_cast<size_t>(w));
            (f.c.*e.expand_h)(coarse.data() + 2, ea.data(), w);
            (f.neon.*e.expand_h)(coarse.data() + 2, eb.data(), w);
            ASSERT_TRUE(kcheck::same_elements("expand_h " + c, ea, eb));

            // Even output rows blend three coarse rows, odd ones only two, so the odd call below
            // reuses the first two of these.
            std::vector<std::vector<int16_t>> r(3, std::vector<int16_t>(static_cast<size_t>(w)));
            for (auto &row : r) rng.fill_i16(row.data(), row.size(), 0, e.vertical_max);
            std::vector<int16_t> va(static_cast<size_t>(w)), vb(static_cast<size_t>(w));
            (f.c.*e.expand_v_even)(r[0].data(), r[1].data(), r[2].data(), va.data(), w);
            (f.neon.*e.expand_v_even)(r[0].data(), r[1].data(), r[2].data(), vb.data(), w);
            ASSERT_TRUE(kcheck::same_elements("expand_v_even " + c, va, vb));
            (f.c.*e.expand_v_odd)(r[0].data(), r[1].data(), va.data(), w);
            (f.neon.*e.expand_v_odd)(r[0].data(), r[1].data(), vb.data(), w);
            ASSERT_TRUE(kcheck::same_elements("expand_v_odd " + c, va, vb));

            // Laplacian and rebuild over the full 16-bit range (wrap and clamp).
            std::vector<int16_t> g(static_cast<size_t>(w)), lap(static_cast<size_t>(w));
            // Level values alone would not reach the edges: 32767 - (-32768) = 65535, for example,
            // does not fit in 16 bits, and both forms must treat it alike.
            rng.fill_i16(g.data(), g.size(), -32768, 32767);
            rng.fill_i16(lap.data(), lap.size(), -32768, 32767);
            // Both rows work in place on their second argument, so each form gets its own copy.
            // With a shared buffer the second call would start from the first one's result.
            std::vector<int16_t> la(lap), lb(lap);
            (f.c.*e.sub)(g.data(), la.data(), w);
            (f.neon.*e.sub)(g.data(), lb.data(), w);
            ASSERT_TRUE(kcheck::same_elements("sub " + c, la, lb));
            std::vector<int16_t> ga(g), gb(g);
            (f.c.*e.add_clamp)(lap.data(), ga.data(), w);
            (f.neon.*e.add_clamp)(lap.data(), gb.data(), w);
            ASSERT_TRUE(kcheck::same_elements("add_clamp " + c, ga, gb));
        }
    }
}

namespace {

// Gain tables with the values the add-back steps build, plus ones that push
// the weight past 1, to 0 or to NaN (an infinite ratio times a zero product).
std::vector<std::vector<float>> addback_tables(kcheck::rng &rng, int n) {
    std::vector<std::vector<float>> t;
    for (float ratio : {0.5f, 1.0f, 3.0f}) {
        std::vector<float> v(static_cast<size_t>(n));
        // The gain grows in steps of 5.1 and starts again every 51 entries: with ratio 1, k = 0
        // gives 0.5, k = 50 gives 255.5 and k = 51 gives 0.5 again.
        for (int k = 0; k < n; ++k) v[size_t(k)] = ratio * float(0.5 + 5.1 * (k % 51));
        t.push_back(v);
    }
    std::vector<float> wild(static_cast<size_t>(n));
    rng.fill_f32(wild.data(), wild.size(), -2.0f, 2.0f);
    // Set after the random fill, which would otherwise overwrite them. This also means n must be
    // at least 3.
    wild[0] = std::numeric_limits<float>::infinity();
    wild[1] = -std::numeric_limits<float>::infinity();
    wild[2] = std::numeric_limits<float>::quiet_NaN();
    t.push_back(wild);
    return t;
}

}  // namespace

TEST(PostKernels, AddBackRowsNeonEqualsC) {
    forms f;
    kcheck::rng rng(16);
    // With 256 entries any byte is a valid index, so the random gradient and count bytes need no
    // limit on the table's account.
    const auto tables = addback_tables(rng, 256);
    for (int w : kcheck::edge_widths()) {
        if (w < 1) continue;
        for (size_t t = 0; t < tables.size(); ++t) {
            // Count maps 0..2 and quarter values around the brightness floor, so
            // groups where every, some or no pixel passes all occur.
            for (int count_hi : {1, 2, 3}) {
                const std::string c = kcheck::case_text("w", w, "table", int(t), "count_hi", count_hi);
                auto luma = rng.bytes(size_t(w)), ref = rng.bytes(size_t(w)), lens = rng.bytes(size_t(w));
                auto grad = rng.bytes(size_t(w));
                auto mx = rng.bytes(size_t(w), 0, count_hi), mn = rng.bytes(size_t(w), 0, count_hi);
                // W = 2 mod 4 leaves columns past the quarter plane.
                const int qw = (w / 4) > 0 ? w / 4 : 1;
                auto quarter = rng.bytes(size_t(qw), 140, 255);
                // The add-back changes the luma in place, so each form starts from its own copy of
                // the same row.
                std::vector<uint8_t> a(luma), b(luma);
                f.c.enhance_row(a.data(), ref.data(), lens.data(), grad.data(), mx.data(), mn.data(), quarter.data(), qw,
                                tables[t].data(), w);
                f.neon.enhance_row(b.data(), ref.data(), lens.data(), grad.data(), mx.data(), mn.data(),
                                   quarter.data(), qw, tables[t].data(), w);
                ASSERT_TRUE(kcheck::same_elements("enhance " + c, a, b));
            }
            if (w % 2) continue;  // the green add-back runs on even widths
            const std::string c = kcheck::case_text("w", w, "table", int(t));
            auto luma = rng.bytes(size_t(w)), ref = rng.bytes(size_t(w)), grad = rng.bytes(size_t(w));
            // Hue and saturation hold one value for two luma columns, with one entry to spare at
            // the end.
            std::vector<int16_t> hue(size_t(w / 2) + 1);
            rng.fill_i16(hue.data(), hue.size(), -20, 400);  // out-of-range hues clamp
            std::vector<float> sat(size_t(w / 2) + 1);
            rng.fill_f32(sat.data(), sat.size(), 0.0f, 0.4f);
            // Every ordered comparison with NaN is false, so a vector compare, minimum or maximum
            // with its operands the other way round can show up here. It is set after the fill so
            // that it stays in place.
            if (!sat.empty()) sat[0] = std::numeric_limits<float>::quiet_NaN();
            std::vector<float> hw(HUE_WEIGHT_ENTRIES);
            rng.fill_f32(hw.data(), hw.size(), 0.0f, 1.5f);
            std::vector<uint8_t> a(luma), b(luma);
            f.c.green_row(a.data(), ref.data(), grad.data(), hue.data(), sat.data(), tables[t].data(), hw.data(), w);
            f.neon.green_row(b.data(), ref.data(), grad.data(), hue.data(), sat.data(), tables[t].data(), hw.data(), w);
            ASSERT_TRUE(kcheck::same_elements("green " + c, a, b));
        }
    }
}

TEST(PostKernels, HueMapRowsNeonEqualsC) {
    forms f;
    kcheck::rng rng(17);
    uint16_t D[256];
    float I[256];
    // The division tables are built once by the same function for both forms; only the row code
    // differs between them.
    hmap_tables(D, I);
    for (int w : kcheck::edge_widths()) {
        const std::string c = kcheck::case_text("w", w);
        // Luma and chroma over the whole range reach every clamp of the conversion.
        auto luma = rng.bytes(size_t(w)), pairs = rng.bytes(size_t(w) + 2);
        const size_t n = static_cast<size_t>(w);
        std::vector<uint8_t> ra(n), ga(n), ba(n), rb(n), gb(n), bb(n);
        f.c.rgb_row(luma.data(), pairs.data(), ra.data(), ga.data(), ba.data(), w);
        f.neon.rgb_row(luma.data(), pairs.data(), rb.data(), gb.data(), bb.data(), w);
        // The channels are compared one by one so that a failure names the plane that differs.
        ASSERT_TRUE(kcheck::same_elements("rgb R " + c, ra, rb));
        ASSERT_TRUE(kcheck::same_elements("rgb G " + c, ga, gb));
        ASSERT_TRUE(kcheck::same_elements("rgb B " + c, ba, bb));
        // Random triples, then ties and greys (every branch and tie rule).
        for (int few : {255, 3}) {
            // The triples are drawn directly instead of taken from rgb_row, so the hue test does
            // not depend on the conversion and reaches colours that YUV input might seldom give.
            // With values up to 3, two channels are often equal.
            auto R = rng.bytes(size_t(w), 0, few), G = rng.bytes(size_t(w), 0, few), B = rng.bytes(size_t(w), 0, few);
            std::vector<int16_t> ha(n), hb(n);
            std::vector<float> sa(n), sb(n);
            f.c.hue_row(R.data(), G.data(), B.data(), D, I, ha.data(), sa.data(), w);
            f.neon.hue_row(R.data(), G.data(), B.data(), D, I, hb.data(), sb.data(), w);
            ASSERT_TRUE(kcheck::same_elements("hue " + c, ha, hb));
            ASSERT_TRUE(kcheck::same_elements("saturation " + c, sa, sb));
        }
    }
}

TEST(PostKernels, GhostEnlargeRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(18);
    for (int cells : kcheck::edge_widths())
        for (int wy : {7, 5, 3, 1}) {
            // The row reads one cell past the last one it fills.
            auto d0 = rng.bytes(size_t(cells) + 1), d1 = rng.bytes(size_t(cells) + 1);
            // Each cell becomes four output bytes: 3 cells fill 12 bytes and read 4 values from
            // each of the two rows.
            std::vector<uint8_t> a(size_t(4 * cells)), b(size_t(4 * cells));
            f.c.ghost_enlarge_row(d0.data(), d1.data(), wy, a.data(), cells);
            f.neon.ghost_enlarge_row(d0.data(), d1.data(), wy, b.data(), cells);
            ASSERT_TRUE(kcheck::same_elements("ghost enlarge " + kcheck::case_text("cells", cells, "wy", wy), a, b));
        }
}

// Compares the smoothing row that looks up a weight by the difference between samples. The tables
// go from ordinary weights to ones no setting produces, since the two forms must agree on any
// table.
TEST(PostKernels, RangeRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(19);
    // Tables of a narrow and a wide range weight and of the sigma -> 0 limit.
    std::vector<std::vector<float>> tables;
    for (float sigma : {0.004f, 0.5f}) {
        std::vector<float> T(static_cast<size_t>(postpx::RANGE_TABLE_ENTRIES));
        // The weight is 1 at difference 0 and falls with its square. Sigma 0.004 makes the divisor
        // about 262, so a difference of 16 already weighs 0.38; sigma 0.5 reaches about that
        // weight only near 181. The square is taken in 64 bits so that no index can overflow it.
        for (size_t i = 0; i < T.size(); ++i) T[i] = expf(-float(int64_t(i) * int64_t(i)) / (sigma * 65535.0f));
        tables.push_back(T);
    }
    std::vector<float> limit(size_t(postpx::RANGE_TABLE_ENTRIES), 0.0f);
    // With only entry 0 set, a neighbour counts only if it equals the centre.
    limit[0] = 1.0f;
    tables.push_back(limit);
    // Weights no sigma gives: negative, infinite and NaN sums take the
    // conversion's edges (NaN to 0, saturation, the cap and the floor).
    std::vector<float> wild(static_cast<size_t>(postpx::RANGE_TABLE_ENTRIES));
    rng.fill_f32(wild.data(), wild.size(), -2.0f, 2.0f);
    // The special values sit at differences 1 to 3 and are set after the fill, so they are not
    // overwritten.
    wild[1] = std::numeric_limits<float>::infinity();
    wild[2] = -std::numeric_limits<float>::infinity();
    wild[3] = std::numeric_limits<float>::quiet_NaN();
    tables.push_back(wild);
    for (int w : kcheck::edge_widths())
        for (size_t t = 0; t < tables.size(); ++t)
            for (int hi : {255, 32767}) {  // level values, and any 16-bit value (differences past the table)
                // Level values start at 0, the 16-bit case at the lowest int16_t. There two
                // samples can be up to 65535 apart, so the difference itself needs more than 16
                // signed bits.
                const int lo = hi == 255 ? 0 : -32768;
                // One extra value on each side lets the first and last columns read a neighbour;
                // the calls pass a pointer one past the start.
                std::vector<std::vector<int16_t>> r(3, std::vector<int16_t>(size_t(w) + 2));
                for (auto &row : r) rng.fill_i16(row.data(), row.size(), lo, hi);
                const size_t n = static_cast<size_t>(w);
                std::vector<int16_t> a(n), b(n);
                f.c.range_row(r[0].data() + 1, r[1].data() + 1, r[2].data() + 1, tables[t].data(), a.data(), w);
                f.neon.range_row(r[0].data() + 1, r[1].data() + 1, r[2].data() + 1, tables[t].data(), b.data(), w);
                ASSERT_TRUE(kcheck::same_elements("range " + kcheck::case_text("w", w, "table", int(t), "hi", hi), a, b));
            }
}

TEST(PostKernels, LensRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(20);
    for (int w : kcheck::edge_widths()) {
        if (w < 2 || w % 2) continue;  // lens rows are picture rows: even widths
        // Column weights in (0, 1], the last one 1, as the lens tables hold them.
        std::vector<float> A(static_cast<size_t>(w / 2 + 1));
        rng.fill_f32(A.data(), A.size(), 0.0f, 1.0f);
        A.back() = 1.0f;
        // 254.99 lies just below the top byte value, 318.75 above it, and 1e10 beyond any 32-bit
        // integer. Converting such a float to int is undefined in C++ while NEON saturates, so the
        // limit on large values matters here.
        for (float b : {0.0f, 94.0f, 254.99f, 318.75f, 1e10f}) {
            // The buffers start with different values, so a pixel that neither form writes still
            // fails the comparison.
            std::vector<uint8_t> a(static_cast<size_t>(w), 7), c(static_cast<size_t>(w), 9);
            f.c.lens_row(A.data(), b, a.data(), w);
            f.neon.lens_row(A.data(), b, c.data(), w);
            ASSERT_TRUE(kcheck::same_elements("lens " + kcheck::case_text("w", w, "b", b), a, c));
        }
    }
}

TEST(PostKernels, BorderRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(21);
    // The brightness table the border filter builds, and range tables of a
    // narrow, a wide and the sigma -> 0 limit.
    std::vector<float> Tb(postpx::BORDER_BRIGHT_LAST + 1);
    for (int k = 0; k <= postpx::BORDER_BRIGHT_LAST; ++k)
        Tb[size_t(k)] = expf(-float((76 - k) * (76 - k)) / 6502.5f);
    std::vector<std::vector<float>> tables;
    for (float sigma : {0.005f, 0.3f}) {
        std::vector<float> Tr(256);
        // Entry i is the weight of a byte difference i, so 256 entries cover them all. Sigma 0.005
        // gives a divisor of about 325 and a weight of 0.37 at difference 18; sigma 0.3 gets there
        // only near 140.
        for (int i = 0; i < 256; ++i) Tr[size_t(i)] = expf(-float(i * i) / ((sigma * 255.0f) * 255.0f));
        tables.push_back(Tr);
    }
    std::vector<float> limit(256, 0.0f);
    // As the range weight narrows to nothing, only neighbours equal to the centre keep any weight.
    limit[0] = 1.0f;
    tables.push_back(limit);
    for (int n : kcheck::edge_widths())
        for (size_t t = 0; t < tables.size(); ++t)
            for (int hi : {255, 90}) {  // the whole range, and dark pixels where the brightness scale acts
                std::vector<std::vector<uint8_t>> r;
                // Three rows with one extra pixel at each end, so the row can read the left and
                // right neighbours of its first and last columns without leaving the buffer.
                for (int i = 0; i < 3; ++i) r.push_back(rng.bytes(size_t(n) + 2, 0, hi));
                const size_t m = static_cast<size_t>(n);
                std::vector<uint8_t> a(m), b(m);
                f.c.border_row(r[0].data() + 1, r[1].data() + 1, r[2].data() + 1, tables[t].data(), Tb.data(), a.data(), n);
                f.neon.border_row(r[0].data() + 1, r[1].data() + 1, r[2].data() + 1, tables[t].data(), Tb.data(), b.data(),
                                  n);
                ASSERT_TRUE(kcheck::same_elements("border " + kcheck::case_text("n", n, "table", int(t), "hi", hi), a, b));
            }
}
