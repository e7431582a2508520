// Procedural scenes for synthetic bursts, each deterministic from its seed:
// the kinds of content that photographs alone do not cover well.
#pragma once

#include <cstdint>
#include <string>

#include "rgb_image.h"

// A detailed chart: fine texture, a star of edges, text-like strokes,
// saturated colour patches, a zone plate and smooth gradients.
rgb_image render_test_chart(int w, int h, uint64_t seed);

// A printed page: lines of glyphs in several sizes and inks on paper.
rgb_image render_text_page(int w, int h, uint64_t seed);

// Fine periodic texture: tiles of gratings (periods 2 to 6 pixels, several
// orientations), checkerboards and a woven pattern.
rgb_image render_fine_texture(int w, int h, uint64_t seed);

// A dark room: the chart at about a sixth of its brightness, with a few
// small bright lamps.
rgb_image render_dark_scene(int w, int h, uint64_t seed);

// The scene called name ("chart", "text", "texture", "dark"); false for an
// unknown name.
bool render_named_scene(const std::string &name, int w, int h, uint64_t seed, rgb_image *out);
