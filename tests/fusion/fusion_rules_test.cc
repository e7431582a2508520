#include <cmath>
#include <memory>
#include <vector>

#include "fusion/band_frame.h"
#include "fusion/outlier_finish.h"
#include "merge/merge_tables.h"
#include "tests/common/kernel_check.h"

namespace {

// One 64 x 64 tile of n frames laid out with luma stride 64, and the band
// context around it, for the tile steps of the variants.
struct tile_rig {
    static constexpr int pw = 64;
    std::unique_ptr<merge_params> p{new merge_params()};
    std::vector<std::vector<uint8_t>> y, u, v;
    std::vector<uint16_t> ws[3];
    std::vector<int32_t> ac[3];
    std::vector<uint8_t> scratch = std::vector<uint8_t>(4 * 64 * 64, 0);
    std::vector<uint8_t> lens = std::vector<uint8_t>(64 * 64, 0);
    std::vector<uint8_t> maxc = std::vector<uint8_t>(64 * 64, 0), minc = maxc;
    std::vector<uint8_t> dmap = std::vector<uint8_t>(32 * 32, 0);
    std::vector<uint8_t> wmap = std::vector<uint8_t>(32 * 32, 0);
    band_aux aux{};
    band_ctx bc{};
    tile_state ts{};

    explicit tile_rig(int n) {
        p->fuse_count = n;
        p->weight_sigma1 = 0.04f;
        p->weight_sigma1_uv = 0.05f;
        p->lum_sigma = 1.5f;
        p->reduce_outliers_sigma = 0.05f;
        merge_build_tables(p.get());
        y.assign(size_t(n), std::vector<uint8_t>(64 * 64, 100));
        u.assign(size_t(n), std::vector<uint8_t>(32 * 32, 128));
        v = u;
        ws[0].assign(64 * 64, 256);
        ac[0].assign(64 * 64, 0);
        for (int pl = 1; pl <= 2; ++pl) {
            ws[pl].assign(32 * 32, 256);
            ac[pl].assign(32 * 32, 0);
        }
        aux.lens_map = lens.data();
        // Mirror centres past the tile: lens[y * 64 + x] is the value at (y, x).
        aux.lens_stride = 64;
        aux.lens_mid_y = aux.lens_mid_x = 64;
        aux.max_count = maxc.data();
        aux.min_count = minc.data();
        aux.weight_map = wmap.data();
        bc.p = p.get();
        bc.aux = &aux;
        for (int pl = 0; pl < 3; ++pl) {
            bc.wsum[pl] = ws[pl].data();
            bc.acc[pl] = ac[pl].data();
        }
        bc.diff_scratch = scratch.data();
        bc.diff_map = dmap.data();
        bc.pw = pw;
        bc.ph = pw;
        bc.dsp = fusion_dsp_get();
        ts.n = n;
    }
    // Pointers and the reference-initialised tile sums, once the pixels are set.
    void start() {
        for (int j = 0; j < ts.n; ++j) {
            ts.y[j] = y[size_t(j)].data();
            ts.u[j] = u[size_t(j)].data();
            ts.v[j] = v[size_t(j)].data();
        }
        for (int i = 0; i < 64 * 64; ++i) ac[0][size_t(i)] = 256 * y[0][size_t(i)];
        for (int i = 0; i < 32 * 32; ++i) {
            ac[1][size_t(i)] = 256 * u[0][size_t(i)];
            ac[2][size_t(i)] = 256 * v[0][size_t(i)];
        }
        tile_means(ts.y[0], ts.u[0], ts.v[0], pw, &ts.mY, &ts.mU, &ts.mV, &ts.dev);
    }
    uint16_t *diff_sum() { return reinterpret_cast<uint16_t *>(scratch.data() + SCRATCH_DIFF_SUM); }
    uint16_t *box_sum() { return reinterpret_cast<uint16_t *>(scratch.data() + SCRATCH_BOX_SUM); }
};

TEST(FusionRules, ReferenceThatStandsOutLosesWeight) {
    // {reference, frame 1, frame 2, reference is max, reference is min}
    struct row {
        int p0, p1, p2;
        bool max, min;
    } rows[] = {{106, 100, 100, true, false}, {104, 100, 103, false, false}, {94, 100, 100, false, true},
                {105, 100, 100, true, false}, {100, 95, 105, false, false},  {100, 100, 100, false, false}};
    for (const row &r : rows) {
        tile_rig t(3);
        const int py = 10, px = 20, i = py * 64 + px;
        t.y[0][i] = uint8_t(r.p0);
        t.y[1][i] = uint8_t(r.p1);
        t.y[2][i] = uint8_t(r.p2);
        t.start();
        for (int k = 0; k < 1024; ++k) t.diff_sum()[k] = 10;  // box sums of 250 everywhere
        luma_tile_finish(&t.bc, &t.ts);
        const int R = t.p->outlier_table[250];
        ASSERT_GT(R, 0);
        ASSERT_LT(R, 255);
        const bool hit = r.max || r.min;
        EXPECT_EQ(t.ws[0][i], hit ? 256 - R : 256) << r.p0 << "/" << r.p1 << "/" << r.p2;
        EXPECT_EQ(t.ac[0][i], (hit ? 256 - R : 256) * r.p0);
        EXPECT_EQ(t.maxc[i], r.max ? 1 : 0);
        EXPECT_EQ(t.minc[i], r.min ? 1 : 0);
        // Every other pixel agrees across frames and keeps its weight.
        EXPECT_EQ(t.ws[0][i + 1], 256);
        // Difference map: D[10] = (10 / 2) >> 2 = 1 at every position.
        for (int k = 0; k < 1024; ++k) ASSERT_EQ(t.dmap[k], 1);
    }
}

TEST(FusionRules, BrightTexturedCentreTileSkipsTheOutlierHandling) {
    tile_rig t(3);
    t.p->reduce_len_thr = 100;
    t.p->reduce_lum_thr = 10;
    t.p->reduce_var_thr = 3;
    for (int i = 0; i < 64 * 64; ++i) t.y[0][i] = t.y[1][i] = t.y[2][i] = uint8_t((i * 37) % 200 + 20);
    t.y[0][5] = 250;
    t.lens[32 * 64 + 32] = 101;
    t.start();
    ASSERT_GT(t.ts.dev, 3);
    luma_tile_finish(&t.bc, &t.ts);
    EXPECT_EQ(t.ws[0][5], 256);
    EXPECT_EQ(t.maxc[5], 0);
    t.lens[32 * 64 + 32] = 100;  // not beyond the threshold: handled
    luma_tile_finish(&t.bc, &t.ts);
    EXPECT_LT(t.ws[0][5], 256);
    EXPECT_EQ(t.maxc[5], 1);
}

TEST(FusionRules, RingReinforcementAddsToTheRingOnly) {
    tile_rig t(2);
    t.p->increase_ratio = 16;
    t.p->unaligned_thr = -1.0f;  // every tile that reaches the test is reinforced
    for (auto &k : t.p->lens_knee) k = 128;
    t.p->mismatch_gain[1] = 200;  // box sums 0 give f = 1
    t.start();
    luma_tile_finish(&t.bc, &t.ts);
    // ((128 * 16 + 128) >> 8) * ((128 * 200 + 128) >> 8) = 8 * 100.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool ring = y < 16 || y >= 48 || x < 16 || x >= 48;
            ASSERT_EQ(t.ws[0][y * 64 + x], ring ? 1056 : 256) << y << "," << x;
            ASSERT_EQ(t.ac[0][y * 64 + x], (ring ? 1056 : 256) * 100);
        }
}

