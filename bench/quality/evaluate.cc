#include "evaluate.h"

#include <cstdio>

#include "library_run.h"
#include "metrics.h"

scores score_picture(const burst &b, int ref, const std::vector<uint8_t> &picture) {
    scores s;
    const size_t ny = size_t(b.w) * b.h;
    const uint8_t *clean = b.clean[ref].data();
    s.psnr_y = psnr(clean, picture.data(), ny);
    s.psnr_c = psnr(clean + ny, picture.data() + ny, ny / 2);
    s.ssim_y = ssim(clean, picture.data(), b.w, b.h);
    s.gain_db = s.psnr_y - psnr(clean, b.noisy[ref].data(), ny);
    const std::vector<uint8_t> mask = ghost_mask(b, ref);
    s.ghost = psnr_masked(clean, picture.data(), mask.data(), b.w, b.h);
    s.count = 1;
    return s;
}

void scores_add(scores *sum, const scores &s) {
    sum->psnr_y += s.psnr_y;
    sum->psnr_c += s.psnr_c;
    sum->ssim_y += s.ssim_y;
    sum->gain_db += s.gain_db;
    sum->ghost += s.ghost;
    sum->ms += s.ms;
    sum->count += s.count;
}

scores scores_mean(const scores &sum) {
    scores m = sum;
    if (sum.count == 0) return m;
    const double n = sum.count;
    m.psnr_y /= n; m.psnr_c /= n; m.ssim_y /= n; m.gain_db /= n; m.ghost /= n; m.ms /= n;
    return m;
}

bool make_bursts(const burst_set &set, double gain, std::vector<burst> *out) {
    out->clear();
    for (const std::string &photo : set.photos)
        for (uint64_t seed : set.seeds) {
            burst_recipe recipe;
            recipe.photo = photo;
            recipe.width = set.width;
            recipe.height = set.height;
            recipe.frames = set.frames;
            recipe.gain = gain;
            // Each gain draws its own shifts and noise.
            recipe.seed = seed * 131 + uint64_t(gain * 8);
            recipe.moving_object = set.moving_object;
            out->emplace_back();
            if (!make_burst(recipe, &out->back())) return false;
        }
    return true;
}

scores eval_library(const std::vector<burst> &bursts, const std::string &tuning, double gain, int threads,
                    std::vector<int> *refs, bool *ok) {
    scores sum;
    *ok = true;
    if (refs) refs->clear();
    for (const burst &b : bursts) {
        const library_result r = run_library(b, tuning, gain, threads);
        if (r.rc != 0 || r.ref < 0) {
            std::fprintf(stderr, "library failed: rc %d, ref %d\n", r.rc, r.ref);
            for (const std::string &e : r.errors) std::fprintf(stderr, "  %s\n", e.c_str());
            *ok = false;
            return sum;
        }
        scores s = score_picture(b, r.ref, r.out);
        s.ms = r.ms;
        scores_add(&sum, s);
        if (refs) refs->push_back(r.ref);
    }
    return scores_mean(sum);
}
