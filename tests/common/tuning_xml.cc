/*
 * Builds the text of a tuning file from a table of keys and a list of levels. The form taking
 * gains turns each one into a level through level_with and hands the list to the form taking
 * levels, which walks the key table once per level and writes the override, the default or
 * nothing. Texts go out exactly as given, without XML escaping.
 */
#include "tests/common/tuning_xml.h"

#include <sstream>

namespace testsupport {

// The table order is the order of the keys in the output. The table is built on the first call and
// lives until the program ends, so the returned reference stays valid.
const std::vector<tuning_key> &tuning_keys() {
    static const std::vector<tuning_key> keys = {
        {"enable", "uint8", "1"},
        {"tile_scale0", "uint8", "32"},
        {"tile_scale1", "uint8", "16"},
        {"tile_scale2", "uint8", "16"},
        {"tile_scale3", "uint8", "8"},
        {"merge_mode", "uint8", "0"},
        {"merge_prefilter", "uint8", "1"},
        {"ratio_resolution", "uint8", "0"},
        {"overlap_size", "uint8", "32"},
        {"multi_scale_denoise_enable", "uint8", "1"},
        {"reduce_lum_thr", "uint8", "60"},
        {"reduce_len_thr", "uint8", "128"},
        {"reduce_var_thr", "uint8", "12"},
        {"increase_ratio", "uint8", "48"},
        {"reserved1", "uint8", "0"},
        {"reserved2", "uint8", "0"},
        {"reserved3", "uint8", "0"},
        {"reserved4", "uint8", "0"},
        {"reserved11", "uint8", "0"},
        {"reserved12", "uint8", "0"},
        {"reserved13", "uint8", "0"},
        {"mv_t0", "uint16", "2"},
        {"mv_t1", "uint16", "4"},
        {"mv_t2", "uint16", "8"},
        {"mv_t3", "uint16", "16"},
        {"mv_r0", "uint16", "4"},
        {"mv_r1", "uint16", "8"},
        {"mv_r2", "uint16", "16"},
        {"reserved", "uint16", "0"},
        {"weight_sigma1", "float", "0.06"},
        {"weight_sigma1_uv", "float", "0.008"},
        {"weight_sigma2", "float", "0.06"},
        {"reduce_outliers_sigma", "float", "0.05"},
        {"lens_denoise_ratio", "float", "0.3"},
        {"ghost_denoise_ratio", "float", "0.3"},
        {"ref_add_ratio", "float", "0.5"},
        {"green_add_ratio", "float", "0.3"},
        {"sharpen_ratio", "float", "0.5"},
        {"py_denoise_sigma", "float", "40"},
        {"single_denoise_sigma", "float", "40"},
        {"noise_add_back_ratio", "float", "0.1"},
        {"single_denoise_sigma_boun", "float", "50"},
        {"lum_sigma", "float", "1.5"},
        {"unaligned_thr", "float", "0.25"},
        {"reserved5", "float", "0"},
        {"reserved6", "float", "0"},
        {"reserved7", "float", "0"},
        {"reserved8", "float", "0"},
        {"reserved9", "float", "0"},
        {"reserved10", "float", "0"},
        {"round_nearest_enable", "uint8", "0"},
        {"residual_denoise_sigma", "float", "0"},
        {"residual_denoise_static", "float", "0"},
        {"residual_denoise_motion", "float", "0"},
        {"residual_denoise_reject", "float", "0"},
        {"residual_denoise_shot", "float", "0"},
        {"residual_denoise_patch", "float", "0"},
        {"chroma_denoise_sigma", "float", "0"},
        {"chroma_denoise_luma_sigma", "float", "0"},
        {"chroma_denoise_spatial_sigma", "float", "0"},
        {"chroma_denoise_reject", "float", "0"},
        {"outside_match_enable", "uint8", "0"},
        {"subpixel_align_enable", "uint8", "0"},
        {"merge_detail_weight", "float", "0"},
        {"merge_detail_floor", "float", "0"},
    };
    return keys;
}

// The extern declaration in the header gives this const array external linkage. It is compared by
// content against std::string values, so a test may also spell the text out.
const char k_absent[] = "<absent>";

// The remaining fields keep their initial values, so all the keys are written and the level
// attribute becomes the index.
level_values level_with(const std::string &gain, const std::map<std::string, std::string> &values) {
    level_values l;
    l.gain = gain;
    l.values = values;
    return l;
}

std::string tuning_xml(const std::vector<level_values> &levels, int level_num) {
    std::ostringstream os;
    os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MFNR5.2>\n<tuning_param>\n";
    // A given level_num is written even when it disagrees with the list, so a file can announce 3
    // levels and hold 1.
    os << "<level_num type=\"uint\" length=\"1\" default=\"1\">" << (level_num < 0 ? int(levels.size()) : level_num)
       << "</level_num>\n";
    int index = 0;
    for (const level_values &level : levels) {
        // The index advances for every level, also for one with its own text: level texts of
        // empty, 7 and empty come out as 0, 7 and 2.
        const std::string level_text = level.level.empty() ? std::to_string(index) : level.level;
        ++index;
        os << "<" << level.tag;
        if (level.gain != k_absent) os << " gain=\"" << level.gain << "\"";
        if (level_text != k_absent) os << " level=\"" << level_text << "\"";
        os << ">\n";
        for (const tuning_key &key : tuning_keys()) {
            auto it = level.values.find(key.name);
            // With defaults off, a key without an override is left out. The loop follows the
            // table, so an override under a name not in it is never written; such a key has to go
            // in through inner.
            if (!level.defaults && it == level.values.end()) continue;
            const std::string value = it != level.values.end() ? it->second : key.value;
            if (value == k_absent) continue;
            // The default attribute keeps the table's text even under an override: merge_mode set
            // to 2 is written with default 0 and content 2.
            os << "  <" << key.name << " type=\"" << key.type << "\" length=\"1\" default=\"" << key.value << "\">"
               << value << "</" << key.name << ">\n";
        }
        os << level.inner << "</" << level.tag << ">\n" << level.after;
    }
    os << "</tuning_param>\n</MFNR5.2>\n";
    return os.str();
}

// The position in gains becomes the level attribute: gains 1, 4 and 8 give levels 0, 1 and 2. An
// empty list gives level_num 0 and no level elements.
std::string tuning_xml(const std::vector<std::string> &gains, const std::map<std::string, std::string> &values) {
    std::vector<level_values> levels;
    for (const std::string &g : gains) levels.push_back(level_with(g, values));
    return tuning_xml(levels);
}

}  // namespace testsupport
