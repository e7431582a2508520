#include "scene_sets.h"

#include "synth/scenes.h"

std::vector<scene_entry> scene_set(bool training) {
    const noise_kind S = noise_kind::per_sample, B = noise_kind::bayer;
    // The two motorcycle photographs are one stereo pair: both on the validation side.
    // Every procedural scene is on the training side with both noise kinds (fine texture
    // and low light react to the noise's correlation), so a fit sees each pairing the
    // validation side holds; the second kinds come last so that the earlier bursts keep
    // their seeds (a burst's seed follows its index).
    if (training)
        return {{"astronaut.png", true, S}, {"coffee.png", true, B},         {"chelsea.png", true, S},
                {"hubble_deep_field.jpg", true, B}, {"ihc.png", true, S}, {"text", false, B},
                {"texture", false, S},       {"dark", false, B},           {"chart", false, S},
                {"texture", false, B},       {"dark", false, S},           {"text", false, S},
                {"chart", false, B}};
    return {{"rocket.jpg", true, B}, {"motorcycle_left.png", true, S}, {"motorcycle_right.png", true, B},
            {"retina.jpg", true, S}, {"text", false, S},               {"texture", false, B},
            {"dark", false, S},      {"chart", false, B}};
}

bool load_scene(const scene_entry &e, const std::string &photos_dir, int w, int h, int margin, uint64_t seed,
                rgb_image *out) {
    if (e.photo) return load_photo(photos_dir + "/" + e.name, out);
    return render_named_scene(e.name, w + 2 * margin, h + 2 * margin, seed, out);
}
