/*
 * Builds a burst from one scene and one seed. The scene becomes a blurred canvas with a margin,
 * each frame is a resampled view of it, the optional patch is pasted on, and the frame is stored
 * once clean and once noisy. One generator supplies canvas phase, patch and camera motion in a
 * fixed order, so adding, removing or moving a draw changes the bursts of existing seeds.
 * ghost_mask later uses the stored motions and patch boxes to find where the patch falls in a
 * reference frame.
 */
#include "burst.h"

#include <algorithm>
#include <cmath>

#include "rng.h"

namespace {

// Mirror index into 0..n-1 with period 2n (edge sample repeated), so a tiled
// scene has no seams.
int mirror(int i, int n) {
    // With n = 4 the period is 8: index 4 maps to 3 and index -1 becomes 7, then 0. The remainder
    // of a negative index is negative in C++, hence the correction below.
    const int p = 2 * n;
    i %= p;
    if (i < 0) i += p;
    return i < n ? i : p - 1 - i;
}

// Uniform in -1..1 with 2^-20 steps, reproducible on every platform.
double unit_signed(rng *r) { return double(int64_t(rng_next(r) >> 43) - (int64_t(1) << 20)) / double(1 << 20); }

// The canvas: the scene cropped at its centre when it is large enough,
// otherwise mirror-tiled at a random phase.
rgb_image make_canvas(const rgb_image &scene, int cw, int ch, rng *r) {
    rgb_image canvas = make_rgb_image(cw, ch);
    int px0, py0;
    if (scene.w >= cw && scene.h >= ch) {
        // This branch draws nothing from the generator, so the scene's size also affects the
        // values drawn later.
        px0 = (scene.w - cw) / 2;
        py0 = (scene.h - ch) / 2;
    } else {
        px0 = rng_range(r, 0, 2 * scene.w - 1);
        py0 = rng_range(r, 0, 2 * scene.h - 1);
    }
    for (int y = 0; y < ch; ++y) {
        const int sy = mirror(y + py0, scene.h);
        for (int x = 0; x < cw; ++x) std::copy_n(scene.at(mirror(x + px0, scene.w), sy), 3, canvas.at(x, y));
    }
    return canvas;
}

}  // namespace

int burst_margin(const burst_recipe &recipe) {
    // Bounds how far a corner moves sideways when the frame turns. For 1920 by 1080 and an angle
    // of 0.004 it is just under 6, so a shift of 12 gives a margin of 12 + 6 + 4 = 22.
    const double turn = recipe.motion == motion_kind::handheld
                            ? std::fabs(std::sin(recipe.max_angle)) * 0.5 * (recipe.width + recipe.height)
                            : 0.0;
    return recipe.max_shift + int(std::ceil(turn)) + 4;
}

