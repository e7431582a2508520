#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/align_dsp.h"
#include "tests/common/kernel_check.h"

namespace {

struct forms {
    align_dsp c, neon;
    forms() {
        align_dsp_init_c(&c);
        neon = *align_dsp_for(kcheck::simd_set());
    }
};

// The search rule stated plainly: every candidate's whole SAD over the
// sampled pixels, in visit order, a strictly smaller one replacing the best.
void plain_search(const uint8_t *ref, int rs, const uint8_t *frame, int fs, int bw, int bh, int nx, int ny, int step,
                  int *best_dy, int *best_dx) {
    uint32_t best = UINT32_MAX;
    *best_dy = *best_dx = 0;
    for (int dy = 0; dy < ny; ++dy)
        for (int dx = 0; dx < nx; ++dx) {
            uint32_t s = 0;
            for (int y = 0; y < bh; y += step)
                for (int x = 0; x < bw; x += step)
                    s += uint32_t(std::abs(ref[y * rs + x] - frame[(dy + y) * fs + dx + x]));
            if (s < best) {
                best = s;
                *best_dy = dy;
                *best_dx = dx;
            }
        }
}

}  // namespace

TEST(AlignKernels, BoxRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(11);
    for (int n : kcheck::edge_widths()) {
        for (int range : {3, 255}) {
            auto r0 = rng.bytes(size_t(2 * n) + 1, 0, range), r1 = rng.bytes(size_t(2 * n) + 1, 0, range);
            std::vector<uint8_t> a(size_t(n) + 1, 7), b(size_t(n) + 1, 7);
            f.c.box_row(r0.data(), r1.data(), a.data(), n);
            f.neon.box_row(r0.data(), r1.data(), b.data(), n);
            ASSERT_TRUE(kcheck::same_elements(kcheck::case_text("n", n, "range", range), a, b));
        }
    }
}

// The sums of squared differences: every width up to 64 columns (the vector
// steps and the sample tail), a few heights, strides wider than the block,
// low-contrast and full-range data, and the largest sum (black against
// white), both forms against the per-sample sum.
TEST(AlignKernels, SsdBlockNeonEqualsC) {
    forms f;
    kcheck::rng rng(13);
    for (int cols : kcheck::edge_widths()) {
        if (cols > 64) continue;
        for (int rows : {0, 1, 5, 33, 64}) {
            for (int range : {3, 255}) {
                const int as_ = cols + 3, bs = cols + 17;
                auto a = rng.bytes(size_t(as_) * size_t(rows) + 1, 0, range);
                auto b = rng.bytes(size_t(bs) * size_t(rows) + 1, 0, range);
                uint64_t want = 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < cols; ++x) {
                        const int d = int(a[size_t(y) * as_ + x]) - int(b[size_t(y) * bs + x]);
                        want += uint64_t(d * d);
                    }
                const std::string what =
                    kcheck::case_text("cols", cols, "rows", rows) + " range " + std::to_string(range);
                ASSERT_EQ(f.c.ssd_block(a.data(), as_, b.data(), bs, rows, cols), want) << what;
                ASSERT_EQ(f.neon.ssd_block(a.data(), as_, b.data(), bs, rows, cols), want) << what;
            }
        }
    }
    std::vector<uint8_t> black(64 * 64, 0), white(64 * 64, 255);
    EXPECT_EQ(f.neon.ssd_block(black.data(), 64, white.data(), 64, 64, 64), 64ull * 64 * 255 * 255);
    EXPECT_EQ(f.neon.ssd_block(white.data(), 64, black.data(), 64, 64, 64), 64ull * 64 * 255 * 255);
}

// The nine sums around a vector (the sub-pixel refinement's costs): every
// width up to 64 (the 32-column steps and the sample tail), heights from 0
// to 64 (the first and last rows meet fewer reference rows), strides wider
// than the block, low-contrast and full-range data, and the largest sums
// (black against white); each of the nine against the per-sample sum.
TEST(AlignKernels, SsdNineNeonEqualsC) {
    forms f;
    kcheck::rng rng(17);
    auto check = [&](const std::string &what, const uint8_t *a, int as_, const uint8_t *b, int bs, int rows,
                     int cols) {
        uint64_t c[3][3], n[3][3];
        f.c.ssd_nine(a, as_, b, bs, rows, cols, c);
        f.neon.ssd_nine(a, as_, b, bs, rows, cols, n);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                uint64_t want = 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < cols; ++x) {
                        const int d = int(a[std::ptrdiff_t(y) * as_ + x]) - int(b[std::ptrdiff_t(y + dy) * bs + x + dx]);
                        want += uint64_t(d * d);
                    }
                const std::string at = what + " dy " + std::to_string(dy) + " dx " + std::to_string(dx);
                ASSERT_EQ(c[dy + 1][dx + 1], want) << at;
                ASSERT_EQ(n[dy + 1][dx + 1], want) << at;
            }
    };
    for (int cols : kcheck::edge_widths()) {
        if (cols > 64) continue;
        for (int rows : {0, 1, 2, 5, 33, 64}) {
            for (int range : {3, 255}) {
                const int as_ = cols + 5, bs = cols + 19;
                auto a = rng.bytes(size_t(as_) * size_t(rows) + 1, 0, range);
                // One row and column around the candidate block.
                auto b = rng.bytes(size_t(bs) * size_t(rows + 2) + 2, 0, range);
                check(kcheck::case_text("cols", cols, "rows", rows) + " range " + std::to_string(range), a.data(),
                      as_, b.data() + bs + 1, bs, rows, cols);
            }
        }
    }
    std::vector<uint8_t> black(66 * 66, 0), white(66 * 66, 255);
    check("black on white", black.data(), 66, white.data() + 67, 66, 64, 64);
    check("white on black", white.data(), 66, black.data() + 67, 66, 64, 64);
}

