/*
 * Fills a tuning_param from the level of an XML tuning file that suits a gain. tuning_read opens
 * the document and two node slots, and read_tuning puts the first level in cur and rejects gains
 * below it. choose_level then moves cur forward with next one level ahead, and read_level copies
 * the keys of the level in cur through the k_keys table. Failed reads leave their destination as
 * it was, so the values set beforehand decide what a missing entry means.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/log.h"
#include "tuning/tuning_param.h"
#include "tuning/zelt_xml.h"

namespace {

// k_level_path finds the first level and k_level_tag recognises the later ones among its siblings,
// so the two must end in the same element name.
const char k_tuning_path[] = "MFNR5.2/tuning_param";
const char k_level_tag[] = "sensor_mfnr52_level";
const char k_level_path[] = "MFNR5.2/tuning_param/sensor_mfnr52_level";

struct tuning_key {
    const char *name;
    size_t offset;
    int type;
};

// The member name doubles as the element name in the file, so renaming a member changes the
// format. Nothing checks type against the member: a wider type would write over the member after
// it.
#define KEY(field, type) {#field, offsetof(tuning_param, field), type}

// The keys of a level, in the order they are read.
const tuning_key k_keys[] = {
    KEY(tile_scale0, ZELT_XML_UINT8),
    KEY(tile_scale1, ZELT_XML_UINT8),
    KEY(tile_scale2, ZELT_XML_UINT8),
    KEY(tile_scale3, ZELT_XML_UINT8),
    KEY(merge_mode, ZELT_XML_UINT8),
    KEY(ratio_resolution, ZELT_XML_UINT8),
    KEY(overlap_size, ZELT_XML_UINT8),
    KEY(multi_scale_denoise_enable, ZELT_XML_UINT8),
    KEY(merge_prefilter, ZELT_XML_UINT8),
    KEY(reduce_lum_thr, ZELT_XML_UINT8),
    KEY(reduce_len_thr, ZELT_XML_UINT8),
    KEY(reduce_var_thr, ZELT_XML_UINT8),
    KEY(increase_ratio, ZELT_XML_UINT8),
    KEY(reserved1, ZELT_XML_UINT8),
    KEY(reserved2, ZELT_XML_UINT8),
    KEY(reserved3, ZELT_XML_UINT8),
    KEY(reserved4, ZELT_XML_UINT8),
    KEY(reserved11, ZELT_XML_UINT8),
    KEY(reserved12, ZELT_XML_UINT8),
    KEY(reserved13, ZELT_XML_UINT8),
    KEY(mv_t0, ZELT_XML_UINT16),
    KEY(mv_t1, ZELT_XML_UINT16),
    KEY(mv_t2, ZELT_XML_UINT16),
    KEY(mv_t3, ZELT_XML_UINT16),
    KEY(mv_r0, ZELT_XML_UINT16),
    KEY(mv_r1, ZELT_XML_UINT16),
    KEY(mv_r2, ZELT_XML_UINT16),
    KEY(reserved, ZELT_XML_UINT16),
    KEY(weight_sigma1, ZELT_XML_FLOAT),
    KEY(weight_sigma1_uv, ZELT_XML_FLOAT),
    KEY(weight_sigma2, ZELT_XML_FLOAT),
    KEY(reduce_outliers_sigma, ZELT_XML_FLOAT),
    KEY(lens_denoise_ratio, ZELT_XML_FLOAT),
    KEY(ghost_denoise_ratio, ZELT_XML_FLOAT),
    KEY(ref_add_ratio, ZELT_XML_FLOAT),
    KEY(green_add_ratio, ZELT_XML_FLOAT),
    KEY(sharpen_ratio, ZELT_XML_FLOAT),
    KEY(py_denoise_sigma, ZELT_XML_FLOAT),
    KEY(single_denoise_sigma, ZELT_XML_FLOAT),
    KEY(noise_add_back_ratio, ZELT_XML_FLOAT),
    KEY(single_denoise_sigma_boun, ZELT_XML_FLOAT),
    KEY(lum_sigma, ZELT_XML_FLOAT),
    KEY(unaligned_thr, ZELT_XML_FLOAT),
    KEY(reserved5, ZELT_XML_FLOAT),
    KEY(reserved6, ZELT_XML_FLOAT),
    KEY(reserved7, ZELT_XML_FLOAT),
    KEY(reserved8, ZELT_XML_FLOAT),
    KEY(reserved9, ZELT_XML_FLOAT),
    KEY(reserved10, ZELT_XML_FLOAT),
    KEY(round_nearest_enable, ZELT_XML_UINT8),
    KEY(residual_denoise_sigma, ZELT_XML_FLOAT),
    KEY(residual_denoise_static, ZELT_XML_FLOAT),
    KEY(residual_denoise_motion, ZELT_XML_FLOAT),
    KEY(residual_denoise_reject, ZELT_XML_FLOAT),
    KEY(residual_denoise_shot, ZELT_XML_FLOAT),
    KEY(residual_denoise_patch, ZELT_XML_FLOAT),
    KEY(chroma_denoise_sigma, ZELT_XML_FLOAT),
    KEY(chroma_denoise_luma_sigma, ZELT_XML_FLOAT),
    KEY(chroma_denoise_spatial_sigma, ZELT_XML_FLOAT),
    KEY(chroma_denoise_reject, ZELT_XML_FLOAT),
    KEY(outside_match_enable, ZELT_XML_UINT8),
    KEY(subpixel_align_enable, ZELT_XML_UINT8),
    KEY(merge_detail_weight, ZELT_XML_FLOAT),
    KEY(merge_detail_floor, ZELT_XML_FLOAT),
};

#undef KEY

// Puts the level element after from's node into to (both may be the same
// slot): 1 when there is none. Anything else between levels is skipped.
int next_level(zelt_xml_node *from, zelt_xml_node *to) {
    if (zelt_xml_get_next_child(from, to) != 0) return 1;
    while (std::strcmp(zelt_xml_node_name(to), k_level_tag) != 0) {
        LOGD("skipping <%s> between tuning levels\n", zelt_xml_node_name(to));
        if (zelt_xml_get_next_child(to, to) != 0) return 1;
    }
    return 0;
}

// Walks the levels from cur and leaves the chosen one in cur. The scan stops
// before the first level whose gain exceeds g, or at the last level; every
// comparison is in single precision. A level without a readable gain keeps
// the gain read last.
void choose_level(zelt_xml_node *cur, zelt_xml_node *next, float g, float *g_cur) {
    if (next_level(cur, next) != 0) return;
    float g_next = 0.0f;
    for (;;) {
        zelt_xml_praser_get_attribute_value(next, "gain", &g_next, ZELT_XML_FLOAT);
        // With gains 1, 2 and 4 and g = 3, next at 2 passes and cur moves there; next at 4 fails
        // and cur stays at 2. With g = 8 cur ends on 4, where no further level follows.
        if (!(*g_cur > g || g_next <= g)) return;
        *g_cur = g_next;
        // cur moves onto the level next already holds, so this step cannot fail and cur is not
        // left empty; next then goes one further.
        next_level(cur, cur);
        if (next_level(next, next) != 0) return;
    }
}

// Reads the chosen level into out: 0, or -1 when the level is disabled.
int read_level(zelt_xml_doc *doc, zelt_xml_node *level, tuning_param *out) {
    // Starts at 0 because a level without an enable element leaves it untouched, and so counts as
    // disabled.
    uint8_t enable = 0;
    zelt_xml_praser_get(doc, level, nullptr, "enable", &enable, ZELT_XML_UINT8);
    if (enable == 0) {
        LOGD("enable is 0 in config\n");
        return -1;
    }
    unsigned char *base = reinterpret_cast<unsigned char *>(out);
    for (const tuning_key &k : k_keys) zelt_xml_praser_get(doc, level, nullptr, k.name, base + k.offset, k.type);
    return 0;
}

int read_tuning(zelt_xml_doc *doc, zelt_xml_node *cur, zelt_xml_node *next, float g, tuning_param *out) {
    // level_num is only logged; the walk goes by the elements present.
    uint32_t level_num = 0;
    zelt_xml_praser_get(doc, nullptr, k_tuning_path, "level_num", &level_num, ZELT_XML_UINT);
    LOGD("xml file contain %d levels tuning-param\n", int(level_num));

    float g_cur = 0.0f;
    // The result needs no test: without a match cur holds no node, the gain read below fails, and
    // 2 is returned as for a gain below the first level.
    zelt_xml_get_node_by_tag(doc, k_level_path, cur);
    if (zelt_xml_praser_get_attribute_value(cur, "gain", &g_cur, ZELT_XML_FLOAT) != 0 || g_cur > g) {
        LOGE("cannot find match for input gain %.3f\n", double(g));
        return 2;
    }
    choose_level(cur, next, g, &g_cur);

    // A disabled level ends the read with -1: no neighbouring level is tried, and out keeps its
    // zeros.
    const int rc = read_level(doc, cur, out);
    if (rc != 0) return rc;

    int32_t level = 0;
    zelt_xml_praser_get_attribute_value(cur, "level", &level, ZELT_XML_UINT);
    LOGD("selected level = %d, gain = %.3f\n", level, double(g_cur));
    return 0;
}

}  // namespace

int tuning_read(const char *path, float gain, tuning_param *out) {
    zelt_xml_doc *doc = nullptr;
    // A failed init leaves doc null, which the test below catches together with a failed slot; all
    // three are acquired before it, so one cleanup serves every outcome.
    zelt_xml_init(&doc, path);
    zelt_xml_node *cur = zelt_xml_new_node();
    zelt_xml_node *next = zelt_xml_new_node();

    int rc;
    if (!doc || !cur || !next || !out) {
        LOGE("init for xml params error\n");
        rc = 1;
    } else {
        std::memset(out, 0, sizeof *out);  // keys a level lacks read as 0
        rc = read_tuning(doc, cur, next, gain, out);
    }

    if (cur) zelt_xml_delete_node(&cur);
    if (next) zelt_xml_delete_node(&next);
    if (doc) zelt_xml_praser_deinit(&doc);
    return rc;
}
