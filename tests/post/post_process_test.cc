/*
 * Drives post_process end to end through a pp_session and checks the stages it logs, the memory it
 * plans, how it fails and which pixels it changes. A case turns tuning() values into a pp_tuning
 * and gives it to a pp_session with a picture size, frame count and, where it matters, a thread
 * count. The logging tests must open the capture before the call and close it before reading the
 * lines. The memory test stops after ppInit to look at pp_work, so it frees the block itself.
 * Allocation failure is a switch outside the session and has to be set back to 0 after use.
 */
#include <algorithm>

#include "post/post_memory.h"
#include "tests/post/post_fixture.h"

using posttest::pp_session;
using posttest::pp_tuning;

namespace {

// Sharpening and the pyramid default to on, so a case that wants them off passes 0.0f and 0.
// Fields of pp_tuning not set here keep their own defaults.
pp_tuning tuning(int mode, float ghost, float ref, float green, float sharpen = 1.0f, int msd = 1) {
    pp_tuning t;
    t.mode = mode;
    t.ghost = ghost;
    t.ref = ref;
    t.green = green;
    t.sharpen = sharpen;
    t.msd = msd;
    return t;
}

}  // namespace

TEST(PostProcess, StageOrderSkipsAndTimingLines) {
    struct stage_case {
        const char *name;
        pp_tuning t;
        std::vector<std::string> stages;
    };
    // Shared ending of the mode 0 lists. The case with msd 0 spells its ending out because it
    // lacks the multi_scale_denoise entry, while the sharpen entry stays even at strength 0.
    const std::vector<std::string> tail = {"img_pre_process sharpen_img", "img_pre_process multi_scale_denoise",
                                           "single_noise", "deinit"};
    auto with_tail = [&](std::vector<std::string> v) {
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // Thresholds are strict: add-backs of exactly 0.005 log no add-back stage. A ghost strength of
    // 0 or -1 skips ghost_denoise. The dilate and lens map entries come and go with the reference
    // add-back, so a green-only case goes from the resize straight to green_ref_addback.
    const stage_case cases[] = {
        {"mode 0, everything on", tuning(0, 1.0f, 1.0f, 1.0f),
         with_tail({"init", "downscale", "ghost_denoise", "get_ref_hmap", "cal_gradient_map", "gauss_filter",
                    "ResizeBilinearFloat(1/16)", "imdilate", "get_Lens_map", "lum_ref_enhance",
                    "green_ref_addback"})},
        {"mode 0, add-backs at 0.005", tuning(0, 0.0f, 0.005f, 0.005f),
         with_tail({"init", "downscale", "get_ref_hmap", "cal_gradient_map", "gauss_filter",
                    "ResizeBilinearFloat(1/16)"})},
        {"mode 0, reference only", tuning(0, -1.0f, 0.5f, 0.0f),
         with_tail({"init", "downscale", "get_ref_hmap", "cal_gradient_map", "gauss_filter",
                    "ResizeBilinearFloat(1/16)", "imdilate", "get_Lens_map", "lum_ref_enhance"})},
        {"mode 0, no denoise", tuning(0, 0.0f, 0.0f, 0.3f, 0.0f, 0),
         {"init", "downscale", "get_ref_hmap", "cal_gradient_map", "gauss_filter", "ResizeBilinearFloat(1/16)",
          "green_ref_addback", "img_pre_process sharpen_img", "single_noise", "deinit"}},
        {"mode 1 with ghost", tuning(1, 0.7f, 1.0f, 1.0f), {"init", "ghost_denoise", "single_noise", "deinit"}},
        {"mode 1 without ghost", tuning(1, 0.0f, 1.0f, 1.0f), {"init", "single_noise", "deinit"}},
    };
    for (const stage_case &c : cases) {
        pp_session s(128, 96, 3, c.t);
        log_capture_start();
        EXPECT_EQ(post_process(s.h), 0) << c.name;
        const auto lines = log_capture_stop();
        // Compares the whole list, so a missing, extra or reordered stage fails.
        EXPECT_EQ(posttest::timer_names(lines), c.stages) << c.name;
        EXPECT_TRUE(log_captured(lines, "MFNR_5_TIMER: ---------- ", true)) << c.name;
        EXPECT_TRUE(log_captured(lines, " ms. post_process\n", true)) << c.name;
        for (const log_record &l : lines) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            if (l.message.rfind("MFNR_5_TIMER", 0) == 0) {
                EXPECT_EQ(l.priority, MFNR_LOG_INFO) << l.message;
            }
        }
    }
}

namespace {

std::string memory_line(long long bytes, const void *pos) {
    char text[160];
    // Has to reproduce the logged text character for character, including the float division
    // before %f: 307200 bytes print as 0.292969 MB.
    std::snprintf(text, sizeof text, "MFNR_MEM: post_process memory %d bytes, pos = %p, (%f MB)\n", int(bytes), pos,
                  double(float(bytes) / 1024.0f / 1024.0f));
    return text;
}

// Rounds a non-negative size up to a multiple of 64: 1683158 becomes 1683200, and 307200 stays as
// it is.
long long align64(long long v) { return (v + 63) & ~63LL; }

}  // namespace

