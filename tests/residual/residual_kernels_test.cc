// The residual denoise's row kernels: the active SIMD set against the C forms,
// bit for bit, on random rows of every tail length and on flat and extreme data.
#include <gtest/gtest.h>

#include <vector>

#include "post/residual_kernels.h"
#include "tests/common/kernel_check.h"

namespace {

// Both helpers dereference the lookup result directly, so they need a kernel table to exist for
// the set they ask for.
const residual_dsp &c_forms() { return *residual_dsp_for(KERNEL_SET_C); }
const residual_dsp &simd_forms() { return *residual_dsp_for(kcheck::simd_set()); }

// Serves the coefficient and output tests only. The square and fallback rows have no mirrored
// columns and take the unfiltered list.
std::vector<int> widths() {
    std::vector<int> out;
    for (int w : kcheck::edge_widths())
        if (w >= 4) out.push_back(w);  // the mirrored columns need 4
    return out;
}

struct data_case {
    const char *name;
    int lo, hi;     // pixel range
    // An eps_hi of 0 makes every eps 0, and it also lets OutputRowsMatch draw a up to 1.0 instead
    // of 0.999.
    int eps_hi;     // eps range 0 .. eps_hi
    float shot;     // share of the noise that grows with brightness
};
const data_case k_cases[] = {
    {"random", 0, 255, 2560000, 0.5f},
    {"flat-ish", 120, 123, 4000, 0.0f},
    {"extremes", 0, 255, 0, 1.0f},
    {"dark", 0, 12, 900, 1.0f},
    {"eps of a huge sigma", 0, 255, 2147483647, 0.5f},  // saturated tables: e must be capped alike
};

// Each form gets its own output and sum buffers, so neither can read what the other left. Only a
// and b are compared; the contents of the sum rows are not part of this check.
TEST(ResidualKernels, CoefficientRowsMatch) {
    for (const data_case &c : k_cases)
        for (int W : widths()) {
            const size_t n = static_cast<size_t>(W);
            // The seed depends on the width and lo alone, so a failing case repeats with the same
            // data. Cases that share lo and hi, such as "random" and "extremes", get the same
            // pixel rows at a given width and differ only in eps and the noise split.
            kcheck::rng r(uint32_t(W * 7 + c.lo));
            std::vector<std::vector<uint8_t>> rows;
            const uint8_t *ptr[RESIDUAL_SIDE];
            for (int k = 0; k < RESIDUAL_SIDE; ++k) rows.push_back(r.bytes(n, c.lo, c.hi));
            for (int k = 0; k < RESIDUAL_SIDE; ++k) ptr[k] = rows[size_t(k)].data();
            std::vector<int32_t> eps(n);
            for (auto &e : eps) e = r.uniform(0, c.eps_hi);
            // Splits the noise into a constant part and one that scales with a sum: a shot of 0.5
            // gives flat 0.5 and per_sum 0.00015625, a shot of 0 gives 1 and 0, and a shot of 1
            // leaves no constant part.
            const float flat = 1.0f - c.shot, per_sum = c.shot / 3200.0f;
            std::vector<float> a0(n), b0(n), a1(n), b1(n);
            std::vector<int32_t> s1(n + 4), s2(n + 4), t1(n + 4), t2(n + 4);
            c_forms().coeff_row(ptr, eps.data(), flat, per_sum, W, a0.data(), b0.data(), s1.data(), s2.data());
            simd_forms().coeff_row(ptr, eps.data(), flat, per_sum, W, a1.data(), b1.data(), t1.data(), t2.data());
            const std::string what = std::string(c.name) + " " + kcheck::case_text("W", W);
            EXPECT_TRUE(kcheck::same_elements(what + " a", a0, a1));
            EXPECT_TRUE(kcheck::same_elements(what + " b", b0, b1));
        }
}

// The coefficients are made up here rather than taken from coeff_row, so a mismatch points at
// output_row and not at its input.
TEST(ResidualKernels, OutputRowsMatch) {
    for (const data_case &c : k_cases)
        for (int W : widths()) {
            const size_t n = static_cast<size_t>(W);
            kcheck::rng r(uint32_t(W * 11 + c.hi));
            std::vector<std::vector<float>> a(RESIDUAL_SIDE, std::vector<float>(n));
            std::vector<std::vector<float>> b(RESIDUAL_SIDE, std::vector<float>(n));
            const float *pa[RESIDUAL_SIDE], *pb[RESIDUAL_SIDE];
            for (int k = 0; k < RESIDUAL_SIDE; ++k) {
                // a in [0, 1) and b = (1 - a) times a window mean, as the coefficient rows make them.
                r.fill_f32(a[size_t(k)].data(), n, 0.0f, c.eps_hi == 0 ? 1.0f : 0.999f);
                // An a of 0.25 with a mean of 200 gives b = 0.75 * 200 = 150. Drawing b
                // independently of a could pair values that no window produces.
                for (int x = 0; x < W; ++x)
                    b[size_t(k)][size_t(x)] = (1.0f - a[size_t(k)][size_t(x)]) * float(r.uniform(c.lo, c.hi));
                pa[k] = a[size_t(k)].data();
                pb[k] = b[size_t(k)].data();
            }
            const std::vector<uint8_t> cur = r.bytes(n, c.lo, c.hi);
            std::vector<uint8_t> o0(n), o1(n);
            std::vector<float> v0(n + 4), w0(n + 4), v1(n + 4), w1(n + 4);
            c_forms().output_row(pa, pb, cur.data(), W, o0.data(), v0.data(), w0.data());
            simd_forms().output_row(pa, pb, cur.data(), W, o1.data(), v1.data(), w1.data());
            EXPECT_TRUE(kcheck::same_elements(std::string(c.name) + " " + kcheck::case_text("W", W), o0, o1));
        }
}

// Uses every edge width, including those below 4 that the other two tests drop.
TEST(ResidualKernels, SquareRowsMatch) {
    for (const data_case &c : k_cases)
        for (int W : kcheck::edge_widths()) {
            const size_t n = static_cast<size_t>(W);
            kcheck::rng r(uint32_t(W * 13 + c.lo));
            // g ignores the case's range on purpose of contrast: in "dark" f stays at 12 or below
            // while g covers all byte values, so the inputs lie far apart as well as close
            // together.
            const std::vector<uint8_t> f = r.bytes(n, c.lo, c.hi), g = r.bytes(n, 0, 255);
            std::vector<uint16_t> q0(n), q1(n);
            c_forms().square_row(f.data(), g.data(), W, q0.data());
            simd_forms().square_row(f.data(), g.data(), W, q1.data());
            EXPECT_TRUE(kcheck::same_elements(std::string(c.name) + " " + kcheck::case_text("W", W), q0, q1));
        }
}

}  // namespace

