/*
 * Fills a burst_recipe from the tool's few parameters, has the synth code build the burst, and
 * repacks its raw NV21 buffers as images.
 */
#include "scene.h"

#include "synth/scenes.h"

synthetic_burst make_burst(int width, int height, int frames, double sigma_mid, uint64_t seed, motion_kind motion,
                           noise_kind noise) {
    burst_recipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.frames = frames;
    recipe.noise = noise_for_sigma(sigma_mid);
    recipe.seed = seed;
    recipe.max_shift = kMaxShift;
    recipe.motion = motion;
    recipe.noise_type = noise;
    recipe.moving_object = false;
    recipe.range = nv21_range::studio;  // as the tool's own PNG conversions
    // The margin depends on the size, shift and motion set above. A chart larger by it on each
    // side is as big as the canvas, so it is not mirror-tiled.
    const int m = burst_margin(recipe);
    const rgb_image chart = render_test_chart(width + 2 * m, height + 2 * m, seed);
    // The recipe keeps a pointer, so the chart must outlive the make_burst call.
    recipe.scene = &chart;
    const burst b = make_burst(recipe);
    synthetic_burst out;
    for (int k = 0; k < frames; k++) {
        out.clean.push_back(make_nv21(width, height));
        out.clean.back().data = b.clean[size_t(k)];
        out.noisy.push_back(make_nv21(width, height));
        out.noisy.back().data = b.noisy[size_t(k)];
    }
    out.shifts = b.motion;
    return out;
}