TEST(FusionRules, RingReinforcementKeepsTheWeightSumBelow32768) {
    tile_rig t(2);
    t.p->increase_ratio = 255;
    t.p->unaligned_thr = -1.0f;
    for (auto &k : t.p->lens_knee) k = 255;
    for (auto &g : t.p->mismatch_gain) g = 255;
    for (int i = 0; i < 64 * 64; ++i) t.y[0][i] = t.y[1][i] = uint8_t(40 + i % 150);
    t.start();
    luma_tile_finish(&t.bc, &t.ts);
    // 254 * 254 would wrap the signed sum negative; the ring stays the
    // weighted mean, here the reference itself.
    std::vector<uint16_t> out(64, 0), win(64, 4096);
    for (int y = 0; y < 64; ++y) {
        std::fill(out.begin(), out.end(), 0);
        fusion_dsp_get()->normalize_row(out.data(), &t.ws[0][y * 64], &t.ac[0][y * 64], win.data(), 64);
        for (int x = 0; x < 64; ++x) {
            const bool ring = y < 16 || y >= 48 || x < 16 || x >= 48;
            ASSERT_EQ(t.ws[0][y * 64 + x], ring ? 32767 : 256) << y << "," << x;
            ASSERT_EQ(out[x], t.y[0][y * 64 + x]) << y << "," << x;
        }
    }
}

