// Scores of one method on one burst, and their means over a set of bursts.
#pragma once

#include <string>
#include <vector>

#include "scene_sets.h"
#include "synth/burst.h"

struct scores {
    double psnr_y = 0, psnr_c = 0, ssim_y = 0;
    double gain_db = 0;    // luma PSNR over that of the noisy reference frame
    double gain_c_db = 0;  // chroma PSNR over that of the noisy reference frame
    double ghost = 0;      // luma PSNR inside the moving patch's area
    double ghost_gain_db = 0;  // the same over the noisy reference frame's
    double worst_db = 0;   // lowest of the three gains over the bursts (a minimum, not a mean)
    double ms = 0;         // wall time of the method
    int count = 0;         // bursts summed (means once divided)
};

// Scores picture (NV21) against the clean reference frame ref of b.
scores score_picture(const burst &b, int ref, const std::vector<uint8_t> &picture);

void scores_add(scores *sum, const scores &s);
scores scores_mean(const scores &sum);

// A set of bursts: scenes, seeds, one size.
struct burst_set {
    std::vector<scene_entry> scenes;
    std::string photos_dir;
    std::vector<uint64_t> seeds;
    int width = 1920, height = 1080, frames = 6;
    bool moving_object = true;
    double lens_sigma = 0.8;
};

// Makes every burst of the set for one sensor gain (hand-held motion, each
// scene's noise kind); false if a photograph cannot be read.
bool make_bursts(const burst_set &set, double gain, std::vector<burst> *out);

// Library scores over the bursts with one tuning file (means); the reference
// indices the library chose are returned in refs when non-null.
scores eval_library(const std::vector<burst> &bursts, const std::string &tuning, double gain, int threads,
                    std::vector<int> *refs, bool *ok);