namespace {

// Thresholds of the fallback per brightness bin, as the tables hold them:
// 0 <= keep_all < keep_none <= 2e9.
struct threshold_case {
    const char *name;
    int all_lo, all_hi;  // keep_all range
    // Must start at 1 or more, since a gap of 0 would break keep_all < keep_none.
    int gap_lo, gap_hi;  // keep_none - keep_all range
    // Also bounds the roots of the squares in sq, so 40 means squares up to 1600.
    int diff_hi;         // |fused - ref| up to this
};
// In "everything kept" both numbers are fixed, giving keep_none = 1000000000 + 1000000000 = 2e9,
// the upper limit of the rule above and still within a 32-bit int. Three squares of 255 add up to
// only 195075, far below keep_all there.
const threshold_case k_thresholds[] = {
    {"sums about the thresholds", 0, 20000, 1, 40000, 40},
    {"a narrow ramp", 100, 3000, 1, 3, 20},
    {"nothing kept", 0, 0, 1, 1, 255},
    {"everything kept", 1000000000, 1000000000, 1000000000, 1000000000, 255},
    {"wide differences", 0, 600000, 1, 600000, 255},
};

TEST(ResidualKernels, FallbackRowsMatch) {
    for (const threshold_case &c : k_thresholds)
        for (int W : kcheck::edge_widths()) {
            if (W == 0) continue;
            const size_t n = static_cast<size_t>(W);
            kcheck::rng r(uint32_t(W * 17 + c.all_hi % 1000));
            residual_tables t{};
            for (int b = 0; b < RESIDUAL_BRIGHTNESS_BINS; ++b) {
                t.keep_all[b] = r.uniform(c.all_lo, c.all_hi);
                // Built on top of keep_all rather than drawn by itself, so the order of the two
                // thresholds holds in every bin.
                t.keep_none[b] = t.keep_all[b] + r.uniform(c.gap_lo, c.gap_hi);
            }
            const std::vector<uint8_t> fused = r.bytes(n, 0, 255);
            std::vector<uint8_t> ref(n);
            std::vector<std::vector<uint16_t>> sq(3, std::vector<uint16_t>(n));
            for (size_t x = 0; x < n; ++x) {
                // The range is cut to 0..255 before drawing, so the cast to a byte cannot wrap:
                // fused 10 with diff_hi 40 gives 0..50, not -30..50.
                const int lo = fused[x] - c.diff_hi > 0 ? fused[x] - c.diff_hi : 0;
                const int hi = fused[x] + c.diff_hi < 255 ? fused[x] + c.diff_hi : 255;
                ref[x] = uint8_t(r.uniform(lo, hi));
                for (auto &row : sq) {
                    const int d = r.uniform(0, c.diff_hi);
                    // The largest square, 255 * 255 = 65025, still fits 16 bits.
                    row[x] = uint16_t(d * d);
                }
            }
            // The four buffers start with different values, so an element that both forms fail to
            // write shows up as a mismatch instead of passing as equal.
            std::vector<uint8_t> o0(n, 1), o1(n, 2), s0(n, 3), s1(n, 4);
            c_forms().fallback_row(fused.data(), ref.data(), sq[0].data(), sq[1].data(), sq[2].data(), t, W,
                                   o0.data(), s0.data());
            simd_forms().fallback_row(fused.data(), ref.data(), sq[0].data(), sq[1].data(), sq[2].data(), t, W,
                                      o1.data(), s1.data());
            const std::string what = std::string(c.name) + " " + kcheck::case_text("W", W);
            EXPECT_TRUE(kcheck::same_elements(what + " out", o0, o1));
            EXPECT_TRUE(kcheck::same_elements(what + " share", s0, s1));
        }
}

}  // namespace