TEST(FusionRules, UnalignedCountStartsAtZeroForEveryTile) {
    tile_rig t(3);
    t.p->increase_ratio = 16;
    t.p->unaligned_thr = 0.3f;  // more than 921 ring pixels
    for (auto &k : t.p->lens_knee) k = 128;
    for (auto &g : t.p->mismatch_gain) g = 200;  // 8 * 100 added per reinforced pixel
    // First tile: every ring pixel differs between frames, with box sums
    // above 1524 (A = 62 gives 1550).
    for (int i = 0; i < 64 * 64; ++i) t.y[1][i] = 110;
    t.start();
    for (int k = 0; k < 1024; ++k) t.diff_sum()[k] = 62;
    luma_tile_finish(&t.bc, &t.ts);
    EXPECT_EQ(t.ws[0][0], 256 - t.p->outlier_table[1550] + 800);  // rejected, then reinforced
    // Second tile: 384 ring pixels (rows y % 8 == 0) disagree, below the
    // threshold on its own, above it if the first tile's count carried over.
    for (int i = 0; i < 64 * 64; ++i) t.y[1][i] = (i / 64) % 8 == 0 ? 110 : 100;
    for (int i = 0; i < 64 * 64; ++i) t.y[2][i] = 100;
    t.start();
    std::fill(t.ws[0].begin(), t.ws[0].end(), uint16_t(256));
    luma_tile_finish(&t.bc, &t.ts);
    // Row 1 agrees: no rejection, and no reinforcement.
    EXPECT_EQ(t.ws[0][64], 256);
}

TEST(FusionRules, ChromaReinforcementNeedsMoreThan102BusyPositions) {
    for (int busy : {102, 103}) {
        tile_rig t(2);
        t.p->lens_corner = 100;
        // Lens 100 + corner 100 = 200 on the left half; 0 + 100 on the right.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 32; ++x) t.lens[y * 64 + x] = 100;
        t.start();
        for (int k = 0; k < busy; ++k) t.box_sum()[k * 5] = 275;  // columns 0, 5, 10, ... of the first rows
        chroma_reinforce(&t.bc, &t.ts);
        for (int pl = 1; pl <= 2; ++pl) {
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    const int i = y * 32 + x;
                    int e = 0;
                    // d = 200: 23 * 9 where f = 11 (box sum 275), 23 where f = 1;
                    // d = 100: 12 * 4 where f = 11, 0 where f = 1.
                    const bool hot = t.box_sum()[i] > 274;
                    if (busy > 102) e = x < 16 ? (hot ? 23 * 9 : 23) : (hot ? 12 * 4 : 0);
                    ASSERT_EQ(t.ws[pl][i], 256 + e) << busy << " plane " << pl << " " << y << "," << x;
                    ASSERT_EQ(t.ac[pl][i], (256 + e) * 128);
                }
            }
        }
    }
}

