// Shared pieces of the post-processing row checkers: the C and the NEON
// tables, the widths the 3 x 3 rows take and the ghost pass's gain table.
#pragma once

#include <vector>

#include "post/post_dsp.h"
#include "tests/common/kernel_check.h"

namespace posttest {

struct forms {
    post_dsp c, neon;
    forms() {
        post_dsp_init_c(&c);
        neon = *post_dsp_for(kcheck::simd_set());
    }
};

// Widths from 2 up (the 3 x 3 kernels mirror column 1 at the edge).
inline std::vector<int> row_widths() {
    std::vector<int> w;
    for (int n : kcheck::edge_widths())
        if (n >= 2) w.push_back(n);
    return w;
}

// The gain table the ghost pass builds for a ratio.
inline std::vector<float> ghost_table(float ratio) {
    std::vector<float> t(256);
    const float k = float(int(ratio * 64.0f));
    for (int i = 0; i < 256; ++i) t[size_t(i)] = (i < 52 ? float(i * 255) / 51.0f + 0.5f : 255.0f) * k / 9.0f;
    return t;
}

}  // namespace posttest
