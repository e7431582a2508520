// The bench's scenes: every colour photograph scikit-image ships and the
// procedural scenes of tools/synth, split into a training set (the tuning is
// fitted on it) and a validation set (never fitted on), each burst with its
// own noise kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/burst.h"

struct scene_entry {
    std::string name;      // photograph file name, or a procedural scene's name
    bool photo = false;
    noise_kind noise = noise_kind::per_sample;
};

// The scenes of a set; photographs are read from photos_dir.
std::vector<scene_entry> scene_set(bool training);

// A loaded or rendered scene for a burst of w x h with margin m; false when a
// photograph cannot be read.
bool load_scene(const scene_entry &e, const std::string &photos_dir, int w, int h, int margin, uint64_t seed,
                rgb_image *out);