TEST(FusionRules, LumaTableFromMeansNoiseAndBrightness) {
    tile_rig t(2);
    uint8_t sy = 0;
    t.p->sigma_y[1] = &sy;
    for (int i = 0; i < 1024; ++i) t.p->luma_falloff[i] = i < 256 ? 200 : 0;
    t.p->luma_falloff[0] = 255;
    t.start();
    t.ts.strength = 255;
    const int mY = t.ts.mY;  // 400: flat 100
    ASSERT_EQ(mY, 400);
    struct row {
        int bD, sigma, d, want;
    } rows[] = {
        {255, 0, 0, 251},  {255, 0, 200, 251},  // equal means: h = 253; step 0 reads entry 0
        {128, 0, 77, 126},                      // (253 * 128 * 255 + 32768) >> 16
        {255, 64, 3, 197},                      // step 64: index 192 -> 200
        {255, 64, 4, 0},   {255, 64, 255, 0},   // index 256 and beyond: weight 0
    };
    for (const row &r : rows) {
        t.p->lum_table[mY / 4] = uint8_t(r.bD);
        sy = uint8_t(r.sigma);
        uint8_t LY[256], every[256];
        luma_table_mode0(fusion_dsp_get(), t.p.get(), &t.ts, 1, t.ts.mY, t.ts.mU, t.ts.mV,
                         falloff_live_end(t.p->luma_falloff), LY);
        EXPECT_EQ(LY[r.d], r.want) << "bD " << r.bD << " sigma " << r.sigma << " d " << r.d;
        // An end of 1024 reads every entry: the shortcut past the zero tail
        // gives the same table.
        luma_table_mode0(fusion_dsp_get(), t.p.get(), &t.ts, 1, t.ts.mY, t.ts.mU, t.ts.mV, 1024, every);
        for (int d = 0; d < 256; ++d) ASSERT_EQ(every[d], LY[d]) << "sigma " << r.sigma << " d " << d;
    }
}

TEST(FusionRules, FalloffWeightsSkipOnlyTheZeroTail) {
    kcheck::rng rng(6);
    for (int zero_from : {0, 1, 100, 256, 1023, 1024}) {
        uint8_t falloff[1024];
        rng.fill_u8(falloff, 1024, 1, 255);
        for (int i = zero_from; i < 1024; ++i) falloff[i] = 0;
        ASSERT_EQ(zero_from, falloff_live_end(falloff));
        for (int step : {0, 1, 3, 64, 255}) {
            for (int h : {0, 1, 128, 253}) {
                uint8_t w[256];
                fusion_dsp_get()->falloff_table(falloff, falloff_live_end(falloff), h, step, 8, w);
                for (int d = 0; d < 256; ++d)
                    ASSERT_EQ((h * falloff[std::min(d * step, 1023)] + 128) >> 8, w[d])
                        << "zero from " << zero_from << " step " << step << " h " << h << " d " << d;
            }
        }
    }
}

// A band keeps a frame's weight table while its scale and step repeat, and
// builds it again when either changes.
TEST(FusionRules, KeptWeightTablesFollowTheirKey) {
    std::vector<uint8_t> falloff(1024, 0);
    for (int i = 0; i < 256; ++i) falloff[size_t(i)] = uint8_t(255 - i);
    const fusion_dsp *dsp = fusion_dsp_get();
    table_key key{-1, -1};
    uint8_t w[256];
    struct step_case {
        int32_t scale, step;
        bool built;
    } cases[] = {{253, 3, true}, {253, 3, false}, {253, 4, true}, {200, 4, true}, {200, 4, false}, {0, 4, true}};
    for (const step_case &c : cases) {
        std::fill(w, w + 256, uint8_t(99));
        falloff_table_kept(dsp, &key, falloff.data(), 256, c.scale, c.step, 8, w);
        EXPECT_EQ(key.scale, c.scale);
        EXPECT_EQ(key.step, c.step);
        // Entry 1 reads falloff[step]; a kept table leaves w as it was.
        const int want = c.built ? (c.scale * (255 - c.step) + 128) >> 8 : 99;
        EXPECT_EQ(w[1], want) << c.scale << " " << c.step;
    }
}

