// Coordinate descent over a few tuning keys of one level, for luma and chroma
// together: the best mean of luma PSNR + 0.5 chroma PSNR + 50 luma SSIM +
// 0.25 moving-area PSNR on a training set, without losing in the moving area
// and without any burst falling below its noisy reference frame.
#pragma once

#include <string>
#include <vector>

#include "synth/burst.h"
#include "evaluate.h"

struct fit_options {
    int passes = 2;
    int threads = 4;
    std::string work_path;   // temporary tuning file the trials are written to
    std::vector<std::string> keys;  // only these keys when not empty
};

// The score the fit maximises, and whether c beats best within the floors.
double fit_objective(const scores &s);
bool fit_better(const scores &c, const scores &best, double ghost_floor, double worst_floor);

struct fit_result {
    std::string xml;         // the tuning text with this level's fitted values
    scores start, best;      // training scores before and after
    int trials = 0;
    bool ok = false;
};

// Fits the level of gain_attr (sensor gain g) starting from xml. prev_xml is
// the text after the level prev_gain below was fitted, or empty: keys that
// must grow (or shrink) with the gain are held to that level's values.
fit_result fit_level(const std::string &xml, const std::string &gain_attr, double g,
                     const std::vector<burst> &training, const fit_options &opt, const std::string &prev_xml,
                     const std::string &prev_gain);
