// Coordinate descent over a few tuning keys of one level: the best mean luma
// SSIM on a training set, without losing luma PSNR in the moving-patch area.
#pragma once

#include <string>
#include <vector>

#include "burst.h"
#include "evaluate.h"

struct fit_options {
    int passes = 2;
    int threads = 4;
    std::string work_path;   // temporary tuning file the trials are written to
    std::vector<std::string> keys;  // only these keys when not empty
};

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