TEST(AlignKernels, FilterRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(12);
    for (int w : kcheck::edge_widths()) {
        if (w < 3) continue;
        const int out_w = (w + 1) / 2;
        for (int range : {1, 255}) {
            std::vector<std::vector<uint8_t>> rows;
            for (int r = 0; r < 4; ++r) rows.push_back(rng.bytes(size_t(w), 0, range));
            std::vector<uint8_t> a(size_t(out_w) + 1, 3), b(size_t(out_w) + 1, 3);
            f.c.filter_row(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), a.data(), w, out_w);
            f.neon.filter_row(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), b.data(), w, out_w);
            ASSERT_TRUE(kcheck::same_elements(kcheck::case_text("w", w, "range", range), a, b));
        }
    }
}

// Both forms against the plain rule: random blocks and windows, windows of
// equal SADs where only the visit order decides, and frames holding the
// block at one candidate (with a little noise), where most candidates stop
// early against the best.
TEST(AlignKernels, SearchesFollowThePlainRule) {
    forms f;
    kcheck::rng rng(13);
    struct shape {
        int bw, even;
    } shapes[] = {{8, 0}, {16, 0}, {32, 0}, {24, 0}, {40, 0}, {64, 0}, {16, 1}, {32, 1}, {64, 1}, {48, 1}};
    enum { RANDOM, PLANTED };
    for (const shape &s : shapes) {
        for (int ny = 1; ny <= 5; ++ny)
            for (int nx = 1; nx <= 5; ++nx)
                for (int kind : {RANDOM, PLANTED})
                    for (int range : {0, 2, 255}) {
                        const int fs = s.bw + nx + 3, rs = s.bw + 1;
                        auto ref = rng.bytes(size_t(rs) * s.bw, 0, range);
                        auto frm = rng.bytes(size_t(fs) * (s.bw + ny), 0, range);
                        if (kind == PLANTED) {
                            const int py = rng.uniform(0, ny - 1), px = rng.uniform(0, nx - 1);
                            for (int y = 0; y < s.bw; ++y)
                                for (int x = 0; x < s.bw; ++x) {
                                    const int v = ref[size_t(y) * rs + x] + rng.uniform(-1, 1);
                                    frm[size_t(py + y) * fs + px + x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
                                }
                        }
                        int want_y, want_x;
                        plain_search(ref.data(), rs, frm.data(), fs, s.bw, s.bw, nx, ny, s.even ? 2 : 1, &want_y,
                                     &want_x);
                        const std::string what = kcheck::case_text("bw", s.bw, "even", s.even, "nx", nx, "ny", ny,
                                                                   "kind", kind, "range", range);
                        for (const align_dsp *d : {&f.c, &f.neon}) {
                            int by = -1, bx = -1;
                            (s.even ? d->search_even : d->search_full)(ref.data(), rs, frm.data(), fs, s.bw, s.bw,
                                                                        nx, ny, &by, &bx);
                            ASSERT_EQ(by, want_y) << what << (d == &f.c ? " c" : " simd");
                            ASSERT_EQ(bx, want_x) << what << (d == &f.c ? " c" : " simd");
                        }
                        if (range == 0 && kind == RANDOM) {
                            ASSERT_EQ(want_y, 0) << what;  // all SADs equal: the first candidate stays
                            ASSERT_EQ(want_x, 0) << what;
                        }
                    }
    }
}

// The best is the candidate with the smallest SAD, counted over the sampled
// pixels only.
TEST(AlignKernels, SearchFindsPlantedBlock) {
    forms f;
    for (const align_dsp *d : {&f.c, &f.neon}) {
        for (int even : {0, 1}) {
            const int bw = 32, fs = 40;
            std::vector<uint8_t> frm(size_t(fs) * 40, 0), ref(size_t(bw) * bw);
            kcheck::rng rng(5);
            rng.fill_u8(ref.data(), ref.size(), 50, 200);
            for (int y = 0; y < bw; ++y)
                for (int x = 0; x < bw; ++x) frm[size_t(y + 3) * fs + x + 2] = ref[size_t(y) * bw + x];
            if (even) frm[size_t(3 + 1) * fs + 2 + 1] = 0;  // odd offset: not sampled, still a perfect match
            int by = -1, bx = -1;
            (even ? d->search_even : d->search_full)(ref.data(), bw, frm.data(), fs, bw, bw, 5, 5, &by, &bx);
            EXPECT_EQ(by, 3);
            EXPECT_EQ(bx, 2);
        }
    }
}
