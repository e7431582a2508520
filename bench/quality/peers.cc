/*
 * Builds comparison pictures from a burst for scoring against the library's output. The two means
 * accumulate samples and divide with rounding: one adds equal array positions, the other maps each
 * reference pixel to the shared canvas and from there into every frame, where it reads a bicubic
 * sample. The non-local-means path orders the frames around the reference, splits them into planes
 * for OpenCV and joins the filtered planes again. Pictures are NV21 throughout: w x h luma bytes,
 * then h/2 rows of interleaved V, U pairs. The burst needs at least one frame, and ref must be a
 * valid index into it.
 */
#include "peers.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/photo.hpp>

std::vector<uint8_t> temporal_mean(const burst &b) {
    const size_t n = b.noisy[0].size();
    // Sixteen bits hold the sum of up to 257 frames of value 255 (257 * 255 = 65535); longer
    // bursts would need a wider type.
    std::vector<uint16_t> sum(n, 0);
    for (int k = 0; k < b.n; ++k) {
        const uint8_t *f = b.noisy[k].data();
        for (size_t i = 0; i < n; ++i) sum[i] = uint16_t(sum[i] + f[i]);
    }
    std::vector<uint8_t> out(n);
    // Adding half the divisor rounds to nearest: six frames summing to 603 give (603 + 3) / 6 =
    // 101 for a mean of 100.5.
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((sum[i] + b.n / 2) / b.n);
    return out;
}