TEST(PostProcess, MemoryPlanUsesLentFrames) {
    const int W = 640, H = 480;
    // At 640 x 480, P is 307200 and Ph is 115200. Together they take 422400 bytes, which fits in
    // one lent frame of W x H x 3 / 2 = 460800.
    const long long P = align64(W * H), Ph = align64((3 * ((W / 2) * H / 2)) / 2);
    const long long S = align64((long long)(4.0 * (W + 4) * (H + 4) * 1.35));
    // Ghost maps of 640 x 480 (T_row_max 15): bands of R = 128 rows, padded width 672;
    // the quarter-size mean map of each band (40 x 168) gets a place of its own.
    const long long Gm = 4LL * (128 + 32) * 672, Gd = 4LL * (64 + 16) * 336, Gmean = 4 * align64(40 * 168);
    // 311696 + 3135 = 314831, cut down to 314816. Of the 3135, 63 does the rounding up and 3072 is
    // extra room.
    const long long E = ((W + 4) * (H + 4) + 3135) & ~63;
    struct mem_case {
        const char *name;
        pp_tuning t;
        int frames;
        long long bytes;
    };
    // More frames mean a smaller block. In mode 0 without ghost, the third frame takes over P +
    // Ph, five frames leave one P of the three, and six leave only S. The ghost output adds W * H
    // until a frame can hold it.
    const mem_case cases[] = {
        {"mode 0, 2 frames", tuning(0, 0.0f, 1.0f, 1.0f), 2, P + Ph + S + 3 * P},
        {"mode 0, 2 frames, no reference add-back", tuning(0, 0.0f, 0.0f, 1.0f), 2, Ph + S + 3 * P},
        {"mode 0, 3 frames", tuning(0, 0.0f, 1.0f, 1.0f), 3, S + 3 * P},
        {"mode 0, 5 frames", tuning(0, 0.0f, 1.0f, 1.0f), 5, S + P},
        {"mode 0, 6 frames", tuning(0, 0.0f, 1.0f, 1.0f), 6, S},
        {"mode 0, 4 frames, ghost", tuning(0, 1.0f, 1.0f, 1.0f), 4, S + 2 * P + W * H},
        {"mode 0, 5 frames, ghost", tuning(0, 1.0f, 1.0f, 1.0f), 5, S + P},
        {"mode 0, 6 frames, ghost", tuning(0, 1.0f, 1.0f, 1.0f), 6, S},
        {"mode 1, 2 frames", tuning(1, 0.0f, 1.0f, 1.0f), 2, E},
        {"mode 1, 3 frames", tuning(1, 0.0f, 1.0f, 1.0f), 3, 0},
        {"mode 1, ghost, 2 frames", tuning(1, 1.0f, 1.0f, 1.0f), 2, Gm + Gd + Gmean + W * H},
        {"mode 1, ghost, 4 frames", tuning(1, 1.0f, 1.0f, 1.0f), 4, Gm + Gd + Gmean},
    };
    for (const mem_case &c : cases) {
        pp_session s(W, H, c.frames, c.t, 2);
        alloc_fail_from(0);
        log_capture_start();
        pp_work w;
        ASSERT_EQ(ppInit(s.h, &w), 0) << c.name;
        const auto lines = log_capture_stop();
        EXPECT_EQ(w.block_size, c.bytes) << c.name;
        EXPECT_TRUE(log_captured(lines, memory_line(c.bytes, w.block))) << c.name;
        // A plan of 0 bytes must leave the pointer null, as in mode 1 with 3 frames and no ghost.
        EXPECT_EQ(w.block == nullptr, c.bytes == 0) << c.name;
        // Order position 2 is arrival frame 1.
        if (c.t.mode == 0 && c.frames >= 3) {
            // The reference plane comes first in the lent frame when its add-back is on, pushing
            // the half-size luma up by P. Otherwise the half-size luma starts the frame.
            EXPECT_EQ(w.half_luma, s.frames[1].data() + (c.t.ref > 0.005f ? P : 0)) << c.name;
        }
        // The spare plane of order position 4 holds the ghost output.
        if (c.t.mode == 0 && c.t.ghost > 0.0f) {
            // The modulo keeps the index valid with 3 or 4 frames. With 4 it picks frame 0, which
            // must not be the output, since that case pays W * H for its own plane.
            EXPECT_EQ(w.ghost_out == s.frames[4 % c.frames].data(), c.frames >= 5) << c.name;
        }
        if (c.t.mode == 1 && c.frames >= 3 && c.t.ghost <= 0.0f) {
            EXPECT_EQ(w.scratch, s.frames[1].data()) << c.name;
        }
        if (c.t.mode == 1 && c.t.ghost > 0.0f) {
            // Sharing works only while the border filter's need fits in the mask region, here
            // 314816 against 430080 bytes. That is why the ghost cases of mode 1 do not add E.
            EXPECT_LE(E, Gm);
            EXPECT_EQ(w.scratch, w.ghost_regions) << c.name;  // the border filter reuses the mask region
            if (c.frames >= 4) {
                EXPECT_EQ(w.ghost_out, s.frames[3].data()) << c.name;
            }
        }
        mfnr_free(w.block);
    }
}

