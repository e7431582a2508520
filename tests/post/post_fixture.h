// A genuine session handle around post_process: the session's own set-up,
// frame buffers of exactly W x H x 3 / 2 bytes, a synthetic merge output.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/handle.h"
#include "api/session.h"
#include "platform/alloc.h"
#include "platform/log.h"
#include "post/post.h"
#include "tests/common/test_handle.h"
#include "tests/common/test_support.h"
#include "tests/post/post_test_util.h"
#include "tuning/tuning_param.h"

namespace posttest {

struct pp_tuning {
    int mode = 0;
    float ghost = 1.0f, ref = 1.0f, green = 1.0f, sharpen = 1.0f;
    int msd = 1;
    float py_sigma = 2000.0f;      // tuning units (divided by 10000)
    float boun_sigma = 1000.0f;
};

struct pp_session {
    int W, H, N;
    mfnr_handle *h = nullptr;
    testsupport::frame_tables tables;
    std::vector<std::vector<uint8_t>> frames;

    pp_session(int w, int ht, int n, const pp_tuning &tu, int threads = 4, uint32_t seed = 1) : W(w), H(ht), N(n) {
        h = static_cast<mfnr_handle *>(mfnr_calloc(1, sizeof(mfnr_handle)));
        tuning_param t;
        std::memset(&t, 0, sizeof t);
        t.merge_mode = uint8_t(tu.mode);
        t.ghost_denoise_ratio = tu.ghost;
        t.ref_add_ratio = tu.ref;
        t.green_add_ratio = tu.green;
        t.sharpen_ratio = tu.sharpen;
        t.multi_scale_denoise_enable = uint8_t(tu.msd);
        t.py_denoise_sigma = tu.py_sigma;
        t.single_denoise_sigma_boun = tu.boun_sigma;
        mfnr_init_param p = testsupport::make_init_param(W, H, N, 128, threads);
        testsupport::set_up_handle(h, p, t, threads);
        // The tables of the selection block, each at its natural alignment.
        tables.attach(h, N);
        const size_t fb = size_t(W) * H * 3 / 2;
        std::mt19937 gen(seed);
        for (int k = 0; k < N; ++k) {
            frames.emplace_back(fb);
            for (auto &v : frames.back()) v = uint8_t(gen());
        }
        // Arrival order 2, 0, 1, ...: the reference is frame 2, the fused picture
        // lands in the buffer of order position 1.
        for (int k = 0; k < N; ++k) h->frame_order[k] = k;
        if (N >= 3) {
            h->frame_order[0] = 2;
            h->frame_order[1] = 0;
            h->frame_order[2] = 1;
        }
        for (int k = 0; k < N; ++k) {
            h->input_records[k].buffer = frames[size_t(k)].data();
            h->frame_addrs[k] = frames[size_t(k)].data();
        }
        h->ref_index = h->frame_order[0];
        h->fuse_count = N;
        h->result_img = frames[size_t(h->frame_order[1])].data();
        fill_pictures(seed);
        fill_maps(seed);
    }
    ~pp_session() {
        pool_destroy(h->pool);
        mfnr_free(h->still_mem);
        mfnr_free(h);
    }
    pp_session(const pp_session &) = delete;
    pp_session &operator=(const pp_session &) = delete;

    uint8_t *ref() { return h->input_records[h->ref_index].buffer; }
    std::vector<uint8_t> result() const {
        return std::vector<uint8_t>(h->result_img, h->result_img + size_t(W) * H * 3 / 2);
    }

    // Reference: a scene with noise; the fused picture: the scene without it.
    // Chroma: grey on the left, saturated yellow-green on the right.
    void fill_pictures(uint32_t seed) {
        const auto scene = scene_plane(W, H, seed);
        std::mt19937 gen(seed + 7);
        std::uniform_int_distribution<int> noise(-20, 20);
        uint8_t *r = ref(), *f = h->result_img;
        for (size_t i = 0; i < scene.size(); ++i) {
            f[i] = scene[i];
            const int v = scene[i] + noise(gen);
            r[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        for (int y = 0; y < H / 2; ++y)
            for (int x = 0; x < W; x += 2) {
                const size_t i = size_t(W) * H + size_t(y) * W + x;
                const bool green = x >= W / 2;
                f[i] = r[i] = green ? 60 : 128;          // V
                f[i + 1] = r[i + 1] = green ? 40 : 128;  // U
            }
    }

    // Count maps 0 .. 2 and a difference map with a hot rectangle.
    void fill_maps(uint32_t seed) {
        const int b = h->border, pw = W + 2 * b, ph = H + 2 * b;
        const size_t A = size_t(pw) * ph;
        std::mt19937 gen(seed + 9);
        uint8_t *mx = h->merge_buf + A, *mn = h->merge_buf + 2 * A;
        for (size_t i = 0; i < A; ++i) {
            mx[i] = uint8_t(gen() % 3);
            mn[i] = uint8_t(gen() % 2);
        }
        const size_t Cb = size_t(32 * ((h->T_row_max + 3) / 8 + 2) + 16) * pw;
        uint8_t *d = h->merge_buf + 3 * A;
        for (size_t i = 0; i < 2 * Cb; ++i) d[i] = uint8_t(gen() % 16);
        for (size_t i = 0; i < 2 * Cb; i += 7) d[i] = 120;
    }
};

// The names of the "MFNR_5_TIMER: --pp-- %f ms. <name>\n" lines, in order.
inline std::vector<std::string> timer_names(const std::vector<log_record> &lines) {
    std::vector<std::string> names;
    for (const log_record &l : lines) {
        if (l.message.rfind("MFNR_5_TIMER: --pp-- ", 0) != 0) continue;
        const size_t at = l.message.find(" ms. ");
        names.push_back(l.message.substr(at + 5, l.message.size() - at - 6));
    }
    return names;
}

}  // namespace posttest
