#include "peers.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/photo.hpp>

std::vector<uint8_t> temporal_mean(const burst &b) {
    const size_t n = b.noisy[0].size();
    std::vector<uint16_t> sum(n, 0);
    for (int k = 0; k < b.n; ++k) {
        const uint8_t *f = b.noisy[k].data();
        for (size_t i = 0; i < n; ++i) sum[i] = uint16_t(sum[i] + f[i]);
    }
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((sum[i] + b.n / 2) / b.n);
    return out;
}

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
    for (int d = 1; int(near.size()) < b.n - 1; ++d) {
        if (ref - d >= 0) near.push_back(ref - d);
        if (ref + d < b.n) near.push_back(ref + d);
    }
    std::vector<int> list(t);
    list[t / 2] = ref;
    for (int i = 0; i < t - 1; ++i) list[i < t / 2 ? t / 2 - 1 - i : i + 1] = near[i];
    std::vector<cv::Mat> ys, us, vs;
    for (int k : list) {
        uint8_t *f = const_cast<uint8_t *>(b.noisy[k].data());
        ys.emplace_back(H, W, CV_8UC1, f);
        cv::Mat vu(H / 2, W / 2, CV_8UC2, f + size_t(W) * H), planes[2];
        cv::split(vu, planes);
        vs.push_back(planes[0]);
        us.push_back(planes[1]);
    }
    std::vector<uint8_t> out(size_t(W) * H * 3 / 2);
    cv::Mat y_out(H, W, CV_8UC1, out.data()), v_out, u_out;
    cv::fastNlMeansDenoisingMulti(ys, y_out, t / 2, t, p.h_luma, p.template_window, p.search_window);
    cv::fastNlMeansDenoisingMulti(vs, v_out, t / 2, t, p.h_chroma, p.template_window, p.search_window);
    cv::fastNlMeansDenoisingMulti(us, u_out, t / 2, t, p.h_chroma, p.template_window, p.search_window);
    cv::Mat planes[2] = {v_out, u_out};
    cv::Mat vu_out(H / 2, W / 2, CV_8UC2, out.data() + size_t(W) * H);
    cv::merge(planes, 2, vu_out);
    return out;
}