burst make_burst(const burst_recipe &recipe) {
    const rgb_image &scene = *recipe.scene;
    const int W = recipe.width, H = recipe.height, M = burst_margin(recipe);
    rng r;
    rng_seed(&r, recipe.seed * 0x100000001B3ull + 17);
    // The blur is applied before the patch exists, so the patch keeps the scene's own sharpness.
    const rgb_image canvas = lens_blur(make_canvas(scene, W + 2 * M, H + 2 * M, &r), recipe.lens_sigma);

    // Moving patch: a mirrored, colour-swapped piece of the scene, so it
    // stands out from the background behind it.
    const int side = std::max(32, (std::min(W, H) / 6) & ~1);
    rgb_image patch = make_rgb_image(side, side);
    const int qx0 = rng_range(&r, 0, 2 * scene.w - 1), qy0 = rng_range(&r, 0, 2 * scene.h - 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The source column runs backwards to mirror the patch, and mirror() lets it start
            // anywhere, even past the scene's edge.
            const uint8_t *s = scene.at(mirror(qx0 + side - 1 - x, scene.w), mirror(qy0 + y, scene.h));
            uint8_t *d = patch.at(x, y);
            d[0] = s[2]; d[1] = s[0]; d[2] = s[1];
        }
    int vx = rng_range(&r, 6, 14), vy = rng_range(&r, 3, 9);
    if (rng_next(&r) & 1) vx = -vx;
    if (rng_next(&r) & 1) vy = -vy;
    const int n = recipe.frames;
    // Scale the patch's path to small pictures, and start so it stays inside.
    vx = vx * std::min(W, 1280) / 1280;
    // Integer division truncates toward zero: a drawn speed of 9 in a picture 360 high gives 9 *
    // 360 / 720 = 4. Sizes above the limits keep the drawn speed.
    vy = vy * std::min(H, 720) / 720;
    const int span_x = std::abs(vx) * (n - 1), span_y = std::abs(vy) * (n - 1);
    // The patch is left out altogether if its whole path does not fit. Its position is still drawn
    // below, so the camera motion for a seed is the same with and without it.
    const bool object = recipe.moving_object && side + span_x < W && side + span_y < H;
    int ox = rng_range(&r, W / 4, std::max(W / 4, W - W / 4 - side - span_x));
    int oy = rng_range(&r, H / 4, std::max(H / 4, H - H / 4 - side - span_y));
    // Pulls the start back so that the far end of the path stays inside the picture.
    ox = std::min(ox, W - side - span_x);
    oy = std::min(oy, H - side - span_y);
    // A patch moving left starts at the right end of its span and ends where ox was.
    if (vx < 0) ox += span_x;
    if (vy < 0) oy += span_y;

    burst out;
    out.w = W;
    out.h = H;
    out.n = n;
    out.margin = M;
    out.noise = recipe.noise;
    out.clean.assign(n, std::vector<uint8_t>(size_t(W) * H * 3 / 2));
    out.noisy.assign(n, std::vector<uint8_t>(size_t(W) * H * 3 / 2));
    out.motion.assign(n, frame_motion{});
    out.object.assign(n, rect{});
    for (int k = 0; k < n; ++k) {
        frame_motion &m = out.motion[k];
        if (recipe.motion == motion_kind::whole_pixel) {
            m.dx = rng_range(&r, -recipe.max_shift, recipe.max_shift);
            m.dy = rng_range(&r, -recipe.max_shift, recipe.max_shift);
        } else {
            m.dx = recipe.max_shift * unit_signed(&r);
            m.dy = recipe.max_shift * unit_signed(&r);
            m.angle = recipe.max_angle * unit_signed(&r);
        }
        rgb_image view = resample_view(canvas, m, W, H, M);
        if (object) {
            // The box is in the frame's own pixels and ignores the camera shift, so against the
            // background the patch moves by its own speed and the camera's combined.
            const rect o{ox + k * vx, oy + k * vy, side, side};
            out.object[k] = o;
            // Pasted before the noise is added, so the patch gets noise like its surroundings.
            for (int y = 0; y < side; ++y) std::copy_n(patch.at(0, y), size_t(side) * 3, view.at(o.x, o.y + y));
        }
        // Noise has its own seed per frame, independent of how many values the shared generator
        // has given out.
        const uint64_t noise_seed = recipe.seed * 1000003ull + uint64_t(k) * 7919ull + 1;
        if (recipe.noise_type == noise_kind::bayer) {
            rgb_image clean, noisy;
            bayer_frame(view, recipe.noise, noise_seed, &clean, &noisy);
            rgb_to_nv21(clean.px.data(), W, H, out.clean[k].data(), recipe.range);
            rgb_to_nv21(noisy.px.data(), W, H, out.noisy[k].data(), recipe.range);
        } else {
            // The clean frame must be converted first, because add_sample_noise changes view in
            // place.
            rgb_to_nv21(view.px.data(), W, H, out.clean[k].data(), recipe.range);
            add_sample_noise(&view, recipe.noise, noise_seed);
            rgb_to_nv21(view.px.data(), W, H, out.noisy[k].data(), recipe.range);
        }
    }
    return out;
}

// Marks with 1 the pixels covered in any frame and leaves the rest 0; ref must be a valid frame
// index.
std::vector<uint8_t> ghost_mask(const burst &b, int ref) {
    std::vector<uint8_t> m(size_t(b.w) * b.h, 0);
    for (int k = 0; k < b.n; ++k) {
        const rect &o = b.object[k];
        if (o.w == 0) continue;
        // Frame k's patch seen in the reference frame's coordinates: the box
        // around its corners carried through both cameras, a pixel wider.
        double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
        for (int c = 0; c < 4; ++c) {
            // The two low bits of c pick the corner. Corners are pixel centres, so the far one is
            // at o.x + o.w - 1.
            const double fx = (c & 1) ? o.x + o.w - 1 : o.x, fy = (c & 2) ? o.y + o.h - 1 : o.y;
            double cx, cy, rx, ry;
            frame_to_canvas(b.motion[k], b.w, b.h, b.margin, fx, fy, &cx, &cy);
            canvas_to_frame(b.motion[ref], b.w, b.h, b.margin, cx, cy, &rx, &ry);
            x0 = std::min(x0, rx); y0 = std::min(y0, ry); x1 = std::max(x1, rx); y1 = std::max(y1, ry);
        }
        // Whole-pixel shifts without rotation map pixels onto pixels, so the box needs no extra
        // border. A patch at x 100, 32 wide, with dx 3 in its frame and -2 in the reference covers
        // columns 105 to 136.
        const bool exact = k == ref || (b.motion[k].angle == 0.0 && b.motion[ref].angle == 0.0 &&
                                        b.motion[k].dx == std::floor(b.motion[k].dx) &&
                                        b.motion[ref].dx == std::floor(b.motion[ref].dx) &&
                                        b.motion[k].dy == std::floor(b.motion[k].dy) &&
                                        b.motion[ref].dy == std::floor(b.motion[ref].dy));
        const double pad = exact ? 0.0 : 1.0;
        // The tiny offset absorbs rounding errors: 104.9999999999 would otherwise floor to 104 and
        // widen the box. A box wholly outside the picture leaves the loops below empty.
        const int ix0 = std::max(0, int(std::floor(x0 - pad + 1e-9))), iy0 = std::max(0, int(std::floor(y0 - pad + 1e-9)));
        const int ix1 = std::min(b.w - 1, int(std::ceil(x1 + pad - 1e-9)));
        const int iy1 = std::min(b.h - 1, int(std::ceil(y1 + pad - 1e-9)));
        for (int y = iy0; y <= iy1; ++y)
            for (int x = ix0; x <= ix1; ++x) m[size_t(y) * b.w + x] = 1;
    }
    return m;
}