TEST(PostProcess, AllocationFailureLeavesThePictureUnchanged) {
    for (int mode : {0, 1}) {
        // Two frames with ghost on make both modes need a block, so the failing allocation is
        // reached.
        pp_session s(96, 130, 2, tuning(mode, 1.0f, 1.0f, 1.0f));
        const auto before = s.result();
        log_capture_start();
        // Switched on only after the session has been built, and off again before the results are
        // copied out.
        alloc_fail_from(1);
        const int rc = post_process(s.h);
        alloc_fail_from(0);
        const auto lines = log_capture_stop();
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(log_captured(lines, "MFNR_MEM: post_process memory malloc fail\n"));
        EXPECT_TRUE(log_captured(lines, "post_process fail, error: -1\n"));
        // No timer line at all, not even init, since the failure comes before the first stage
        // reports.
        EXPECT_TRUE(posttest::timer_names(lines).empty());
        EXPECT_EQ(s.result(), before) << mode;
    }
}

TEST(PostProcess, OnlyTheLumaChangesAndBorderFilterAloneKeepsTheInterior) {
    const int W = 130, H = 96;
    {
        pp_session s(W, H, 4, tuning(0, 1.0f, 1.0f, 1.0f));
        const auto before = s.result();
        ASSERT_EQ(post_process(s.h), 0);
        const auto after = s.result();
        // Luma fills the first W * H bytes and chroma follows, so the two comparisons split the
        // buffer here.
        const size_t luma = size_t(W) * H;
        EXPECT_TRUE(std::equal(before.begin() + luma, before.end(), after.begin() + luma));
        EXPECT_FALSE(std::equal(before.begin(), before.begin() + luma, after.begin()));
    }
    // With every optional stage off, only the margins of 16 pixels change.
    for (int mode : {0, 1}) {
        pp_session s(W, H, 2, tuning(mode, 0.0f, 0.0f, 0.0f, 0.0f, 0));
        const auto before = s.result();
        ASSERT_EQ(post_process(s.h), 0);
        const auto after = s.result();
        for (int y = 16; y < H - 16; ++y)
            for (int x = 16; x < W - 16; ++x)
                ASSERT_EQ(after[size_t(y) * W + x], before[size_t(y) * W + x]) << mode << " " << x << "," << y;
    }
}

TEST(PostProcess, SameResultForOneAndFourThreads) {
    for (int mode : {0, 1}) {
        std::vector<uint8_t> out[2];
        for (int i = 0; i < 2; ++i) {
            pp_session s(200, 130, 3, tuning(mode, 1.0f, 1.5f, 1.0f), i ? 4 : 1);
            ASSERT_EQ(post_process(s.h), 0);
            out[i] = s.result();
        }
        EXPECT_EQ(out[0], out[1]) << mode;
    }
}

TEST(PostProcess, SmallAndOddSizesStayInsideTheirBuffers) {
    // Run under AddressSanitizer: frame buffers are exactly W x H x 3 / 2.
    const int sizes[][2] = {{64, 64}, {66, 70}, {96, 130}, {130, 66}, {64, 192}, {176, 144}, {102, 94}, {258, 66}};
    // The sizes mix multiples of 64 with even sizes that 4 does not divide, such as 66 x 70. The
    // frame counts move working planes between the block and the lent frames.
    for (const auto &sz : sizes)
        for (int mode : {0, 1})
            for (int frames : {2, 3, 4, 6}) {
                pp_session s(sz[0], sz[1], frames, tuning(mode, 1.3f, 1.0f, 1.0f), 3);
                ASSERT_EQ(post_process(s.h), 0) << sz[0] << "x" << sz[1] << " mode " << mode << " n " << frames;
            }
}

TEST(PostProcess, ConstantPictureStaysConstant) {
    for (int mode : {0, 1}) {
        pp_session s(128, 128, 3, tuning(mode, 1.0f, 1.0f, 1.0f));
        // Only luma is set to 90, in both the result and the reference. Chroma keeps its content,
        // so the check reads just the first 128 * 128 bytes.
        std::memset(s.h->result_img, 90, 128 * 128);
        std::memset(s.ref(), 90, 128 * 128);
        ASSERT_EQ(post_process(s.h), 0);
        const auto r = s.result();
        EXPECT_TRUE(std::all_of(r.begin(), r.begin() + 128 * 128, [](uint8_t v) { return v == 90; })) << mode;
    }
}
