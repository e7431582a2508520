/*
 * Measures how much closer a merged picture comes to the clean reference than the noisy reference
 * frame does, and averages that over bursts. eval_library runs the library on each burst, scores
 * its output against the frame the library chose, and accumulates through scores_add before
 * scores_mean divides once at the end.
 */
#include "evaluate.h"

#include <algorithm>
#include <cstdio>

#include "library_run.h"
#include "synth/picture_metrics.h"

// Gains are differences in dB: 38 for the picture and 34 for the noisy frame give 4. The picture
// must be NV21 of the burst's size, since chroma is read from offset w * h. ms stays 0 here for
// the caller to fill in.
scores score_picture(const burst &b, int ref, const std::vector<uint8_t> &picture) {
    scores s;
    const size_t ny = size_t(b.w) * b.h;
    const uint8_t *clean = b.clean[ref].data(), *noisy = b.noisy[ref].data();
    s.psnr_y = psnr(clean, picture.data(), ny);
    s.psnr_c = psnr(clean + ny, picture.data() + ny, ny / 2);
    s.ssim_y = ssim(clean, picture.data(), b.w, b.h);
    s.gain_db = s.psnr_y - psnr(clean, noisy, ny);
    s.gain_c_db = s.psnr_c - psnr(clean + ny, noisy + ny, ny / 2);
    const std::vector<uint8_t> mask = ghost_mask(b, ref);
    s.ghost = psnr_masked(clean, picture.data(), mask.data(), b.w, b.h);
    s.ghost_gain_db = s.ghost - psnr_masked(clean, noisy, mask.data(), b.w, b.h);
    s.worst_db = std::min({s.gain_db, s.gain_c_db, s.ghost_gain_db});
    s.count = 1;
    return s;
}

void scores_add(scores *sum, const scores &s) {
    // The first entry is taken as it is, because the initial 0 would otherwise win over positive
    // gains: 2.1 then 1.4 must give 1.4. This has to run before count is raised below.
    sum->worst_db = sum->count == 0 ? s.worst_db : std::min(sum->worst_db, s.worst_db);
    sum->psnr_y += s.psnr_y;
    sum->psnr_c += s.psnr_c;
    sum->ssim_y += s.ssim_y;
    sum->gain_db += s.gain_db;
    sum->gain_c_db += s.gain_c_db;
    sum->ghost += s.ghost;
    sum->ghost_gain_db += s.ghost_gain_db;
    sum->ms += s.ms;
    sum->count += s.count;
}

scores scores_mean(const scores &sum) {
    // The copy carries worst_db and count over undivided; an empty sum comes back unchanged.
    scores m = sum;
    if (sum.count == 0) return m;
    const double n = sum.count;
    m.psnr_y /= n; m.psnr_c /= n; m.ssim_y /= n; m.gain_db /= n; m.gain_c_db /= n;
    m.ghost /= n; m.ghost_gain_db /= n; m.ms /= n;
    return m;
}

// The recipe seed mixes all three inputs: seed 2, gain 1 and scene 3 give 262 + 8 + 3000 = 3270.
// Gains equal after truncating gain * 8 share a seed. On failure, out keeps the bursts made so
// far.
bool make_bursts(const burst_set &set, double gain, std::vector<burst> *out) {
    out->clear();
    for (size_t i = 0; i < set.scenes.size(); ++i)
        for (uint64_t seed : set.seeds) {
            burst_recipe recipe;
            recipe.width = set.width;
            recipe.height = set.height;
            recipe.frames = set.frames;
            recipe.noise = noise_for_gain(gain);
            // Each scene and gain draws its own motion and noise.
            recipe.seed = seed * 131 + uint64_t(gain * 8) + 1000 * i;
            recipe.motion = motion_kind::handheld;
            recipe.noise_type = set.scenes[i].noise;
            recipe.moving_object = set.moving_object;
            recipe.lens_sigma = set.lens_sigma;
            rgb_image scene;
            if (!load_scene(set.scenes[i], set.photos_dir, set.width, set.height, burst_margin(recipe), seed, &scene))
                return false;
            // The recipe only points at scene, which must therefore outlive the make_burst call.
            recipe.scene = &scene;
            out->push_back(make_burst(recipe));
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
        // A missing reference index counts as failure too, because scoring needs a frame to
        // compare with. The early return hands back undivided sums, so check ok before using them.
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
