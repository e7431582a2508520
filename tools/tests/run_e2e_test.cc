// mfnr run end to end: a generated burst through the library, the output file,
// the quality gain over the reference frame, and the dumps turned into pictures.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_io.h"
#include "metrics.h"
#include "scene.h"
#include "tool_test_support.h"

namespace {

int reported_reference(const std::string &out) {
    size_t p = out.find("reference: frame ");
    return p == std::string::npos ? -1 : std::atoi(out.c_str() + p + std::strlen("reference: frame "));
}

struct e2e_case {
    const char *name;
    int width, height, frames;
    const char *in_ext, *out_ext;
    bool dump;
    motion_kind motion;
};

// Sensor noise of the run test's bursts: strong enough that fusing pays on the
// test chart at these small sizes (its edges cost the library about 31 dB of
// luma PSNR whatever the noise).
constexpr double kNoiseBurst = 16.0;

TEST(RunEndToEnd, FusedBurstIsRegisteredToTheReference) {
    const e2e_case cases[] = {
        {"raw in, raw out, dumps", 256, 192, 4, ".nv21", ".nv21", true, motion_kind::whole_pixel},
        {"png in, png out", 262, 258, 3, ".png", ".png", false, motion_kind::whole_pixel},
        // Small and hand-held: every tile touches a border, where the bundled
        // tuning's outside matching finds the frames' content.
        {"hand-held, small, raw", 128, 96, 5, ".nv21", ".nv21", false, motion_kind::handheld},
    };
    for (const e2e_case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        synthetic_burst b =
            make_burst(c.width, c.height, c.frames, kNoiseBurst, 2024, c.motion, noise_kind::per_sample);
        std::vector<std::string> args = {"run", "--gain", "512", "--threads", "2", "-o",
                                         dir.file(std::string("fused") + c.out_ext)};
        if (c.dump) args.insert(args.end(), {"--dump", dir.file("dumps")});
        if (std::strcmp(c.in_ext, ".nv21") == 0)
            args.insert(args.end(), {"--size", std::to_string(c.width) + "x" + std::to_string(c.height)});
        std::vector<nv21_image> inputs;  // as the library sees them (PNG input is converted)
        for (int k = 0; k < c.frames; k++) {
            std::string path = dir.file("f" + std::to_string(k) + c.in_ext);
            ASSERT_TRUE(write_frame(path, b.noisy[size_t(k)]).ok());
            inputs.emplace_back();
            ASSERT_TRUE(read_frame(path, c.width, c.height, &inputs.back()).ok());
            args.push_back(path);
        }
        tool_run r = run_tool(args);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        // The library's own lines stay off the terminal.
        EXPECT_EQ(r.err.find("zelt_mfnr5"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("stage timings:"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("SELECT FRAME"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("fused: "), std::string::npos) << r.out;
        int ref = reported_reference(r.out);
        ASSERT_GE(ref, 0) << r.out;
        ASSERT_LT(ref, c.frames) << r.out;

        nv21_image fused;
        ASSERT_TRUE(read_frame(dir.file(std::string("fused") + c.out_ext), c.width, c.height, &fused).ok());
        ASSERT_EQ(fused.data.size(), nv21_bytes(c.width, c.height));
        const nv21_image &clean = b.clean[size_t(ref)];
        double before = psnr_nv21(inputs[size_t(ref)], clean).luma;
        double after = psnr_nv21(fused, clean).luma;
        // The picture is registered to the reported reference: it matches that
        // frame's view of the scene better than any other frame's view.
        for (int k = 0; k < c.frames; k++) {
            if (b.shifts[size_t(k)].dx == b.shifts[size_t(ref)].dx && b.shifts[size_t(k)].dy == b.shifts[size_t(ref)].dy)
                continue;
            EXPECT_GT(after, psnr_nv21(fused, b.clean[size_t(k)]).luma + 3.0) << "frame " << k;
        }
        // Fusing the burst must clearly beat the noisy reference frame.
        EXPECT_GE(after - before, 1.0) << "reference " << before << " dB, fused " << after << " dB";

        if (c.dump) {
            EXPECT_NE(r.out.find("dumps: "), std::string::npos);
            tool_run ins = run_tool({"inspect", dir.file("dumps"), "--out", dir.file("pictures")});
            ASSERT_EQ(ins.exit_code, 0) << ins.out << ins.err;
            EXPECT_NE(ins.out.find("big_merge index 0, 256x192 -> "), std::string::npos) << ins.out;
            EXPECT_NE(ins.out.find("pictures written"), std::string::npos) << ins.out;
            tool_run none = run_tool({"inspect", dir.file("pictures")});
            EXPECT_EQ(none.exit_code, 3) << "pictures are not dumps";
        }
    }
}

TEST(RunEndToEnd, ChooseNamesTheSharpFrame) {
    scratch_dir dir;
    synthetic_burst b = make_burst(128, 96, 3, 0.0, 77);
    // Frame 1 keeps its detail; the others are flattened to their mean.
    std::vector<std::string> args = {"choose", "--size", "128x96"};
    for (int k = 0; k < 3; k++) {
        nv21_image f = b.clean[size_t(k)];
        if (k != 1) std::fill(f.data.begin(), f.data.begin() + long(f.luma_size()), uint8_t(120));
        std::string path = dir.file("c" + std::to_string(k) + ".nv21");
        ASSERT_TRUE(write_frame(path, f).ok());
        args.push_back(path);
    }
    tool_run r = run_tool(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("chosen: 1 ("), std::string::npos) << r.out;
}

TEST(RunEndToEnd, DemoWritesItsPictures) {
    scratch_dir dir;
    tool_run r = run_tool({"demo", "--size", "128x96", "--frames", "3", "--seed", "5", "--out", dir.file("demo")});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("PSNR luma   reference "), std::string::npos) << r.out;
    for (const char *name : {"reference.png", "fused.png", "side_by_side.png"}) {
        nv21_image img;
        EXPECT_TRUE(read_picture(dir.file(std::string("demo/") + name), &img).ok()) << name;
    }
    nv21_image fused;
    ASSERT_TRUE(read_picture(dir.file("demo/fused.png"), &fused).ok());
    EXPECT_EQ(fused.width, 128);
    EXPECT_EQ(fused.height, 96);
    // Same seed, same result.
    tool_run again = run_tool({"demo", "--size", "128x96", "--frames", "3", "--seed", "5", "--out", dir.file("demo2")});
    ASSERT_EQ(again.exit_code, 0);
    EXPECT_EQ(read_text(dir.file("demo/fused.png")), read_text(dir.file("demo2/fused.png")));
    size_t p = r.out.find("PSNR luma"), q = again.out.find("PSNR luma");
    EXPECT_EQ(r.out.substr(p, r.out.find('\n', p) - p), again.out.substr(q, again.out.find('\n', q) - q));
}

}  // namespace
