/*
 * Maps between frame pixels and canvas positions, and produces the softened canvas and the frames
 * sampled from it. resample_view walks the output pixels, asks frame_to_canvas where each one
 * looks, and blends the 4 by 4 canvas pixels around that point. canvas_to_frame undoes the same
 * mapping, so a change to one must be mirrored in the other.
 */
#include "camera_motion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Catmull-Rom weights of the four taps around a sample at fraction t.
void cubic_weights(double t, double w[4]) {
    // The weights sum to 1. At t = 0 they are 0, 1, 0, 0, which makes whole-pixel shifts exact
    // copies; at t = 0.5 they are -1/16, 9/16, 9/16, -1/16.
    const double t2 = t * t, t3 = t2 * t;
    w[0] = -0.5 * t3 + t2 - 0.5 * t;
    w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
    w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
    w[3] = 0.5 * t3 - 0.5 * t2;
}

}  // namespace

void frame_to_canvas(const frame_motion &m, int w, int h, int margin, double x, double y, double *cx, double *cy) {
    // The turning point is the middle between the outer pixel centres, 1.5 for a width of 4.
    const double ox = (w - 1) * 0.5, oy = (h - 1) * 0.5;
    const double c = std::cos(m.angle), s = std::sin(m.angle);
    const double u = x - ox, v = y - oy;
    *cx = ox + margin + m.dx + c * u - s * v;
    *cy = oy + margin + m.dy + s * u + c * v;
}

void canvas_to_frame(const frame_motion &m, int w, int h, int margin, double cx, double cy, double *x, double *y) {
    const double ox = (w - 1) * 0.5, oy = (h - 1) * 0.5;
    const double c = std::cos(m.angle), s = std::sin(m.angle);
    // The shift is removed before turning back, the reverse of the order in frame_to_canvas. The
    // sines below have the opposite signs.
    const double u = cx - ox - margin - m.dx, v = cy - oy - margin - m.dy;
    *x = ox + c * u + s * v;
    *y = oy - s * u + c * v;
}

rgb_image lens_blur(const rgb_image &in, double sigma) {
    // Written as a negation so that a NaN sigma also returns the input unchanged.
    if (!(sigma > 0.0)) return in;
    // A sigma of 0.8 gives a radius of 3, so seven taps.
    const int r = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<double> k(size_t(2 * r + 1));
    double sum = 0.0;
    for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
    // Dividing by the sum keeps flat areas at their brightness despite the cut-off tails.
    for (double &v : k) v /= sum;
    const int w = in.w, h = in.h;
    // The horizontal pass stays in double, so rounding happens once, after the vertical pass.
    std::vector<double> rows(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                double acc = 0.0;
                for (int i = -r; i <= r; ++i) acc += k[size_t(i + r)] * in.at(std::clamp(x + i, 0, w - 1), y)[ch];
                rows[(size_t(y) * w + x) * 3 + ch] = acc;
            }
    rgb_image out = make_rgb_image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                double acc = 0.0;
                for (int i = -r; i <= r; ++i)
                    acc += k[size_t(i + r)] * rows[(size_t(std::clamp(y + i, 0, h - 1)) * w + x) * 3 + ch];
                out.at(x, y)[ch] = acc <= 0.0 ? 0 : acc >= 255.0 ? 255 : uint8_t(std::lround(acc));
            }
    return out;
}

rgb_image resample_view(const rgb_image &canvas, const frame_motion &m, int w, int h, int margin) {
    rgb_image out = make_rgb_image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double cx, cy;
            frame_to_canvas(m, w, h, margin, x, y, &cx, &cy);
            const double fx = std::floor(cx), fy = std::floor(cy);
            double wx[4], wy[4];
            cubic_weights(cx - fx, wx);
            cubic_weights(cy - fy, wy);
            int xs[4], ys[4];
            for (int i = 0; i < 4; ++i) {
                // The taps run from one pixel before the floor to two after it; clamping repeats
                // the edge when they leave the canvas.
                xs[i] = std::clamp(int(fx) - 1 + i, 0, canvas.w - 1);
                ys[i] = std::clamp(int(fy) - 1 + i, 0, canvas.h - 1);
            }
            uint8_t *o = out.at(x, y);
            for (int ch = 0; ch < 3; ++ch) {
                double acc = 0.0;
                for (int j = 0; j < 4; ++j) {
                    double row = 0.0;
                    for (int i = 0; i < 4; ++i) row += wx[i] * canvas.at(xs[i], ys[j])[ch];
                    acc += wy[j] * row;
                }
                // The negative weights can overshoot beside strong edges, so the sum is limited to
                // 0..255 before the conversion, which would otherwise wrap.
                o[ch] = acc <= 0.0 ? 0 : acc >= 255.0 ? 255 : uint8_t(std::lround(acc));
            }
        }
    }
    return out;
}
