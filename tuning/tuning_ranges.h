// Sound ranges of the tuning keys whose useful values are narrower than their
// type. The file format accepts any value of the type; a value outside its
// range is kept but warned about at set-up, because the stage that uses it
// then works outside what its formula was made for.
#pragma once

#include <cstddef>

#include "tuning/tuning_param.h"

struct tuning_range {
    const char *key;
    size_t offset;  // into tuning_param
    bool is_float;  // float, else uint8
    double lo, hi;  // inclusive
};

// The table, in the order the keys are read. Its float keys are exactly the
// float keys that reach a stage, which set-up also checks for being finite.
const tuning_range *tuning_ranges(size_t *count);

// The value of range r's key in t.
double tuning_range_value(const tuning_range &r, const tuning_param *t);

// Logs one warning line per key of t outside its range; returns how many.
int tuning_warn_out_of_range(const tuning_param *t);