namespace {

// Catmull-Rom bicubic sample of plane (w x h, row stride `stride`, samples
// `step` apart) at (x, y), edges repeated; false outside the plane.
bool sample(const uint8_t *plane, int w, int h, int stride, int step, double x, double y, double *out) {
    // Written as a negated conjunction so that a NaN coordinate is rejected too. It also
    // guarantees x and y are not negative, which lets the int casts below act as floor.
    if (!(x >= 0.0 && y >= 0.0 && x <= w - 1 && y <= h - 1)) return false;
    const int x0 = int(x), y0 = int(y);
    const double tx = x - x0, ty = y - y0;
    auto weights = [](double t, double wt[4]) {
        const double t2 = t * t, t3 = t2 * t;
        // The four weights sum to 1; at t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625. The
        // negative outer weights mean a result can fall outside 0..255, so callers must clamp.
        wt[0] = -0.5 * t3 + t2 - 0.5 * t;
        wt[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
        wt[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
        wt[3] = 0.5 * t3 - 0.5 * t2;
    };
    double wx[4], wy[4];
    weights(tx, wx);
    weights(ty, wy);
    double acc = 0.0;
    for (int j = 0; j < 4; ++j) {
        // At y = h - 1 the taps would be rows h - 2 to h + 1; clamping reads the last row again
        // instead of running past the plane.
        const int yy = std::clamp(y0 - 1 + j, 0, h - 1);
        double row = 0.0;
        for (int i = 0; i < 4; ++i) row += wx[i] * plane[size_t(yy) * stride + size_t(std::clamp(x0 - 1 + i, 0, w - 1)) * step];
        acc += wy[j] * row;
    }
    *out = acc;
    return true;
}

}  // namespace

std::vector<uint8_t> aligned_mean(const burst &b, int ref) {
    const int W = b.w, H = b.h;
    const size_t ny = size_t(W) * H;
    std::vector<uint8_t> out(ny * 3 / 2);
    // Clamps before the cast because bicubic overshoot can leave the byte range, and adds 0.5 so
    // that truncation rounds to nearest.
    auto put = [](double sum, int n) { return uint8_t(std::min(255.0, std::max(0.0, sum / n + 0.5))); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double cx, cy, sum = 0.0;
            int n = 0;
            // The canvas is the common coordinate system: the reference's motion takes the pixel
            // there once, and each frame's own motion then takes it back into that frame.
            frame_to_canvas(b.motion[ref], W, H, b.margin, x, y, &cx, &cy);
            for (int k = 0; k < b.n; ++k) {
                double fx, fy, v;
                canvas_to_frame(b.motion[k], W, H, b.margin, cx, cy, &fx, &fy);
                // A frame that does not cover this point adds neither to the sum nor to n, so the
                // mean is over the covering frames alone.
                if (sample(b.noisy[k].data(), W, H, W, 1, fx, fy, &v)) sum += v, ++n;
            }
            // With no covering frame there is nothing to divide by, so the reference's own noisy
            // sample is kept.
            out[size_t(y) * W + x] = n ? put(sum, n) : b.noisy[ref][size_t(y) * W + x];
        }
    // Chroma sample (i, j) sits at the centre of luma pixels 2i..2i+1, 2j..2j+1.
    for (int j = 0; j < H / 2; ++j)
        for (int i = 0; i < W / 2; ++i) {
            double cx, cy, sv = 0.0, su = 0.0;
            int n = 0;
            frame_to_canvas(b.motion[ref], W, H, b.margin, 2 * i + 0.5, 2 * j + 0.5, &cx, &cy);
            for (int k = 0; k < b.n; ++k) {
                double fx, fy, v, u;
                canvas_to_frame(b.motion[k], W, H, b.margin, cx, cy, &fx, &fy);
                const uint8_t *vu = b.noisy[k].data() + ny;
                // Inverse of the 2 * i + 0.5 mapping above: luma position 10.5 is chroma position
                // 5.
                const double qx = (fx - 0.5) / 2, qy = (fy - 0.5) / 2;
                // V and U share one row with V first, hence step 2 and the one-byte offset for U.
                // Both calls test the same coordinates, so they succeed or fail together and one n
                // serves both sums.
                if (sample(vu, W / 2, H / 2, W, 2, qx, qy, &v) && sample(vu + 1, W / 2, H / 2, W, 2, qx, qy, &u))
                    sv += v, su += u, ++n;
            }
            const size_t o = ny + size_t(j) * W + 2 * size_t(i);
            out[o] = n ? put(sv, n) : b.noisy[ref][o];
            out[o + 1] = n ? put(su, n) : b.noisy[ref][o + 1];
        }
    return out;
}

// Sets the two strengths and leaves the window sizes at their defaults. With a sigma of 8 at
// mid-grey and factor 0.75, luma gets 6 and chroma 3.
nlm_params nlm_for_noise(const noise_model &m, double factor) {
    nlm_params p;
    const double sd = noise_sigma_mid(m);
    p.h_luma = float(factor * sd);
    // Chroma samples average 2 x 2 RGB samples and mix three channels: about
    // half the luma noise.
    p.h_chroma = float(factor * sd * 0.5);
    return p;
}

std::vector<uint8_t> nlm_multi(const burst &b, int ref, const nlm_params &p) {
    const int W = b.w, H = b.h;
    // The frames nearest the reference; the reference in the middle of the list.
    const int t = std::max(1, std::min(p.temporal_window | 1, (b.n & 1) ? b.n : b.n - 1));
    // The t frames nearest the reference in arrival order, the reference in
    // the middle of the list: fastNlMeansDenoisingMulti wants t / 2 frames on
    // each side of the one it denoises.
    std::vector<int> near;
    // Collects all other frames by growing distance, the earlier one first on a tie. For ref 1 of
    // 6 frames this gives 0, 2, 3, 4, 5; the bounds tests skip the side that has run out.
    for (int d = 1; int(near.size()) < b.n - 1; ++d) {
        if (ref - d >= 0) near.push_back(ref - d);
        if (ref + d < b.n) near.push_back(ref + d);
    }
    std::vector<int> list(t);
    list[t / 2] = ref;
    // The nearest t / 2 frames fill the slots before the middle, going outward, and the rest fill
    // those after it. With ref 1, 6 frames and t = 5 the list becomes 2, 0, 1, 3, 4, so it is not
    // in arrival order.
    for (int i = 0; i < t - 1; ++i) list[i < t / 2 ? t / 2 - 1 - i : i + 1] = near[i];
    std::vector<cv::Mat> ys, us, vs;
    for (int k : list) {
        // cv::Mat takes a non-const pointer and wraps the burst's memory without copying; these
        // headers serve only as input.
        uint8_t *f = const_cast<uint8_t *>(b.noisy[k].data());
        ys.emplace_back(H, W, CV_8UC1, f);
        cv::Mat vu(H / 2, W / 2, CV_8UC2, f + size_t(W) * H), planes[2];
        cv::split(vu, planes);
        vs.push_back(planes[0]);
        us.push_back(planes[1]);
    }
    std::vector<uint8_t> out(size_t(W) * H * 3 / 2);
    // This header lies over the result buffer. Its size and type already match what OpenCV
    // produces, so the filter writes the luma straight into out without reallocating.
    cv::Mat y_out(H, W, CV_8UC1, out.data()), v_out, u_out;
    // Index t / 2 names the reference's slot in the list, and the window t spans the whole list.
    cv::fastNlMeansDenoisingMulti(ys, y_out, t / 2, t, p.h_luma, p.template_window, p.search_window);
    cv::fastNlMeansDenoisingMulti(vs, v_out, t / 2, t, p.h_chroma, p.template_window, p.search_window);
    cv::fastNlMeansDenoisingMulti(us, u_out, t / 2, t, p.h_chroma, p.template_window, p.search_window);
    cv::Mat planes[2] = {v_out, u_out};
    cv::Mat vu_out(H / 2, W / 2, CV_8UC2, out.data() + size_t(W) * H);
    // Interleaves V before U into the chroma part of out, again in place because size and type
    // match.
    cv::merge(planes, 2, vu_out);
    return out;
}
