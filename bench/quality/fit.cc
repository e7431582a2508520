#include "fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tuning_edit.h"

namespace {

enum class kind { real, integer };
enum class order { none, grows, shrinks };  // across levels of rising gain

struct key_rule {
    const char *key;
    kind k;
    std::vector<double> factors;  // candidates: value * factor
    std::vector<double> steps;    // candidates: value + step
    double lo, hi;
    order across;
};

// The searched keys: merge weights and sigmas, motion levels and thresholds,
// ghost, add-back, sharpening, pyramid and residual denoise settings, the
// sub-pixel alignment, the chroma denoise.
const std::vector<key_rule> &rules() {
    static const std::vector<key_rule> r = {
        {"weight_sigma1", kind::real, {0.5, 0.7, 1.4, 2.0}, {}, 1e-4, 4.0, order::grows},
        // The chroma falloff keeps a floor: chroma is always merged.
        {"weight_sigma1_uv", kind::real, {0.5, 0.7, 1.4, 2.0}, {}, 2e-3, 4.0, order::grows},
        {"reduce_outliers_sigma", kind::real, {0.5, 2.0}, {}, 1e-3, 4.0, order::none},
        {"lens_denoise_ratio", kind::real, {}, {-0.15, 0.15}, 0.0, 1.0, order::none},
        {"increase_ratio", kind::integer, {0.5, 1.5}, {}, 0, 99, order::none},
        {"unaligned_thr", kind::real, {}, {-0.1, 0.1}, 0.0, 1.0, order::none},
        {"lum_sigma", kind::real, {0.5, 2.0}, {}, 0.05, 100.0, order::none},
        {"mv_r0", kind::integer, {0.5, 2.0}, {}, 1, 255, order::none},
        {"mv_r1", kind::integer, {0.5, 2.0}, {}, 1, 255, order::none},
        {"mv_r2", kind::integer, {0.5, 2.0}, {}, 1, 255, order::none},
        {"mv_t1", kind::integer, {0.5, 2.0}, {}, 0, 64, order::none},
        {"mv_t2", kind::integer, {0.5, 2.0}, {}, 0, 64, order::none},
        {"ghost_denoise_ratio", kind::real, {}, {-0.2, 0.2}, 0.0, 1.0, order::none},
        {"ref_add_ratio", kind::real, {0.0, 0.5, 1.5}, {}, 0.0, 1.0, order::none},
        {"green_add_ratio", kind::real, {0.0, 0.5, 1.5}, {}, 0.0, 1.0, order::none},
        {"sharpen_ratio", kind::real, {0.0, 0.5, 1.5}, {}, 0.0, 4.0, order::shrinks},
        {"py_denoise_sigma", kind::real, {0.5, 2.0}, {}, 0.01, 5000.0, order::grows},
        {"single_denoise_sigma_boun", kind::real, {0.5, 2.0}, {}, 1.0, 5000.0, order::grows},
        {"multi_scale_denoise_enable", kind::integer, {}, {-1.0, 1.0}, 0, 1, order::none},
        // The 3 x 3 smoothing of the half-size planes the merge compares: a switch
        // (off, fine texture's frame-to-frame differences show).
        {"merge_prefilter", kind::integer, {}, {-1.0, 1.0}, 0, 1, order::none},
        // The merge's full-resolution agreement test (0: off): steps from 0 too.
        {"merge_detail_weight", kind::real, {0.5, 2.0}, {-0.05, 0.05}, 0.0, 16.0, order::none},
        {"merge_detail_floor", kind::real, {0.5, 2.0}, {-2.0, 2.0}, 0.0, 64.0, order::none},
        // Sub-pixel alignment of the merge's candidates: a switch.
        {"subpixel_align_enable", kind::integer, {}, {-1.0, 1.0}, 0, 1, order::none},
        // The residual luma denoise (on at every bundled level). Its motion
        // level is not searched: from 4 to 16 it moves the objective by 0.05.
        {"residual_denoise_sigma", kind::real, {0.7, 1.4}, {}, 0.5, 64.0, order::grows},
        {"residual_denoise_static", kind::real, {}, {-0.15, 0.15}, 0.0, 1.0, order::none},
        // Below 1 the fallback gains little at the level's own noise and
        // discards the merge when the noise is a level higher than assumed.
        {"residual_denoise_reject", kind::real, {0.7, 1.4}, {}, 1.0, 64.0, order::none},
        {"residual_denoise_shot", kind::real, {}, {-0.2, 0.2}, 0.0, 1.0, order::none},
        // The patch step of the pixels left at a single frame's noise.
        {"residual_denoise_patch", kind::real, {0.7, 1.4}, {}, 0.25, 8.0, order::none},
        // The guided chroma denoise of the final picture: never switched off here.
        {"chroma_denoise_sigma", kind::real, {0.5, 0.7, 1.4, 2.0}, {}, 0.5, 255.0, order::grows},
        {"chroma_denoise_luma_sigma", kind::real, {0.5, 0.7, 1.4, 2.0}, {}, 0.5, 255.0, order::none},
        {"chroma_denoise_spatial_sigma", kind::real, {0.7, 1.4}, {}, 0.3, 4.0, order::none},
        // The chroma's hold near the reference, in chroma levels: searched where a
        // level has it on (a limit of 0 stays off).
        {"chroma_denoise_reject", kind::real, {0.7, 1.4}, {}, 0.0, 128.0, order::none},
    };
    return r;
}

std::string format_value(double v, kind k) {
    char buf[64];
    if (k == kind::integer) std::snprintf(buf, sizeof buf, "%d", int(std::lround(v)));
    else std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// Thresholds must stay ordered mv_t0 <= mv_t1 <= mv_t2 <= mv_t3.
bool thresholds_ordered(const std::string &xml, const std::string &g) {
    int t[4];
    for (int i = 0; i < 4; ++i) t[i] = std::atoi(tuning_get(xml, g, "mv_t" + std::to_string(i)).c_str());
    return t[0] <= t[1] && t[1] <= t[2] && t[2] <= t[3];
}

// Rises from the previous level's fitted value where a key must not fall
// (or lowers where it must not rise).
double held(const key_rule &r, double v, const std::string &prev_xml, const std::string &prev_gain) {
    if (prev_xml.empty() || r.across == order::none) return v;
    const double p = std::atof(tuning_get(prev_xml, prev_gain, r.key).c_str());
    return r.across == order::grows ? std::max(v, p) : std::min(v, p);
}

}  // namespace

double fit_objective(const scores &s) { return s.psnr_y + 0.5 * s.psnr_c + 50.0 * s.ssim_y + 0.25 * s.ghost; }

bool fit_better(const scores &c, const scores &best, double ghost_floor, double worst_floor) {
    if (c.ghost < ghost_floor || c.worst_db < worst_floor) return false;
    return fit_objective(c) > fit_objective(best) + 1e-3;
}

namespace {
}  // namespace

fit_result fit_level(const std::string &xml_in, const std::string &gain_attr, double g,
                     const std::vector<burst> &training, const fit_options &opt, const std::string &prev_xml,
                     const std::string &prev_gain) {
    fit_result res;
    std::string xml = xml_in;
    // Bring the start in line with the lower level first.
    for (const key_rule &r : rules()) {
        const double v = std::atof(tuning_get(xml, gain_attr, r.key).c_str());
        const double h = held(r, v, prev_xml, prev_gain);
        if (h != v) tuning_set(&xml, gain_attr, r.key, format_value(h, r.k));
    }
    auto evaluate = [&](const std::string &text, scores *s) {
        if (!write_text(opt.work_path, text)) return false;
        bool ok = false;
        *s = eval_library(training, opt.work_path, g, opt.threads, nullptr, &ok);
        ++res.trials;
        return ok;
    };
    if (!evaluate(xml, &res.start)) return res;
    // The moving area may not lose, and no burst may fall further below its
    // noisy reference frame than at the start (nor below it at all if none did).
    const double ghost_floor = res.start.ghost - 0.05;
    const double worst_floor = std::min(0.0, res.start.worst_db);
    scores best = res.start;
    std::fprintf(stderr, "gain %s start: objective %.3f SSIM %.5f PSNR %.3f / %.3f ghost %.3f worst %+.2f\n",
                 gain_attr.c_str(), fit_objective(best), best.ssim_y, best.psnr_y, best.psnr_c, best.ghost,
                 best.worst_db);
    for (int pass = 0; pass < opt.passes; ++pass) {
        bool moved = false;
        for (const key_rule &r : rules()) {
            if (!opt.keys.empty() && std::find(opt.keys.begin(), opt.keys.end(), r.key) == opt.keys.end()) continue;
            const double v = std::atof(tuning_get(xml, gain_attr, r.key).c_str());
            std::vector<double> cands;
            for (double f : r.factors) cands.push_back(v * f);
            for (double s : r.steps) cands.push_back(v + s);
            std::string best_xml;
            double best_step = 0.0;
            auto try_value = [&](double c) {
                c = std::min(r.hi, std::max(r.lo, c));
                c = held(r, c, prev_xml, prev_gain);
                const std::string text_v = format_value(c, r.k);
                const std::string now_v = tuning_get(best_xml.empty() ? xml : best_xml, gain_attr, r.key);
                if (text_v == format_value(std::atof(now_v.c_str()), r.k)) return false;
                std::string trial = xml;
                tuning_set(&trial, gain_attr, r.key, text_v);
                if (!thresholds_ordered(trial, gain_attr)) return false;
                scores s;
                if (!evaluate(trial, &s) || !fit_better(s, best, ghost_floor, worst_floor)) return false;
                best = s;
                best_xml = trial;
                return true;
            };
            for (size_t ci = 0; ci < cands.size(); ++ci)
                if (try_value(cands[ci])) best_step = ci < r.factors.size() ? r.factors[ci] : r.steps[ci - r.factors.size()];
            // A move that paid off is tried again in the same direction.
            const bool by_factor = !best_xml.empty() && best_step != 0.0 && !r.factors.empty() &&
                                   std::find(r.factors.begin(), r.factors.end(), best_step) != r.factors.end();
            for (int again = 0; again < 3 && !best_xml.empty() && best_step != 0.0; ++again) {
                const double cur = std::atof(tuning_get(best_xml, gain_attr, r.key).c_str());
                if (!try_value(by_factor ? cur * best_step : cur + best_step)) break;
            }
            if (!best_xml.empty()) {
                xml = best_xml;
                moved = true;
                std::fprintf(stderr, "gain %s pass %d: %s = %s -> objective %.3f SSIM %.5f PSNR %.3f / %.3f ghost %.3f worst %+.2f\n",
                             gain_attr.c_str(), pass, r.key, tuning_get(xml, gain_attr, r.key).c_str(),
                             fit_objective(best), best.ssim_y, best.psnr_y, best.psnr_c, best.ghost, best.worst_db);
            }
        }
        if (!moved) break;
    }
    res.xml = xml;
    res.best = best;
    res.ok = true;
    return res;
}