TEST(FusionRules, TileMeansInQuarterLevelsAndDeviation) {
    std::vector<uint8_t> yv(64 * 64), uv(32 * 32, 7), vv(32 * 32, 255);
    for (int i = 0; i < 64 * 64; ++i) yv[i] = uint8_t(i % 64);
    int mY, mU, mV, dev;
    tile_means(yv.data(), uv.data(), vv.data(), 64, &mY, &mU, &mV, &dev);
    EXPECT_EQ(mY, 126);  // 4 * 31.5
    EXPECT_EQ(mU, 28);
    EXPECT_EQ(mV, 1020);
    EXPECT_EQ(dev, 16);  // mean |x - 31| over 0 .. 63
}

int mirror32(int i) { return i < 0 ? -i : (i > 31 ? 62 - i : i); }

TEST(FusionRules, BoxSumsMirrorWithoutRepeatingTheEdge) {
    kcheck::rng rng(5);
    std::vector<uint16_t> a(1024), b(1024);
    std::vector<uint16_t> row_sums(1024);
    rng.fill_u16(a.data(), a.size(), 0, 1785);
    fusion_dsp_get()->box_sums(a.data(), row_sums.data(), b.data(), 32);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) {
            int s = 0;
            for (int dv = -2; dv <= 2; ++dv)
                for (int du = -2; du <= 2; ++du) s += a[mirror32(v + dv) * 32 + mirror32(u + du)];
            ASSERT_EQ(b[v * 32 + u], s) << v << "," << u;
        }
    std::fill(a.begin(), a.end(), 1785);
    fusion_dsp_get()->box_sums(a.data(), row_sums.data(), b.data(), 32);
    for (uint16_t s : b) ASSERT_EQ(s, 25 * 1785);
    // Difference sums wrap at 16 bits; the box sums keep that wrap.
    std::fill(a.begin(), a.end(), 60000);
    fusion_dsp_get()->box_sums(a.data(), row_sums.data(), b.data(), 32);
    for (uint16_t s : b) ASSERT_EQ(s, uint16_t(25 * 60000));
}

TEST(FusionRules, KneeTableAndLensFloor) {
    struct knee_row {
        int corner, x, want;
    } knees[] = {{0, 1, 1},      {0, 128, 128},  {0, 254, 254}, {0, 255, 255},
                 {200, 54, 251}, {200, 55, 255}, {255, 0, 255}, {255, 200, 255}};
    for (const knee_row &r : knees) {
        uint8_t K[256];
        knee_table_build(K, uint8_t(r.corner));
        EXPECT_EQ(K[r.x], r.want) << "corner " << r.corner << " x " << r.x;
    }
    struct floor_row {
        float ratio;
        int want;
    } floors[] = {{0.3f, 178}, {0.0f, 255}, {-1.0f, 255},  {1.0f, 0},
                  {2.0f, 0},   {1e30f, 0},  {-1e30f, 255}, {std::nanf(""), 0}};
    for (const floor_row &r : floors) EXPECT_EQ(lens_floor_from_ratio(r.ratio), r.want) << r.ratio;

    // Strength: the knee of the centre lens value, never below L; L = 255
    // (ratio <= 0) gives 255 everywhere.
    uint8_t K[256];
    knee_table_build(K, 155);  // d = 100: K[x] = 256 x / 100
    struct strength_row {
        int L, centre, want;
    } strengths[] = {{178, 50, 178}, {178, 80, 204}, {100, 99, 253}, {0, 0, 0}, {255, 0, 255}, {254, 0, 254}};
    for (const strength_row &r : strengths)
        EXPECT_EQ(tile_lens_strength(r.L, K, uint8_t(r.centre)), r.want) << r.L << " " << r.centre;
}

}  // namespace
