/*
 * Runs each fusion kernel in its plain C form and in the form picked for the SIMD set, and
 * requires the same output from both, element for element. A test seeds its own generator, builds
 * one input, copies the accumulators before the first call because the kernels add into them in
 * place, then compares the two results. The inputs lean on edges: strides wider than the row, sums
 * near the 16-bit wrap, tables with zero tails, and zero divisors. Equality alone would let both
 * forms share one error, so worked examples with hand-computed numbers pin the rules themselves.
 * No state passes from one test to another.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fusion/fusion_dsp.h"
#include "fusion/fusion_math.h"
#include "tests/common/kernel_check.h"

namespace {

// Both kernel tables side by side. The c member is the yardstick, and neon is a copy of whatever
// table the lookup returns for kcheck::simd_set(), so the tests call through either one with the
// same syntax and can loop over the two.
struct forms {
    fusion_dsp c, neon;
    forms() {
        fusion_dsp_init_c(&c);
        neon = *fusion_dsp_for(kcheck::simd_set());
    }
};

// Every tail a 16- or 32-lane form leaves after its whole steps.
const int kSides[] = {8, 16, 24, 32, 40, 48, 56, 64};

// Weight tables of every shape the NEON lookups tell apart: random, zero from
// some entry on (around each 16-entry boundary), constant, and constant but
// for one entry.
std::vector<std::vector<uint8_t>> table_shapes(kcheck::rng &rng) {
    // Returns 21 tables: one random, sixteen with a zero tail, one constant and three with a
    // single odd entry. The draws come from the caller's generator, so adding or reordering shapes
    // also changes the random data that a test draws afterwards.
    std::vector<std::vector<uint8_t>> shapes;
    shapes.push_back(rng.bytes(256));
    for (int zero_from : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 128, 255}) {
        // Drawing from 1 to 255 keeps the entries below zero_from non-zero, which puts the start
        // of the tail exactly at zero_from. With zero_from 16, entry 15 is certainly live and
        // entry 16 is zero; a stray zero in the random part would blur that boundary. zero_from 0
        // gives a table of nothing but zeros.
        auto t = rng.bytes(256, 1, 255);
        for (int i = zero_from; i < 256; ++i) t[size_t(i)] = 0;
        shapes.push_back(t);
    }
    shapes.push_back(std::vector<uint8_t>(256, 7));
    // The one differing entry sits at the very start, at the first entry of the second group of
    // 16, and at the very end. A lookup that judged the table constant from part of its entries
    // would return 9 where 3 is due.
    for (int odd : {0, 16, 255}) {
        std::vector<uint8_t> t(256, 9);
        t[size_t(odd)] = 3;
        shapes.push_back(t);
    }
    return shapes;
}

// The weights are overwritten and the sums are added to, so the test holds both outputs equal.
// Range 3 keeps the differences in entries 0 to 3 of the table, while range 255 can reach every
// entry.
TEST(FusionKernels, HalfWeightsNeonEqualsC) {
    forms f;
    kcheck::rng rng(11);
    for (int n : kSides) {
        for (int range : {3, 255}) {
            for (const auto &table : table_shapes(rng)) {
                // The padding of 0 to 9 bytes makes most strides no multiple of 8, so a form that
                // steps by the width instead of the stride, or that relies on aligned rows, reads
                // other pixels. The weights and sums are packed n to a row.
                const int stride = n + rng.uniform(0, 9);
                auto cand = rng.bytes(size_t(stride) * n, 0, range);
                auto ref = rng.bytes(size_t(stride) * n, 0, range);
                std::vector<uint16_t> s0(size_t(n) * n);
                // The sums must wrap, not saturate: 65300 + 255 = 65555 is kept as 19 in 16 bits,
                // while a saturating add would stop at 65535.
                rng.fill_u16(s0.data(), s0.size(), 65300, 65535);  // sums near the wrap
                auto s1 = s0;
                std::vector<uint8_t> w0(s0.size()), w1(s0.size());
                f.c.half_weights(cand.data(), ref.data(), stride, table.data(), w0.data(), s0.data(), n);
                f.neon.half_weights(cand.data(), ref.data(), stride, table.data(), w1.data(), s1.data(), n);
                std::string what =
                    kcheck::case_text("n", n, "range", range, "table0", table[0], "table255", table[255]);
                ASSERT_TRUE(kcheck::same_elements(what + " weights", w0, w1, n));
                ASSERT_TRUE(kcheck::same_elements(what + " sums", s0, s1, n));
            }
        }
    }
}

// The full-resolution agreement test: every gain step that matters (none, a
// term that rounds, the largest), random and extreme full-resolution pixels
// (a 0 / 255 checkerboard gives the largest term), every table shape.
TEST(FusionKernels, HalfWeightsDetailNeonEqualsC) {
    // The half-size images and the full-size images are drawn independently here, so the fine term
    // and the half-size difference vary freely against each other. Agreement between the forms is
    // all that is asked; the value of the index is pinned by the hand-made blocks in the next
    // test.
    forms f;
    kcheck::rng rng(17);
    for (int n : kSides) {
        for (int gain : {0, 1, 3, 64, 256, 1000, 4096}) {
            for (int pixels = 0; pixels < 3; ++pixels) {
                // Three pixel sets, each with its own floor: 0 draws small values with no floor, 1
                // draws the full byte range with a random floor, and 2 uses the checkerboard with
                // floor 4000. On the checkerboard each 2 x 2 block has a fine term of 4 * 4 * 255
                // = 4080, so the floor leaves 80: gain 256 then adds 20 to the index, and gain
                // 4096 would add 320 and has to saturate.
                const int floor = pixels == 1 ? rng.uniform(0, 200) : (pixels == 2 ? 4000 : 0);
                for (const auto &table : table_shapes(rng)) {
                    // The full-size images are 2n by 2n with a stride of their own, not twice the
                    // half-size stride, so a form that derives one from the other fails here.
                    const int stride = n + rng.uniform(0, 9), full_stride = 2 * n + rng.uniform(0, 17);
                    auto cand = rng.bytes(size_t(stride) * n);
                    auto ref = rng.bytes(size_t(stride) * n);
                    const int range = pixels == 0 ? 6 : 255;
                    auto cand_full = rng.bytes(size_t(full_stride) * 2 * n, 0, range);
                    auto ref_full = rng.bytes(size_t(full_stride) * 2 * n, 0, range);
                    if (pixels == 2)
                        for (int y = 0; y < 2 * n; ++y)
                            for (int x = 0; x < full_stride; ++x) {
                                // The candidate and the reference hold opposite colours, so the
                                // pixel differences alternate between +255 and -255. Each block's
                                // mean difference is zero and the whole difference is fine detail.
                                cand_full[size_t(y) * full_stride + x] = ((x + y) & 1) ? 255 : 0;
                                ref_full[size_t(y) * full_stride + x] = ((x + y) & 1) ? 0 : 255;
                            }
                    std::vector<uint16_t> s0(size_t(n) * n);
                    rng.fill_u16(s0.data(), s0.size(), 65300, 65535);  // sums near the wrap
                    auto s1 = s0;
                    std::vector<uint8_t> w0(s0.size()), w1(s0.size());
                    f.c.half_weights_detail(cand.data(), ref.data(), stride, cand_full.data(), ref_full.data(),
                                            full_stride, gain, floor, table.data(), w0.data(), s0.data(), n);
                    f.neon.half_weights_detail(cand.data(), ref.data(), stride, cand_full.data(), ref_full.data(),
                                               full_stride, gain, floor, table.data(), w1.data(), s1.data(), n);
                    std::string what = kcheck::case_text("n", n, "gain", gain, "pixels", pixels, "table0", table[0],
                                                         "table255", table[255]);
                    ASSERT_TRUE(kcheck::same_elements(what + " weights", w0, w1, n));
                    ASSERT_TRUE(kcheck::same_elements(what + " sums", s0, s1, n));
                }
            }
        }
    }
}

// The rule itself on hand-made 2 x 2 blocks: a pattern whose 2 x 2 mean
// agrees moves the index by its fine difference less the floor; an offset or
// gain 0 does not; the index stops at 255; the sums take the half-size
// difference alone.
TEST(FusionKernels, HalfWeightsDetailIndexesByTheFineDifference) {
    // One planted block and the table index it must give. The two quads differ only at full size;
    // half_diff sets the half-size difference separately, so a case can have either one without
    // the other.
    struct index_case {
        const char *name;
        int cand[4], ref[4];  // the 2 x 2 pixels, row by row
        int half_diff;        // |cand half - ref half|
        int gain, floor;
        int index;
    };
    // With e the difference at each of the four pixels and s their sum, D is the sum of |4e - s|,
    // and the index is half_diff + gain * max(D - floor, 0) / 1024, the quotient rounded half up
    // and the total stopped at 255. "Offset only" has e = 5 four times and s = 20, so each 4e - s
    // is 0 and only the 5 remains. "Saturates" has D = 4080, which adds 16320 before the cap.
    const index_case cases[] = {
        {"same pixels", {10, 20, 30, 40}, {10, 20, 30, 40}, 0, 256, 0, 0},
        {"offset only", {15, 25, 35, 45}, {10, 20, 30, 40}, 5, 256, 0, 5},
        // differences +8 -8 -8 +8: mean 0, |4e - s| = 32 each, D = 128, 256 * 128 / 1024 = 32
        {"checker of 8", {108, 92, 92, 108}, {100, 100, 100, 100}, 0, 256, 0, 32},
        {"checker, gain 0", {108, 92, 92, 108}, {100, 100, 100, 100}, 0, 0, 0, 0},
        {"checker, quarter gain", {108, 92, 92, 108}, {100, 100, 100, 100}, 3, 64, 0, 3 + 8},
        // the floor comes off D first: 256 * (128 - 96) / 1024 = 8; at or above D nothing is left
        {"checker above the floor", {108, 92, 92, 108}, {100, 100, 100, 100}, 0, 256, 96, 8},
        {"checker at the floor", {108, 92, 92, 108}, {100, 100, 100, 100}, 2, 256, 128, 2},
        {"checker below the floor", {108, 92, 92, 108}, {100, 100, 100, 100}, 0, 256, 4000, 0},
        // a single +1: D = 3 + 1 + 1 + 1 = 6; 6 * 86 / 1024 = 0.504 rounds to 1, 6 * 85 / 1024 = 0.498 to 0
        {"rounds half up", {101, 100, 100, 100}, {100, 100, 100, 100}, 0, 86, 0, 1},
        {"rounds down", {101, 100, 100, 100}, {100, 100, 100, 100}, 0, 85, 0, 0},
        {"saturates", {255, 0, 0, 255}, {0, 255, 255, 0}, 200, 4096, 0, 255},
        {"saturates above a floor", {255, 0, 0, 255}, {0, 255, 255, 0}, 0, 4096, 1000, 255},
    };
    const forms f;
    for (const fusion_dsp *dsp : {&f.c, &f.neon}) {
        for (const index_case &c : cases) {
            const int n = 8, stride = n, full_stride = 2 * n;
            // Both half-size images start flat at 50 and both full-size images at 77, so each
            // sample but the planted one has index 0. That lets the check on the neighbour show
            // that the fine term does not leak sideways.
            std::vector<uint8_t> cand(size_t(stride) * n, 50), ref(cand.size(), 50);
            std::vector<uint8_t> cand_full(size_t(full_stride) * 2 * n, 77), ref_full(cand_full.size(), 77);
            // Half sample (3, 5): pixels (6..7, 10..11).
            cand[3 * stride + 5] = uint8_t(50 + c.half_diff);
            for (int i = 0; i < 4; ++i) {
                // Index i walks the quad row by row: i / 2 picks row 6 or 7 and i % 2 picks column
                // 10 or 11. The block must start at twice the half sample's row and column,
                // otherwise the pattern would be split between two samples.
                cand_full[size_t(6 + i / 2) * full_stride + 10 + i % 2] = uint8_t(c.cand[i]);
                ref_full[size_t(6 + i / 2) * full_stride + 10 + i % 2] = uint8_t(c.ref[i]);
            }
            std::vector<uint8_t> table(256);
            for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(i);  // the weight shows the index
            std::vector<uint8_t> wmap(size_t(n) * n, 0);
            std::vector<uint16_t> dsum(wmap.size(), 0);
            dsp->half_weights_detail(cand.data(), ref.data(), stride, cand_full.data(), ref_full.data(), full_stride,
                                     c.gain, c.floor, table.data(), wmap.data(), dsum.data(), n);
            EXPECT_EQ(int(wmap[3 * n + 5]), c.index) << c.name;
            // The map and the sum part ways here: with the quarter gain, the index is 3 + 8 = 11
            // but the sum grows by 3 only. Later stages that read the sums therefore do not see
            // the fine detail.
            EXPECT_EQ(int(dsum[3 * n + 5]), c.half_diff) << c.name;
            EXPECT_EQ(int(wmap[3 * n + 4]), 0) << c.name;  // its neighbours agree at both sizes
        }
    }
}

// One weight covers 2 x 2 luma pixels, so an n by n map goes with a candidate and accumulators of
// side 2n. The candidate has padded rows while the accumulators are packed, which is why only the
// candidate takes a stride.
TEST(FusionKernels, LumaAccumulateNeonEqualsC) {
    forms f;
    kcheck::rng rng(12);
    for (int n : kSides) {
        for (int range : {0, 40, 255}) {
            const int side = 2 * n, stride = side + rng.uniform(0, 17);
            auto wmap = rng.bytes(size_t(n) * n, 0, range);
            auto cand = rng.bytes(size_t(stride) * side);
            std::vector<uint16_t> s0(size_t(side) * side);
            std::vector<int32_t> a0(s0.size());
            rng.fill_u16(s0.data(), s0.size(), 0, 65535);
            // Signed overflow is undefined in C++, so the starting values stop at 2000000000. That
            // leaves more than 147 million below INT32_MAX for the products, yet both signs and
            // large magnitudes still occur.
            for (auto &a : a0) a = rng.uniform(-2000000000, 2000000000);
            auto s1 = s0;
            auto a1 = a0;
            f.c.luma_accumulate(wmap.data(), cand.data(), stride, s0.data(), a0.data(), n);
            f.neon.luma_accumulate(wmap.data(), cand.data(), stride, s1.data(), a1.data(), n);
            std::string what = kcheck::case_text("n", n, "range", range);
            ASSERT_TRUE(kcheck::same_elements(what + " wsum", s0, s1, side));
            ASSERT_TRUE(kcheck::same_elements(what + " acc", a0, a1, side));
        }
    }
}

// The call that takes several frames must give what one call per frame gives, in C and in the SIMD
// form. The C loop over single calls makes the expected result, and the two multi-frame calls
// start from copies of the same accumulators.
TEST(FusionKernels, LumaAccumulateFramesNeonEqualsOneCallPerFrame) {
    forms f;
    kcheck::rng rng(19);
    for (int n : kSides) {
        for (int frames = 1; frames <= 8; ++frames) {
            const int side = 2 * n, stride = side + rng.uniform(0, 17);
            std::vector<std::vector<uint8_t>> maps, cands;
            const uint8_t *map_ptr[8], *cand_ptr[8];
            for (int k = 0; k < frames; ++k) {
                // Even frames draw weights up to 40 and odd ones up to 255, so a call with two or
                // more frames mixes light and heavy maps, and a shortcut chosen from one frame
                // would show up in the others.
                maps.push_back(rng.bytes(size_t(n) * n, 0, k % 2 ? 255 : 40));
                cands.push_back(rng.bytes(size_t(stride) * side));
                // The pointer stays valid when maps grows later: reallocating the outer vector
                // moves the inner ones, and a moved std::vector keeps its buffer. The same holds
                // for cands.
                map_ptr[k] = maps.back().data();
                cand_ptr[k] = cands.back().data();
            }
            std::vector<uint16_t> s0(size_t(side) * side);
            std::vector<int32_t> a0(s0.size());
            rng.fill_u16(s0.data(), s0.size(), 0, 65535);
            for (auto &a : a0) a = rng.uniform(-2000000000, 2000000000);
            auto s1 = s0, s2 = s0;
            auto a1 = a0, a2 = a0;
            for (int k = 0; k < frames; ++k)
                f.c.luma_accumulate(map_ptr[k], cand_ptr[k], stride, s0.data(), a0.data(), n);
            f.c.luma_accumulate_frames(map_ptr, cand_ptr, frames, stride, s1.data(), a1.data(), n);
            f.neon.luma_accumulate_frames(map_ptr, cand_ptr, frames, stride, s2.data(), a2.data(), n);
            std::string what = kcheck::case_text("n", n, "frames", frames);
            ASSERT_TRUE(kcheck::same_elements(what + " C wsum", s0, s1, side));
            ASSERT_TRUE(kcheck::same_elements(what + " C acc", a0, a1, side));
            ASSERT_TRUE(kcheck::same_elements(what + " NEON wsum", s0, s2, side));
            ASSERT_TRUE(kcheck::same_elements(what + " NEON acc", a0, a2, side));
        }
    }
}

// Chroma has no separate weight map: the kernel looks up each weight from the difference between
// candidate and reference and accumulates in the same call, so the sums and products are the only
// outputs to compare.
TEST(FusionKernels, ChromaAccumulateNeonEqualsC) {
    forms f;
    kcheck::rng rng(13);
    for (int n : kSides) {
        // Value ranges whose differences all stay below 64, cross it, or span all 256 entries.
        for (int range : {40, 70, 255}) {
            for (const auto &table : table_shapes(rng)) {
                const int stride = n + rng.uniform(0, 9);
                auto cand = rng.bytes(size_t(stride) * n, 0, range);
                auto ref = rng.bytes(size_t(stride) * n, 0, range);
                std::vector<uint16_t> s0(size_t(n) * n);
                std::vector<int32_t> a0(s0.size());
                // A weight adds at most 255, so starts from 65281 upwards can wrap and lower ones
                // cannot; the range gives both kinds in one block.
                rng.fill_u16(s0.data(), s0.size(), 65000, 65535);
                for (auto &a : a0) a = rng.uniform(-100000, 100000);
                auto s1 = s0;
                auto a1 = a0;
                f.c.chroma_accumulate(cand.data(), ref.data(), stride, table.data(), s0.data(), a0.data(), n);
                f.neon.chroma_accumulate(cand.data(), ref.data(), stride, table.data(), s1.data(), a1.data(), n);
                std::string what =
                    kcheck::case_text("n", n, "range", range, "table0", table[0], "table255", table[255]);
                ASSERT_TRUE(kcheck::same_elements(what + " wsum", s0, s1, n));
                ASSERT_TRUE(kcheck::same_elements(what + " acc", a0, a1, n));
            }
        }
    }
}

TEST(FusionKernels, ChromaAccumulateFramesNeonEqualsOneCallPerFrame) {
    forms f;
    kcheck::rng rng(20);
    // The shapes are built once, and the running counter hands out the next one to each frame,
    // across all cases. Frames in one call therefore get different tables, and the 288 tables used
    // in total go through the 21 shapes more than 13 times.
    const auto shapes = table_shapes(rng);
    size_t shape = 0;
    for (int n : kSides) {
        for (int frames = 1; frames <= 8; ++frames) {
            // Differences below 64, across it, or over every entry, by turns.
            const int ranges[] = {40, 70, 255};
            const int range = ranges[frames % 3];
            const int stride = n + rng.uniform(0, 9);
            const auto ref = rng.bytes(size_t(stride) * n, 0, range);
            std::vector<std::vector<uint8_t>> cands;
            const uint8_t *cand_ptr[8], *table_ptr[8];
            for (int k = 0; k < frames; ++k) {
                cands.push_back(rng.bytes(size_t(stride) * n, 0, range));
                cand_ptr[k] = cands.back().data();
                table_ptr[k] = shapes[shape++ % shapes.size()].data();
            }
            std::vector<uint16_t> s0(size_t(n) * n);
            std::vector<int32_t> a0(s0.size());
            // Eight frames can add 8 * 255 = 2040 to a sum, so the range starts lower than in the
            // single-frame test: starts below 63496 stay under the wrap even with eight full
            // weights, and higher ones may cross it.
            rng.fill_u16(s0.data(), s0.size(), 63000, 65535);
            for (auto &a : a0) a = rng.uniform(-100000, 100000);
            auto s1 = s0, s2 = s0;
            auto a1 = a0, a2 = a0;
            for (int k = 0; k < frames; ++k)
                f.c.chroma_accumulate(cand_ptr[k], ref.data(), stride, table_ptr[k], s0.data(), a0.data(), n);
            f.c.chroma_accumulate_frames(cand_ptr, ref.data(), stride, table_ptr, frames, s1.data(), a1.data(), n);
            f.neon.chroma_accumulate_frames(cand_ptr, ref.data(), stride, table_ptr, frames, s2.data(), a2.data(), n);
            std::string what = kcheck::case_text("n", n, "frames", frames, "range", range);
            ASSERT_TRUE(kcheck::same_elements(what + " C wsum", s0, s1, n));
            ASSERT_TRUE(kcheck::same_elements(what + " C acc", a0, a1, n));
            ASSERT_TRUE(kcheck::same_elements(what + " NEON wsum", s0, s2, n));
            ASSERT_TRUE(kcheck::same_elements(what + " NEON acc", a0, a2, n));
        }
    }
}

// The truncating and the round-to-nearest forms of the normaliser and the
// conversions, each with its own seed and the largest window sum its merge
// produces (0 included: infinities and 0 / 0).
struct normalize_entries {
    // One rounding rule with its three kernels, so that a single test body covers both rules. The
    // text goes into the failure message.
    const char *rule;
    // fusion_dsp holds function pointers, and this is a pointer to such a member. An entry
    // therefore names a slot, not a function, and (f.c.*e.normalize)(...) and
    // (f.neon.*e.normalize)(...) call the same slot in two different tables.
    decltype(fusion_dsp::normalize_row) fusion_dsp::*normalize;
    decltype(fusion_dsp::convert_luma_row) fusion_dsp::*luma;
    decltype(fusion_dsp::convert_chroma_row) fusion_dsp::*chroma;
    // Each rule starts its own generator in each test, so a change to one entry leaves the random
    // data of the other as it was.
    uint32_t normalize_seed, convert_seed;
    uint16_t den_max;
};

const normalize_entries k_normalize_entries[] = {
    {"truncating", &fusion_dsp::normalize_row, &fusion_dsp::convert_luma_row, &fusion_dsp::convert_chroma_row, 14, 15,
     20000},
    {"nearest", &fusion_dsp::normalize_row_nearest, &fusion_dsp::convert_luma_row_nearest,
     &fusion_dsp::convert_chroma_row_nearest, 42, 43, 22000},
};

// The normaliser adds to its output row, so the row starts with random 16-bit values and the
// additions may wrap; both forms begin from the same copy.
TEST(FusionKernels, NormalizeRowNeonEqualsC) {
    forms f;
    for (const normalize_entries &e : k_normalize_entries) {
        kcheck::rng rng(e.normalize_seed);
        for (int n : kcheck::edge_widths()) {
            // Realistic weighted means, then arbitrary signed sums and weights
            // (negative, zero and huge quotients must convert the same way),
            // then the extremes mixed lane by lane: 0 / 0, infinities, and
            // quotients at and past 2^31 and 2^32.
            static const uint16_t extreme_ws[] = {0, 1, 2, 3, 31, 32767, 32768, 65535};
            // 2147483520 is 2^31 - 128, the largest float below 2^31, while INT32_MAX becomes 2^31
            // when converted to float. With a weight of 1 the two sit on either side of the limit
            // for a conversion back to a signed integer, where scalar and vector conversions may
            // treat the overflow differently.
            static const int32_t extreme_acc[] = {0, 1, -1, 1 << 30, INT32_MAX, -INT32_MAX, 2147483520};
            for (int wild = 0; wild < 3; ++wild) {
                std::vector<uint16_t> ws(n), win(n), o0(n);
                std::vector<int32_t> acc(n);
                rng.fill_u16(win.data(), n, 0, 4096);
                rng.fill_u16(o0.data(), n, 0, 65535);
                for (int x = 0; x < n; ++x) {
                    if (wild == 2) {
                        ws[x] = extreme_ws[rng.uniform(0, 7)];
                        acc[x] = extreme_acc[rng.uniform(0, 6)];
                    } else if (wild) {
                        ws[x] = uint16_t(rng.uniform(0, 65535));
                        acc[x] = rng.uniform(-2147483647, 2147483647);
                    } else {
                        ws[x] = uint16_t(rng.uniform(1, 32767));
                        // Builds a sum whose mean is known: a whole value from 0 to 255 times the
                        // weight, plus a remainder smaller than the weight. The quotient then has
                        // an arbitrary fraction below 1, which is where truncating and rounding to
                        // nearest differ. The largest value is 32767 * 255 + 32766 = 8388351, well
                        // inside 32 bits.
                        acc[x] = ws[x] * rng.uniform(0, 255) + rng.uniform(0, ws[x] - 1);
                    }
                }
                auto o1 = o0;
                (f.c.*e.normalize)(o0.data(), ws.data(), acc.data(), win.data(), n);
                (f.neon.*e.normalize)(o1.data(), ws.data(), acc.data(), win.data(), n);
                ASSERT_TRUE(kcheck::same_elements(e.rule + kcheck::case_text(" n", n, "wild", wild), o0, o1));
            }
        }
    }
}

// The sums are not tied to the window sum, so many quotients lie far above 255 and test the clamp,
// and a window sum of 0 tests division by zero. U and V share one window row and fill 2n output
// bytes.
TEST(FusionKernels, ConvertRowsNeonEqualsC) {
    forms f;
    for (const normalize_entries &e : k_normalize_entries) {
        kcheck::rng rng(e.convert_seed);
        for (int n : kcheck::edge_widths()) {
            std::vector<uint16_t> sum(n), u(n), v(n), den(n);
            rng.fill_u16(sum.data(), n, 0, 65535);
            rng.fill_u16(u.data(), n, 0, 65535);
            rng.fill_u16(v.data(), n, 0, 65535);
            rng.fill_u16(den.data(), n, 0, e.den_max);
            std::vector<uint8_t> l0(n), l1(n), c0(2 * size_t(n)), c1(2 * size_t(n));
            (f.c.*e.luma)(l0.data(), sum.data(), den.data(), n);
            (f.neon.*e.luma)(l1.data(), sum.data(), den.data(), n);
            (f.c.*e.chroma)(c0.data(), u.data(), v.data(), den.data(), n);
            (f.neon.*e.chroma)(c1.data(), u.data(), v.data(), den.data(), n);
            const std::string what = e.rule + kcheck::case_text(" n", n);
            ASSERT_TRUE(kcheck::same_elements(what + " luma", l0, l1));
            ASSERT_TRUE(kcheck::same_elements(what + " chroma", c0, c1));
        }
    }
}

TEST(FusionKernels, BlockStatisticsNeonEqualsC) {
    forms f;
    kcheck::rng rng(16);
    for (int w : {8, 16, 24, 32, 40, 56, 64}) {
        for (int h : {1, 7, 32, 33, 64}) {
            const int stride = w + rng.uniform(0, 9);
            for (int range : {0, 255}) {
                // Range 0 does not mean a block of zeros: the lower bound becomes 255, so each
                // byte is 255 and the totals reach their largest value for that size. Range 255
                // gives ordinary random bytes.
                auto block = rng.bytes(size_t(stride) * h, range ? 0 : 255, 255);
                const uint8_t m = uint8_t(rng.uniform(0, 255));
                std::string what = kcheck::case_text("w", w, "h", h, "range", range);
                ASSERT_EQ(f.c.block_sum(block.data(), stride, w, h), f.neon.block_sum(block.data(), stride, w, h))
                    << what;
                ASSERT_EQ(f.c.block_abs_dev(block.data(), stride, w, h, m),
                          f.neon.block_abs_dev(block.data(), stride, w, h, m))
                    << what;
            }
        }
    }
    std::vector<uint8_t> full(64 * 64, 255);
    // The largest block sums to 1044480, about 16 times what 16 bits hold. A form that kept 16-bit
    // partial sums too long would lose the high part, and comparing with the literal product
    // catches that even if both forms did so.
    EXPECT_EQ(f.neon.block_sum(full.data(), 64, 64, 64), 4096u * 255u);
    EXPECT_EQ(f.neon.block_abs_dev(full.data(), 64, 64, 64, 0), 4096u * 255u);
}

TEST(FusionKernels, RowExtremesNeonEqualsC) {
    forms f;
    kcheck::rng rng(17);
    for (int n = 1; n <= 8; ++n) {
        for (int w : {8, 16, 24, 32, 40, 56, 64}) {
            std::vector<std::vector<uint8_t>> data;
            const uint8_t *rows[8];
            for (int j = 0; j < n; ++j) {
                data.push_back(rng.bytes(size_t(w)));
                rows[j] = data.back().data();
            }
            std::vector<uint8_t> lo0(w), hi0(w), lo1(w), hi1(w);
            f.c.row_extremes(rows, n, lo0.data(), hi0.data(), w);
            f.neon.row_extremes(rows, n, lo1.data(), hi1.data(), w);
            std::string what = kcheck::case_text("n", n, "w", w);
            ASSERT_TRUE(kcheck::same_elements(what + " lo", lo0, lo1));
            ASSERT_TRUE(kcheck::same_elements(what + " hi", hi0, hi1));
            // These bounds do not depend on the other form: they show that the first and the last
            // of the n rows took part in both extremes' search. If both forms dropped the last
            // row, the equality above would still hold.
            for (int x = 0; x < w; ++x) {
                ASSERT_LE(lo0[x], rows[0][x]);
                ASSERT_GE(hi0[x], rows[n - 1][x]);
            }
        }
    }
}

// The kernel edits up to four rows in place and returns a count, so each form gets its own copies
// of the sums, products and count rows, and the returned counts are compared as well.
TEST(FusionKernels, OutlierRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(18);
    struct skip_range {
        int begin, end;
    };
    // Columns as a half-open range: empty, aligned to 16, inside a single vector step, and
    // reversed with begin after end. For narrow rows some of these lie partly or wholly beyond the
    // width.
    const skip_range skips[] = {{0, 0}, {16, 48}, {5, 9}, {40, 20}};
    // Any width up to 64: below, at and past each 16- and 32-column step.
    for (int w : {1, 7, 8, 15, 16, 24, 31, 32, 33, 40, 47, 48, 56, 63, 64}) {
        for (int n : {2, 3, 6, 8}) {
            for (int spread : {4, 12, 255}) {
                for (const skip_range &skip : skips) {
                    for (bool counts : {false, true}) {
                        // Extremes of n narrow-range frames, so that the
                        // reference often is the highest or the lowest.
                        const int base = rng.uniform(0, 255 - std::min(spread, 255));
                        std::vector<std::vector<uint8_t>> frames;
                        const uint8_t *rows[8];
                        for (int j = 0; j < n; ++j) {
                            // Narrow spreads make ties and small differences common, which puts
                            // many columns close to the decision of what counts as an outlier;
                            // spread 255 gives mostly clear cases.
                            frames.push_back(rng.bytes(size_t(w), base, std::min(base + spread, 255)));
                            rows[j] = frames.back().data();
                        }
                        std::vector<uint8_t> lo(static_cast<size_t>(w)), hi(static_cast<size_t>(w));
                        f.c.row_extremes(rows, n, lo.data(), hi.data(), w);
                        // One entry serves two columns, so half a row is enough; the extra 8 keep
                        // entry 0 present for w = 1 and leave room past the end for odd widths.
                        auto reject = rng.bytes(size_t(w) / 2 + 8);
                        auto busy = rng.bytes(size_t(w) / 2 + 8, 0, 2);
                        std::vector<uint16_t> ws0(static_cast<size_t>(w));
                        rng.fill_u16(ws0.data(), ws0.size(), 0, 300);  // sums that wrap below zero
                        std::vector<int32_t> ac0(static_cast<size_t>(w));
                        for (auto &a : ac0) a = rng.uniform(-100000, 100000);
                        // The counts start at 250 to 255, so an increment at the top of the byte
                        // must come out the same in both forms.
                        auto cmax0 = rng.bytes(size_t(w), 250, 255), cmin0 = rng.bytes(size_t(w), 250, 255);
                        auto ws1 = ws0;
                        auto ac1 = ac0;
                        auto cmax1 = cmax0, cmin1 = cmin0;
                        // The count rows may be null, and then only the sums and the products are
                        // updated. The copies of the count rows are still compared afterwards, and
                        // remain equal because neither call was given them.
                        const int c0 = f.c.outlier_row(rows[0], lo.data(), hi.data(), reject.data(), busy.data(),
                                                       ws0.data(), ac0.data(), counts ? cmax0.data() : nullptr,
                                                       counts ? cmin0.data() : nullptr, w, skip.begin, skip.end);
                        const int c1 = f.neon.outlier_row(rows[0], lo.data(), hi.data(), reject.data(), busy.data(),
                                                          ws1.data(), ac1.data(), counts ? cmax1.data() : nullptr,
                                                          counts ? cmin1.data() : nullptr, w, skip.begin, skip.end);
                        std::string what = kcheck::case_text("w", w, "n", n, "spread", spread, "skip", skip.begin, "to",
                                                             skip.end, "counts", counts);
                        ASSERT_EQ(c0, c1) << what;
                        ASSERT_TRUE(kcheck::same_elements(what + " wsum", ws0, ws1));
                        ASSERT_TRUE(kcheck::same_elements(what + " acc", ac0, ac1));
                        ASSERT_TRUE(kcheck::same_elements(what + " max counts", cmax0, cmax1));
                        ASSERT_TRUE(kcheck::same_elements(what + " min counts", cmin0, cmin1));
                    }
                }
            }
        }
    }
}

TEST(FusionKernels, OutlierRowExample) {
    // Three frames; column 0 spreads by 4 (no outlier), column 1 has the
    // reference at the top, column 2 at the bottom, column 3 in between;
    // columns 4 .. 7 are flat.
    const uint8_t f0[8] = {10, 90, 10, 50, 5, 5, 5, 5}, f1[8] = {12, 50, 50, 40, 5, 5, 5, 5},
                  f2[8] = {14, 60, 60, 60, 5, 5, 5, 5};
    const uint8_t *rows[3] = {f0, f1, f2};
    const uint8_t reject[4] = {7, 9, 3, 3}, busy[4] = {1, 1, 1, 1};
    forms f;
    for (bool neon : {false, true}) {
        const fusion_dsp &d = neon ? f.neon : f.c;
        uint8_t lo[8], hi[8], cmax[8] = {}, cmin[8] = {};
        uint16_t ws[8] = {100, 100, 100, 100, 100, 100, 100, 100};
        int32_t ac[8] = {};
        d.row_extremes(rows, 3, lo, hi, 8);
        // Column 1 lies in the skip range: it is not counted.
        EXPECT_EQ(2, d.outlier_row(f0, lo, hi, reject, busy, ws, ac, cmax, cmin, 8, 1, 2)) << neon;
        // A reject entry covers two columns: columns 0 and 1 use 7, columns 2 and 3 use 9. An
        // outlier loses that weight and the matching product, so column 1 goes to 100 - 7 = 93 and
        // -7 * 90, and column 2 to 91 and -9 * 10. Column 1 is changed although it lies in the
        // skip range, which affects the returned count alone.
        const uint16_t ws_want[4] = {100, 93, 91, 100};
        const int32_t ac_want[4] = {0, -7 * 90, -9 * 10, 0};
        // A reference at the top raises the max count, one at the bottom the min count. Column 2
        // is the only changed column outside the skip range, yet the kernel returns 2, so the
        // return value is not the number of rejected references.
        const uint8_t cmax_want[4] = {0, 1, 0, 0}, cmin_want[4] = {0, 0, 1, 0};
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(x < 4 ? ws_want[x] : 100, ws[x]) << neon << " x " << x;
            EXPECT_EQ(x < 4 ? ac_want[x] : 0, ac[x]) << neon << " x " << x;
            EXPECT_EQ(x < 4 ? cmax_want[x] : 0, cmax[x]) << neon << " x " << x;
            EXPECT_EQ(x < 4 ? cmin_want[x] : 0, cmin[x]) << neon << " x " << x;
        }
    }
}

// Every 16-bit difference sum (the cap and the wrap of the map included), for
// every frame count, at the tile's width and at narrower and wider rows.
TEST(FusionKernels, DiffMapAddNeonEqualsC) {
    forms f;
    kcheck::rng rng(19);
    std::vector<uint16_t> every(65536);
    for (size_t i = 0; i < every.size(); ++i) every[i] = uint16_t(i);
    struct shape {
        int w, h, stride;
    };
    const shape shapes[] = {{32, 32, 976}, {32, 32, 32}, {8, 5, 11},  {16, 3, 16},
                            {24, 7, 40},   {40, 2, 48},  {64, 4, 64}};
    for (int divisor = 1; divisor <= 7; ++divisor) {
        for (const shape &s : shapes) {
            const size_t values = size_t(s.w) * size_t(s.h);
            for (size_t start = 0; start < every.size(); start += values) {
                std::vector<uint16_t> dsum(values);
                for (size_t i = 0; i < values; ++i) dsum[i] = every[(start + i) % every.size()];
                // The map ends at the last column of the last row instead of after a full stride,
                // so a form that writes whole strides would run past the buffer. The random start
                // values also show whether the gaps between rows are left alone.
                auto dm0 = rng.bytes(size_t(s.stride) * size_t(s.h - 1) + size_t(s.w));
                auto dm1 = dm0;
                f.c.diff_map_add(dm0.data(), s.stride, dsum.data(), s.w, s.h, divisor);
                f.neon.diff_map_add(dm1.data(), s.stride, dsum.data(), s.w, s.h, divisor);
                const std::string what = kcheck::case_text("divisor", divisor, "w", s.w, "h", s.h, "first", int(start));
                ASSERT_TRUE(kcheck::same_elements(what, dm0, dm1, s.stride));
                // The 32 x 32 shapes go through all 65536 values in 64 blocks. The others take
                // their first ten blocks in sequence, then jump ahead so that about one block in
                // 98 is tried, which keeps the run short and still reaches high sums.
                if (values != 1024 && start > 8 * values) start += 97 * values;  // every value on the tile shape
            }
        }
    }
    // The rule's examples: 1785 / 7 >> 2 = 63; 100 / 1 >> 2 = 25, 8-bit wrap of 250 + 25.
    const uint16_t sums[8] = {1785, 60000, 100, 0, 3, 4, 27, 28};
    for (const fusion_dsp *d : {&f.c, &f.neon}) {
        uint8_t dm[8] = {0, 0, 250, 9, 0, 0, 0, 0};
        d->diff_map_add(dm, 8, sums, 8, 1, 7);
        const uint8_t want7[8] = {63, 63, 253, 9, 0, 0, 0, 1};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dm[i], want7[i]) << i;
        uint8_t one[8] = {0, 0, 250, 0, 0, 0, 0, 0};
        d->diff_map_add(one, 8, sums, 8, 1, 1);
        // 60000 gives the same as 1785 for both divisors, so the cap acts on the sum before the
        // division, not on the result. For divisor 1 it is 1785 >> 2 = 446, which the byte keeps
        // as 190; for divisor 7 it is 255 >> 2 = 63. Below the cap, 27 and 28 give 0 and 1 with
        // divisor 7, since both steps round down.
        const uint8_t want1[8] = {uint8_t(446), uint8_t(446), uint8_t(275), 0, 0, 1, 6, 7};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(one[i], want1[i]) << i;
    }
}

// Every 16-bit box sum, against a random table and one that differs at the
// index cap's neighbours.
TEST(FusionKernels, OutlierWeightsNeonEqualsC) {
    forms f;
    kcheck::rng rng(20);
    std::vector<uint16_t> box(65536);
    for (size_t i = 0; i < box.size(); ++i) box[i] = uint16_t(i);
    for (int shape = 0; shape < 2; ++shape) {
        auto table = rng.bytes(9600);
        if (shape == 1) {
            // With all entries 7 but two, the index limit becomes visible: a sum at or above the
            // limit must give 200. Clamping one too low gives 7, and one too high gives 1.
            std::fill(table.begin(), table.end(), uint8_t(7));
            table[FUSION_OUTLIER_INDEX_MAX] = 200;
            table[FUSION_OUTLIER_INDEX_MAX + 1] = 1;  // never read as a weight
        }
        for (int n : {8, 16, 24, 1024}) {
            for (size_t start = 0; start + size_t(n) <= box.size(); start += size_t(n)) {
                const size_t len = static_cast<size_t>(n);
                // The C outputs start at 0 and the others at 99, so an element that both forms
                // left unwritten would differ and fail.
                std::vector<uint8_t> r0(len), b0(len), r1(len, 99), b1(len, 99);
                f.c.outlier_weights(box.data() + start, table.data(), r0.data(), b0.data(), n);
                f.neon.outlier_weights(box.data() + start, table.data(), r1.data(), b1.data(), n);
                const std::string what = kcheck::case_text("shape", shape, "n", n, "first", int(start));
                ASSERT_TRUE(kcheck::same_elements(what + " reject", r0, r1));
                ASSERT_TRUE(kcheck::same_elements(what + " busy", b0, b1));
                if (n != 1024) start += size_t(n) * 61;  // the short runs sample the range
            }
        }
        std::vector<uint8_t> r(8), b(8);
        const uint16_t edge[8] = {0, 1524, 1525, 9574, 9575, 9576, 44625, 65535};
        f.neon.outlier_weights(edge, table.data(), r.data(), b.data(), 8);
        // The busy flag turns on between 1524 and 1525 and stays on for larger sums, including
        // those where the table index is already clamped. The flag therefore comes from the sum
        // itself and not from the weight.
        const uint8_t busy_want[8] = {0, 0, 1, 1, 1, 1, 1, 1};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(b[size_t(i)], busy_want[i]) << i;
            EXPECT_EQ(r[size_t(i)], table[std::min<size_t>(edge[i], FUSION_OUTLIER_INDEX_MAX)]) << i;
        }
    }
}

// Weight sums across the whole 16-bit range (the signed room runs from 0 to
// 65535), every gain the tuning allows and beyond its documented range.
TEST(FusionKernels, ReinforceRowNeonEqualsC) {
    forms f;
    kcheck::rng rng(21);
    for (int w : {8, 16, 24, 32, 48, 64}) {
        for (int inc : {0, 1, 48, 99, 255}) {
            for (int sums = 0; sums < 4; ++sums) {
                const auto knee = rng.bytes(size_t(w), sums == 3 ? 255 : 0, 255);
                const auto gain = rng.bytes(size_t(w) / 2, sums == 3 ? 255 : 0, 255);
                const auto ref = rng.bytes(size_t(w));
                std::vector<uint16_t> ws0(static_cast<size_t>(w));
                // Four ranges of starting sums: small ones, values on both sides of 32767, the
                // whole 16-bit range, and exactly 32767. In the last case there is no room left
                // while knee and gain are both pinned to 255, so the largest possible addition
                // meets a room of zero.
                const int lo[4] = {0, 32000, 0, 32767}, hi[4] = {600, 33500, 65535, 32767};
                rng.fill_u16(ws0.data(), ws0.size(), lo[sums], hi[sums]);
                std::vector<int32_t> ac0(static_cast<size_t>(w));
                for (auto &a : ac0) a = rng.uniform(-1000000, 1000000);
                auto ws1 = ws0;
                auto ac1 = ac0;
                f.c.reinforce_row(knee.data(), gain.data(), ref.data(), uint8_t(inc), ws0.data(), ac0.data(), w);
                f.neon.reinforce_row(knee.data(), gain.data(), ref.data(), uint8_t(inc), ws1.data(), ac1.data(), w);
                const std::string what = kcheck::case_text("w", w, "inc", inc, "sums", sums);
                ASSERT_TRUE(kcheck::same_elements(what + " wsum", ws0, ws1));
                ASSERT_TRUE(kcheck::same_elements(what + " acc", ac0, ac1));
            }
        }
    }
    // ((128 * 16 + 128) >> 8) * ((128 * 200 + 128) >> 8) = 8 * 100 added; the
    // second pixel stops at 32767, the third (negative as signed) takes all.
    for (const fusion_dsp *d : {&f.c, &f.neon}) {
        uint8_t knee[8], gain[4], ref[8];
        std::fill(knee, knee + 8, uint8_t(128));
        std::fill(gain, gain + 4, uint8_t(200));
        std::fill(ref, ref + 8, uint8_t(10));
        uint16_t ws[8] = {256, 32000, 40000, 32767, 0, 0, 0, 0};
        int32_t ac[8] = {};
        d->reinforce_row(knee, gain, ref, 16, ws, ac, 8);
        EXPECT_EQ(ws[0], 1056);
        EXPECT_EQ(ac[0], 8000);
        EXPECT_EQ(ws[1], 32767);
        // The addition is cut to the room that is left, 32767 - 32000 = 767, and the product uses
        // the cut amount too: 767 * 10 = 7670. Adding the full 800 * 10 would make the products
        // disagree with the weights and shift the mean.
        EXPECT_EQ(ac[1], 7670);
        // Read as signed, 40000 is -25536, so the room is 32767 + 25536 = 58303 and the full 800
        // fits.
        EXPECT_EQ(ws[2], 40800);
        EXPECT_EQ(ws[3], 32767);
        EXPECT_EQ(ac[3], 0);
    }
}

// Box sums at every supported side, with sums that wrap at 16 bits.
TEST(FusionKernels, BoxSumsNeonEqualsC) {
    forms f;
    kcheck::rng rng(23);
    for (int n : {8, 16, 24, 32, 40, 64}) {
        for (int hi : {1785, 65535}) {
            const size_t count = size_t(n) * size_t(n);
            // Each form works with its own s buffer, and those buffers are not compared, so the
            // forms may leave different contents there; only the box result has to match. The 5 in
            // b1 exposes elements the SIMD form did not write.
            std::vector<uint16_t> a(count), s0(count), s1(count), b0(count), b1(count, 5);
            rng.fill_u16(a.data(), count, 0, hi);
            f.c.box_sums(a.data(), s0.data(), b0.data(), n);
            f.neon.box_sums(a.data(), s1.data(), b1.data(), n);
            ASSERT_TRUE(kcheck::same_elements(kcheck::case_text("n", n, "hi", hi), b0, b1, n));
        }
    }
}

// Falloffs with their zero tail anywhere (none, inside the first step, around
// the 1020 bound of the vector reads), every step shape and both scalings.
TEST(FusionKernels, FalloffTableNeonEqualsC) {
    forms f;
    kcheck::rng rng(22);
    struct scaling {
        int32_t scale;
        int shift;
    };
    // The scale is a fixed-point factor, with 8 or 16 fraction bits given by the shift. The
    // largest, 65025 = 255 * 255, with falloff 255 gives (65025 * 255 + 32768) >> 16 = 253, so
    // results still fit a byte.
    const scaling scalings[] = {{0, 8},    {1, 8},   {128, 8},     {253, 8},     {0, 16},
                                {255, 16}, {32640, 16}, {64515, 16}, {65025, 16}};
    for (int zero_from : {0, 1, 7, 100, 255, 256, 257, 1019, 1020, 1021, 1023, 1024}) {
        std::vector<uint8_t> falloff = rng.bytes(1024, 1, 255);
        for (int i = zero_from; i < 1024; ++i) falloff[size_t(i)] = 0;
        // The kernel is told where the zero tail begins. Output i takes falloff entry i * step,
        // and with step 255 output 5 would already need entry 1275, beyond the 1024 stored, so
        // positions from live_end on have to give 0 without being read.
        const int live_end = zero_from;  // falloff_live_end of this table
        for (int step : {0, 1, 2, 3, 4, 5, 7, 8, 9, 63, 64, 128, 254, 255}) {
            for (const scaling &sc : scalings) {
                std::vector<uint8_t> w0(256), w1(256, 77);
                f.c.falloff_table(falloff.data(), live_end, sc.scale, step, sc.shift, w0.data());
                f.neon.falloff_table(falloff.data(), live_end, sc.scale, step, sc.shift, w1.data());
                ASSERT_TRUE(kcheck::same_elements(kcheck::case_text("zero_from", zero_from, "step", step, "scale",
                                                                    sc.scale, "shift", sc.shift),
                                                  w0, w1));
            }
        }
    }
    // (253 * 255 + 128) >> 8 = 252 at step 0; step 64 reads entry 192, then the tail.
    std::vector<uint8_t> falloff(1024, 0);
    for (int i = 0; i < 256; ++i) falloff[size_t(i)] = uint8_t(255 - i);
    for (const fusion_dsp *d : {&f.c, &f.neon}) {
        uint8_t w[256];
        d->falloff_table(falloff.data(), 256, 253, 0, 8, w);
        EXPECT_EQ(w[0], 252);
        EXPECT_EQ(w[255], 252);
        d->falloff_table(falloff.data(), 256, 64515, 64, 16, w);
        // Entry 192 of the falloff is 255 - 192 = 63, so this is (64515 * 63 + 32768) >> 16 = 62.
        // The next output needs entry 256, which is exactly live_end, and is therefore 0.
        EXPECT_EQ(w[3], (64515 * 63 + 32768) >> 16);
        EXPECT_EQ(w[4], 0);
    }
}

// The worked examples, on both forms.
class FusionKernelExamples : public ::testing::TestWithParam<bool> {
protected:
    // Starts from the C table and replaces it as a whole when the parameter is true. The examples
    // below use absolute expected values, so each form is checked on its own.
    fusion_dsp dsp() const {
        fusion_dsp d;
        fusion_dsp_init_c(&d);
        if (GetParam()) d = *fusion_dsp_for(kcheck::simd_set());
        return d;
    }
};

TEST_P(FusionKernelExamples, IdenticalCandidateGivesEntryZeroEverywhere) {
    fusion_dsp d = dsp();
    kcheck::rng rng(21);
    auto half = rng.bytes(32 * 40);
    std::vector<uint8_t> table(256, 7);
    table[0] = 201;
    std::vector<uint8_t> wmap(1024);
    std::vector<uint16_t> dsum(1024, 0);
    // The same image is passed as candidate and reference, so each index is 0 and each weight is
    // table[0] = 201; the 7 elsewhere would reveal a wrong index. The map then feeds the luma
    // step, where a uniform map must come through the smoothing as 201 exactly, border included.
    d.half_weights(half.data(), half.data(), 40, table.data(), wmap.data(), dsum.data(), 32);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(dsum[i], 0);
    auto cand = rng.bytes(64 * 70);
    std::vector<uint16_t> ws(4096, 256);
    std::vector<int32_t> acc(4096, 0);
    d.luma_accumulate(wmap.data(), cand.data(), 70, ws.data(), acc.data(), 32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(ws[y * 64 + x], 256 + 201) << y << "," << x;
            ASSERT_EQ(acc[y * 64 + x], 201 * cand[y * 70 + x]) << y << "," << x;
        }
    }
}

TEST_P(FusionKernelExamples, SingleCornerWeightSmoothsWithMirroredEdges) {
    fusion_dsp d = dsp();
    std::vector<uint8_t> wmap(1024, 0), cand(64 * 64, 1);
    wmap[0] = 255;
    std::vector<uint16_t> ws(4096, 0);
    std::vector<int32_t> acc(4096, 0);
    d.luma_accumulate(wmap.data(), cand.data(), 64, ws.data(), acc.data(), 32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            int v = y / 2, u = x / 2;
            // The numbers agree with shares of 4/32 for a sample and its four side neighbours and
            // 3/32 for its four diagonal ones, 32/32 together: 255 * 4 / 32 = 31.9 gives 32 and
            // 255 * 3 / 32 = 23.9 gives 24. The corner gets no more than its side neighbour, so
            // its own weight is not counted again across the border. The candidate is 1
            // throughout, so products equal weights.
            int want = (v == 0 && u == 0) || (v + u == 1) ? 32 : (v == 1 && u == 1 ? 24 : 0);
            ASSERT_EQ(ws[y * 64 + x], want) << y << "," << x;
            ASSERT_EQ(acc[y * 64 + x], want) << y << "," << x;
        }
    }
}

TEST_P(FusionKernelExamples, LargestDifferencesReachLastEntryAndSum1785) {
    fusion_dsp d = dsp();
    std::vector<uint8_t> c(32 * 32, 255), r(32 * 32, 0), table(256, 0), wmap(1024);
    table[255] = 99;
    std::vector<uint16_t> dsum(1024, 0);
    // Seven calls on one buffer show the difference between the outputs: the weights are replaced
    // and stay at 99, while the sums grow to 7 * 255 = 1785.
    for (int k = 0; k < 7; ++k) d.half_weights(c.data(), r.data(), 32, table.data(), wmap.data(), dsum.data(), 32);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(wmap[i], 99);
        ASSERT_EQ(dsum[i], 1785);
    }
}

TEST_P(FusionKernelExamples, ChromaWeightFollowsOwnDifference) {
    fusion_dsp d = dsp();
    std::vector<uint8_t> cand(32 * 32), ref(32 * 32, 100), table(256);
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    // The difference runs from 0 to 49 and changes from one sample to the next, so smoothing or
    // sharing weights between neighbours would show. For i = 49 the weight is 206 and the product
    // 206 * 149 = 30694.
    for (int i = 0; i < 1024; ++i) cand[i] = uint8_t(100 + (i % 50));
    std::vector<uint16_t> ws(1024, 256);
    std::vector<int32_t> acc(1024, 0);
    d.chroma_accumulate(cand.data(), ref.data(), 32, table.data(), ws.data(), acc.data(), 32);
    for (int i = 0; i < 1024; ++i) {
        int w = 255 - (i % 50);
        ASSERT_EQ(ws[i], 256 + w);
        ASSERT_EQ(acc[i], w * cand[i]);
    }
}

TEST_P(FusionKernelExamples, NormaliserAndConversion) {
    fusion_dsp d = dsp();
    // {wsum, acc, window, expected addition}: weighted means truncate, the
    // window rounds, non-positive weights give 0.
    struct row {
        uint16_t ws;
        int32_t acc;
        uint16_t win;
        // A window of 4096 stands for 1. The second row has a mean of 77.99 and gives 77; mean 1
        // at half window gives 0.5 and rounds to 1; 255 * 2025 / 4096 = 126.07 gives 126. 0x8000
        // is negative as a signed weight, and -9 / 3 is a negative mean: both add 0.
        uint16_t add;
    } rows[] = {{256, 256 * 77, 4096, 77}, {300, 300 * 77 + 299, 4096, 77}, {256, 256 * 200, 2048, 100},
                {256, 256 * 1, 2048, 1},   {0x8000, 5000, 4096, 0},         {3, -9, 4096, 0},
                {1, 255, 4096, 255},       {7, 7 * 255, 45 * 45, 126}};
    const int n = sizeof rows / sizeof rows[0];
    // The output starts at 1000, so the check shows that the normaliser adds to the row instead of
    // replacing it; this is how overlapping windows can build up one sum.
    std::vector<uint16_t> out(n, 1000), ws(n), win(n);
    std::vector<int32_t> acc(n);
    for (int i = 0; i < n; ++i) {
        ws[i] = rows[i].ws;
        acc[i] = rows[i].acc;
        win[i] = rows[i].win;
    }
    d.normalize_row(out.data(), ws.data(), acc.data(), win.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], 1000 + rows[i].add) << "row " << i;

    // 4096 * sum / den, rounded half up and clamped.
    const uint16_t sum[] = {198, 197, 196, 0, 65535, 2025, 1, 0};
    const uint16_t den[] = {8100, 8100, 8100, 8100, 256, 8100, 8100, 0};
    // 197 * 4096 / 8100 = 99.6 rounds to 100 while 196 gives 99.1 and stays at 99; a sum of 1
    // gives 0.506 and becomes 1. Large quotients stop at 255, and 0 over a window sum of 0 gives
    // 0.
    const uint8_t want[] = {100, 100, 99, 0, 255, 255, 1, 0};
    uint8_t got[8];
    d.convert_luma_row(got, sum, den, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "pixel " << i;
}

// Runs each example twice, with the form's name as the suffix of the test name in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Forms, FusionKernelExamples, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "neon" : "c"; });

}  // namespace
