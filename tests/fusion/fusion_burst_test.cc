#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/common/kernel_check.h"
#include "tests/common/test_support.h"
#include "tests/fusion/fusion_fixture.h"

namespace {

using fusiontest::burst;

struct size_case {
    int W, H;
};

// Small and odd shapes, sides not multiples of 32, and heights whose last
// band starts at the last tile row (T_row_max 3, 6, 9 with a shifted row).
const size_case kSizes[] = {{64, 64}, {66, 70}, {96, 130}, {130, 66}, {100, 170}, {64, 270}, {160, 96}};
const int kModes[] = {0, 1, 2};

std::string case_name(int W, int H, int n, int mode) {
    return std::to_string(W) + "x" + std::to_string(H) + " n=" + std::to_string(n) + " mode=" + std::to_string(mode);
}

TEST(FusionBurst, SingleFrameComesBackAsTheReference) {
    for (const size_case &s : kSizes) {
        for (int mode : kModes) {
            burst b(s.W, s.H, 1, mode);
            b.frames[0] = testsupport::make_frame(s.W, s.H, 3, 0, 0, 6.0f);
            b.run();
            ASSERT_LE(fusiontest::max_abs_diff(b.out.data(), b.frames[0].data(), b.out.size()), 1)
                << case_name(s.W, s.H, 1, mode);
        }
    }
}

TEST(FusionBurst, IdenticalFramesComeBackUnchanged) {
    for (const size_case &s : kSizes) {
        for (int mode : kModes) {
            for (int n : {2, 8}) {
                burst b(s.W, s.H, n, mode);
                for (int k = 0; k < n; ++k) b.frames[size_t(k)] = testsupport::make_frame(s.W, s.H, 5, 0, 0, 5.0f);
                b.run();
                const std::string what = case_name(s.W, s.H, n, mode);
                ASSERT_LE(fusiontest::max_abs_diff(b.out.data(), b.frames[0].data(), b.out.size()), 1) << what;
                // No pixel stands out from identical frames.
                ASSERT_EQ(*std::max_element(b.max_map.begin(), b.max_map.end()), 0) << what;
                ASSERT_EQ(*std::max_element(b.min_map.begin(), b.min_map.end()), 0) << what;
            }
        }
    }
}

TEST(FusionBurst, EveryOutputByteIsWritten) {
    // A byte the fusion skipped would keep the prefill: two prefills, one result.
    for (const size_case &s : kSizes) {
        std::vector<uint8_t> result[2];
        for (int v = 0; v < 2; ++v) {
            burst b(s.W, s.H, 3, 0);
            for (int k = 0; k < 3; ++k) b.frames[size_t(k)] = testsupport::make_frame(s.W, s.H, 9, k, -k, 8.0f);
            b.prefill = v ? 0xFF : 0x00;
            b.run();
            result[v] = b.out;
        }
        ASSERT_EQ(result[0], result[1]) << case_name(s.W, s.H, 3, 0);
    }
}

// Noisy copies of one scene, moved by known even shifts, with the alignment's
// displacements set to those shifts: the fused luma is much closer to the
// clean scene than the reference is, and no tile or band border shows.
TEST(FusionBurst, NoisyShiftedBurstLosesNoise) {
    const int W = 256, H = 170;
    const int shifts[][2] = {{0, 0}, {2, -4}, {-6, 2}, {4, 6}, {-2, -2}, {6, -6}, {0, 4}};
    const auto clean = testsupport::make_frame(W, H, 1, 0, 0, 0.0f);
    for (int mode : kModes) {
        const int n = mode == 0 ? 7 : 5;
        burst b(W, H, n, mode, fusiontest::bundled_tuning(8.0f));  // the level for noise of sigma 10
        for (int k = 0; k < n; ++k) {
            b.frames[size_t(k)] = testsupport::make_frame(W, H, uint32_t(10 + k), shifts[k][0], shifts[k][1], 10.0f);
            if (k > 0) b.shift(k, shifts[k][0], shifts[k][1]);
        }
        b.run();
        // Compare away from the picture edge, where shifted content is invented.
        double se_ref = 0, se_out = 0;
        std::vector<double> row_err(size_t(H), 0.0);
        int count = 0;
        for (int y = 8; y < H - 8; ++y) {
            for (int x = 8; x < W - 8; ++x) {
                const size_t i = size_t(y) * W + x;
                const double dr = double(b.frames[0][i]) - clean[i], dout = double(b.out[i]) - clean[i];
                se_ref += dr * dr;
                se_out += dout * dout;
                row_err[size_t(y)] += dout * dout;
                ++count;
            }
        }
        const double psnr_ref = 10 * std::log10(255.0 * 255.0 * count / se_ref);
        const double psnr_out = 10 * std::log10(255.0 * 255.0 * count / se_out);
        EXPECT_GT(psnr_out, psnr_ref + 4.0) << "mode " << mode << ": " << psnr_ref << " dB -> " << psnr_out << " dB";
        // Rows at tile borders (every 32, and the shifted last row) and band
        // borders are no worse than the rest (the rows nearest the picture
        // edge see invented content in the shifted frames).
        const double mean_row = se_out / (H - 16);
        for (int y = 16; y < H - 16; ++y) {
            if (y % 32 == 0 || y % 32 == 31 || y == H - 32 || y == H - 33) {
                EXPECT_LT(row_err[size_t(y)], 2.0 * mean_row) << "mode " << mode << " row " << y;
            }
        }
    }
}

TEST(FusionBurst, SameBytesForOneWorkerFourWorkersAndInlineBands) {
    const size_case sizes[] = {{96, 130}, {200, 270}};
    for (const size_case &s : sizes) {
        for (int mode : kModes) {
            std::vector<uint8_t> outs[3], maps[3];
            for (int v = 0; v < 3; ++v) {
                burst b(s.W, s.H, 4, mode);
                for (int k = 0; k < 4; ++k) {
                    b.frames[size_t(k)] = testsupport::make_frame(s.W, s.H, uint32_t(20 + k), 2 * k, -2 * k, 9.0f);
                    if (k) b.shift(k, 2 * k, -2 * k);
                }
                b.merge_threads = v == 1 ? 1 : 4;
                b.fail_band_queue = v == 2;
                b.run();
                outs[v] = b.out;
                maps[v] = b.max_map;
            }
            const std::string what = case_name(s.W, s.H, 4, mode);
            ASSERT_EQ(outs[0], outs[1]) << what;
            ASSERT_EQ(outs[0], outs[2]) << what;
            ASSERT_EQ(maps[0], maps[1]) << what;
            ASSERT_EQ(maps[0], maps[2]) << what;
        }
    }
}

// Without the outside matching, displacements far outside the picture at the
// first and last tile rows and columns behave as the candidate clamped to the
// nearest inside position.
TEST(FusionBurst, CandidatesOutsideThePictureAreClamped) {
    const size_case sizes[] = {{64, 64}, {96, 130}, {130, 66}};
    tuning_param t = fusiontest::bundled_tuning();
    t.mv_t0 = t.mv_t1 = t.mv_t2 = t.mv_t3 = 1000;  // noise bytes independent of the vectors
    t.outside_match_enable = 0;
    for (const size_case &s : sizes) {
        for (int mode : kModes) {
            std::vector<uint8_t> result[2];
            for (int v = 0; v < 2; ++v) {
                burst b(s.W, s.H, 3, mode, t);
                for (int k = 0; k < 3; ++k)
                    b.frames[size_t(k)] = testsupport::make_frame(s.W, s.H, uint32_t(30 + k), 0, 0, 9.0f);
                const int R = b.h->T_row_max, C = b.h->T_col_max;
                for (int k = 1; k < 3; ++k) {
                    for (int r = 0; r < R; ++r) {
                        for (int c = 0; c < C; ++c) {
                            int16_t dy = 0, dx = 0;
                            if (v == 1) {
                                dy = r == 0 ? -21 : (r == R - 1 ? 40 : 0);
                                dx = c == 0 ? -21 : (c == C - 1 ? 40 : 0);
                            }
                            b.h->tile_buf_a[k - 1][r * C + c] = dy;
                            b.h->tile_buf_b[k - 1][r * C + c] = dx;
                        }
                    }
                }
                b.run();
                result[v] = b.out;
            }
            ASSERT_EQ(result[0], result[1]) << case_name(s.W, s.H, 3, mode);
        }
    }
}

// Each band sums into rings of one tile's rows and clears every row it
// finishes: after the run every ring reads zero again, also where the last
// band starts at the last tile row and that row is shifted up (its tiles begin
// above the band's rows), and the picture stays the frames' mean.
TEST(FusionBurst, BandRingsAreClearedOnceFinished) {
    const size_case sizes[] = {{64, 70}, {96, 170}, {64, 270}, {64, 288}, {130, 446}};
    for (const size_case &s : sizes) {
        for (int mode : kModes) {
            burst b(s.W, s.H, 2, mode);
            for (int k = 0; k < 2; ++k) b.frames[size_t(k)] = testsupport::make_frame(s.W, s.H, 40, 0, 0, 4.0f);
            bool checked = false;
            b.inspect = [&](const merge_params *p) {
                const size_t pw = size_t(p->pw);
                const size_t luma = 4 * 64 * pw, chroma = 4 * 32 * (pw / 2);
                const uint16_t *sums[3] = {p->band_out[0], p->band_out[1], p->band_out[2]};
                const size_t sizes_of[3] = {luma, chroma, chroma};
                for (int pl = 0; pl < 3; ++pl)
                    for (size_t j = 0; j < sizes_of[pl]; ++j)
                        ASSERT_EQ(sums[pl][j], 0) << case_name(s.W, s.H, 2, mode) << " plane " << pl << " ring sample " << j;
                for (size_t j = 0; j < luma; ++j) {
                    ASSERT_EQ(p->max_count[j], 0) << case_name(s.W, s.H, 2, mode) << " max count ring byte " << j;
                    ASSERT_EQ(p->min_count[j], 0) << case_name(s.W, s.H, 2, mode) << " min count ring byte " << j;
                }
                checked = true;
            };
            b.run();
            ASSERT_TRUE(checked);
            ASSERT_LE(fusiontest::max_abs_diff(b.out.data(), b.frames[0].data(), b.out.size()), 1)
                << case_name(s.W, s.H, 2, mode);
        }
    }
}

// The longest sides with eight frames and wild displacements: every read and
// write stays inside the buffers (checked under the address sanitizer), and
// the picture stays the weighted mean of nearby frames.
TEST(FusionBurst, LongestSidesWithWildDisplacements) {
    const size_case sizes[] = {{9000, 64}, {64, 9000}};
    for (const size_case &s : sizes) {
        const auto frame = testsupport::make_frame(s.W, s.H, 60, 0, 0, 3.0f);
        for (int mode : kModes) {
            burst b(s.W, s.H, 8, mode);
            for (int k = 0; k < 8; ++k) b.frames[size_t(k)] = frame;
            kcheck::rng rng(uint32_t(s.W + mode));
            for (int k = 1; k < 8; ++k) {
                rng.fill_i16(b.h->tile_buf_a[k - 1], size_t(b.tiles()), -300, 300);
                rng.fill_i16(b.h->tile_buf_b[k - 1], size_t(b.tiles()), -300, 300);
            }
            b.run();
            // Identical frames: any candidate position is inside, so the
            // result can only move by what misplaced content brings in.
            double se = 0;
            for (size_t i = 0; i < size_t(s.W) * s.H; ++i) se += std::pow(double(b.out[i]) - b.frames[0][i], 2);
            EXPECT_LT(se / (double(s.W) * s.H), 400.0) << case_name(s.W, s.H, 8, mode);
        }
    }
}

TEST(FusionBurst, TimerLinesNameTheVariantAndItsTileRows) {
    struct row {
        int W, H;
        const char *bands[4];
    } rows[] = {{96, 130, {"(0 to 2)\n", "(2 to 4)\n", "(4 to 5)\n", "(6 to 5)\n"}},  // T_row_max 5
                {64, 3000, {"(0 to 24)\n", "(24 to 48)\n", "(48 to 72)\n", "(72 to 94)\n"}}};
    for (const row &r : rows) {
        for (int mode : {0, 1, 7}) {
            burst b(r.W, r.H, 2, mode);
            log_capture_start();
            b.run();
            auto lines = log_capture_stop();
            const int tag = mode > 1 ? 2 : mode;
            for (const char *band : r.bands) {
                std::string tail = " ms. plus " + std::to_string(tag) + " " + band;
                EXPECT_TRUE(log_captured(lines, tail, true)) << r.H << ": " << tail;
            }
            EXPECT_TRUE(log_captured(lines, "MFNR_5_TIMER: ----core_merge_blks ", true));
        }
    }
}

// A reference pixel brighter than every other frame: modes 0 and 1 lower its
// weight and count it in max_map; the plain mode keeps the reference weight.
TEST(FusionBurst, StandOutReferencePixel) {
    const int W = 128, H = 128, y = 61, x = 67;
    int spike_out[3];
    for (int mode : kModes) {
        burst b(W, H, 3, mode, fusiontest::bundled_tuning(8.0f));  // falloffs wide enough to merge a 60-level step
        for (int k = 0; k < 3; ++k) {
            std::fill(b.frames[size_t(k)].begin(), b.frames[size_t(k)].begin() + W * H, uint8_t(100));
            std::fill(b.frames[size_t(k)].begin() + W * H, b.frames[size_t(k)].end(), uint8_t(128));
        }
        b.frames[0][size_t(y) * W + x] = 160;
        b.run();
        spike_out[mode] = b.out[size_t(y) * W + x];
        const size_t pw = size_t(W) + 32, at = size_t(y + 16) * pw + size_t(x + 16);
        const int peak = *std::max_element(b.max_map.begin(), b.max_map.end());
        if (mode == 2) {
            EXPECT_EQ(peak, 0);
        } else {
            EXPECT_EQ(b.max_map[at], 4) << "mode " << mode;  // four covering tiles
            EXPECT_EQ(peak, 4);
        }
        EXPECT_EQ(*std::max_element(b.min_map.begin(), b.min_map.end()), 0);
    }
    EXPECT_LT(spike_out[0], spike_out[2]);
    EXPECT_LT(spike_out[1], spike_out[2]);
}

}  // namespace
