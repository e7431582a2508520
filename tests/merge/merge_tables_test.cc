// Weighting tables of the fusion.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "merge/merge_ctx.h"
#include "merge/merge_tables.h"

namespace {

// Checks the lookup tables that turn differences into fusion weights from 0 to 255. tuned makes a
// parameter set with zeroed tables, merge_build_tables fills them from the sigmas and the merge
// mode, and the tests compare entries with the exponential formula. They also cover the choice of
// sigma by mode, sigmas of zero or less, and tables that held other data before the build.
merge_params tuned(float s1, float s1uv, float s2, float outlier, float lum, int mode) {
    merge_params p{};
    p.weight_sigma1 = s1;
    p.weight_sigma1_uv = s1uv;
    p.weight_sigma2 = s2;
    p.reduce_outliers_sigma = outlier;
    p.lum_sigma = lum;
    p.merge_mode = mode;
    return p;
}

}  // namespace

TEST(MergeTables, ValuesAtSampleEntries) {
    std::unique_ptr<merge_params> p(new merge_params(tuned(0.1f, 0.05f, 0.5f, 0.2f, 1.0f, 0)));
    merge_build_tables(p.get());
    struct probe {
        const char *table;
        const uint8_t *data;
        int i;
        int expected;
    } probes[] = {
        // 255 * exp(-i^2 / 6502.500096894801), truncated.
        {"luma_falloff", p->luma_falloff, 0, 255},   {"luma_falloff", p->luma_falloff, 10, 251},
        {"luma_falloff", p->luma_falloff, 80, 95},   {"luma_falloff", p->luma_falloff, 200, 1},
        {"luma_falloff", p->luma_falloff, 255, 1},   {"luma_falloff", p->luma_falloff, 256, 0},
        {"luma_falloff", p->luma_falloff, 1023, 0},  {"chroma_falloff", p->chroma_falloff, 40, 155},
        {"chroma_falloff", p->chroma_falloff, 300, 0}, {"mean_diff_luma", p->mean_diff_luma, 80, 95},
        {"mean_diff_luma", p->mean_diff_luma, 1023, 1}, {"mean_diff_chroma", p->mean_diff_chroma, 40, 155},
        {"lum_table", p->lum_table, 255, 93},        {"outlier_table", p->outlier_table, 0, 255},
        // exp(-g^2 / (0.2 * 383 * 383)) for g = 100, 383.
        {"outlier_table", p->outlier_table, 25 * 100, 181}, {"outlier_table", p->outlier_table, 25 * 383 + 24, 1},
    };
    // The luma divisor is sigma * 255 * 255, about 6502.5 for 0.1. Entry 80 is 255 * exp(-0.984),
    // cut to 95. Entry 200 would be cut to 0 but is held at 1, while luma_falloff drops to 0 from
    // entry 256 on.
    for (const probe &c : probes) EXPECT_EQ(c.expected, c.data[c.i]) << c.table << "[" << c.i << "]";
    // The outlier table has 384 groups of 25 equal entries, 9600 in all, so the value for g can be
    // read at any of 25 * g to 25 * g + 24.
    for (int g = 0; g < 384; ++g)
        for (int j = 1; j < 25; ++j) ASSERT_EQ(p->outlier_table[25 * g], p->outlier_table[25 * g + j]) << g;
}

TEST(MergeTables, ModeSelectsLumaSigma) {
    struct mode_case {
        int mode;
        int expected_at_40;  // sigma 0.1 gives 199, sigma 0.5 gives 242
    } cases[] = {{0, 199}, {1, 199}, {2, 199}, {233, 199}, {234, 242}};
    // Only mode 234 takes weight_sigma2 for the luma falloff; its neighbour 233 shows that this is
    // an exact match and not a threshold.
    for (const mode_case &c : cases) {
        std::unique_ptr<merge_params> p(new merge_params(tuned(0.1f, 0.1f, 0.5f, 0.1f, 0.1f, c.mode)));
        merge_build_tables(p.get());
        EXPECT_EQ(c.expected_at_40, p->luma_falloff[40]) << "mode " << c.mode;
    }
}

TEST(MergeTables, NonPositiveSigmaTakesTheLimit) {
    // Dividing by such a sigma would give 0 / 0 at entry 0 or, for a negative one, a growing
    // exponential. The tables must instead hold the limit for a sigma shrinking to zero: full
    // weight at no difference and the lowest weight elsewhere.
    for (float s : {0.0f, -0.0f, -0.3f}) {
        std::unique_ptr<merge_params> p(new merge_params(tuned(s, s, s, s, s, 0)));
        merge_build_tables(p.get());
        const uint8_t *floored[] = {p->luma_falloff, p->chroma_falloff, p->lum_table};
        for (const uint8_t *t : floored) {
            EXPECT_EQ(255, t[0]) << s;
            // These tables keep a floor of 1 up to entry 255, so a large difference still leaves a
            // little weight.
            for (int i = 1; i < 256; ++i) ASSERT_EQ(1, t[i]) << s << " i=" << i;
        }
        for (int i = 256; i < 1024; ++i) ASSERT_EQ(0, p->luma_falloff[i]) << i;
        EXPECT_EQ(255, p->outlier_table[0]);
        // Entry 25 is the first of group g = 1. This table has no floor, so it falls straight to
        // 0.
        for (int i = 25; i < 9600; ++i) ASSERT_EQ(0, p->outlier_table[i]) << s << " i=" << i;
    }
}

TEST(MergeTables, RebuiltFromTuningOnly) {
    std::unique_ptr<merge_params> clean(new merge_params(tuned(0.07f, 0.03f, 0.2f, 0.4f, 0.6f, 1)));
    // The copy shares the tuning, and each table then gets its own fill byte, so an entry the
    // build leaves unwritten differs from the clean set.
    std::unique_ptr<merge_params> dirty(new merge_params(*clean));
    std::memset(dirty->luma_falloff, 0xA5, sizeof dirty->luma_falloff);
    std::memset(dirty->chroma_falloff, 0x5A, sizeof dirty->chroma_falloff);
    std::memset(dirty->outlier_table, 0x33, sizeof dirty->outlier_table);
    std::memset(dirty->mean_diff_luma, 0x77, sizeof dirty->mean_diff_luma);
    std::memset(dirty->mean_diff_chroma, 0x11, sizeof dirty->mean_diff_chroma);
    std::memset(dirty->lum_table, 0x99, sizeof dirty->lum_table);
    merge_build_tables(clean.get());
    merge_build_tables(dirty.get());
    // One compare of 13952 bytes spans all six tables, which relies on them lying back to back in
    // merge_params from luma_falloff on.
    EXPECT_EQ(0, std::memcmp(clean->luma_falloff, dirty->luma_falloff, 1024 * 2 + 9600 + 1024 * 2 + 256));
}
