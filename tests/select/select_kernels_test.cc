/*
 * Compares the row-difference kernel of the SIMD set under test with the plain C one, which serves
 * as the reference. Both must return the same sum, on random rows of many widths and on one long
 * row of extreme steps.
 */
#include "select/select_dsp.h"
#include "tests/common/kernel_check.h"

TEST(SelectKernels, BlockRowDiffNeonEqualsC) {
    select_dsp c, neon;
    select_dsp_init_c(&c);
    neon = *select_dsp_for(kcheck::simd_set());
    kcheck::rng rng(7);
    for (int n : kcheck::edge_widths()) {
        for (int range : {1, 16, 255}) {
            auto row = rng.bytes(size_t(n) + 1, 0, range);
            auto above = rng.bytes(size_t(n) + 1, 0, range);
            uint32_t want = c.block_row_diff(row.data(), above.data(), n);
            uint32_t got = neon.block_row_diff(row.data(), above.data(), n);
            ASSERT_EQ(want, got) << kcheck::case_text("n", n, "range", range);
        }
    }
}

TEST(SelectKernels, BlockRowDiffLargestSums) {
    // Alternating 0/255 with a flat row above: every term is 255 + 255.
    std::vector<uint8_t> row(9000), above(9000, 0);
    for (size_t i = 0; i < row.size(); ++i) row[i] = (i & 1) ? 255 : 0;
    select_dsp c, neon;
    select_dsp_init_c(&c);
    neon = *select_dsp_for(kcheck::simd_set());
    uint32_t want = c.block_row_diff(row.data(), above.data(), 9000);
    EXPECT_EQ(want, neon.block_row_diff(row.data(), above.data(), 9000));
    // The 4500 odd pixels differ by 255 from the row above, and the 8999 neighbouring pairs by 255
    // each: 3442245, far beyond 16 bits.
    EXPECT_EQ(want, 4500u * 255u + 8999u * 255u);
}
