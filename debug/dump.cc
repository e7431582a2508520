/*
 * Writes pictures, parameters and alignment results to files for debugging. Each function checks
 * the switch first, then builds the name, opens the file and writes it, so with dumps off it
 * returns 0 before looking at its data. A name that does not fit or a file that does not open
 * gives 2; a failed write does not change the result.
 */
#include "debug/dump.h"

#include <cerrno>
#include <cstdio>

#include "debug/dump_name.h"
#include "include/mfnr.h"
#include "platform/log.h"

int saveYUVNV21(int index, const uint8_t *luma, const uint8_t *chroma, const char *tag, int width, int height,
                int32_t session_id) {
    if (!dump_enabled()) return 0;
    char name[DUMP_NAME_BYTES];
    if (!dump_file_name(name, "%d_%s_%d_x_%d_index%d.yuv", session_id, tag, width, height, index)) return 2;
    LOGI("save saveYUVNV21 image path: %s\n", name);
    FILE *f = std::fopen(name, "wb");
    if (!f) {
        LOGI("open write weight image file fail, errno = %d\n", errno);
        return 2;
    }
    // Widened before multiplying, since 50000 x 50000 exceeds a 32-bit int. A size that is not
    // positive counts as no pixels and leaves an empty file. For 4000 x 3000 the file holds
    // 12000000 luma and 6000000 chroma bytes.
    const long long pixels = (width > 0 && height > 0) ? (long long)width * height : 0;
    const size_t luma_bytes = size_t(pixels);
    const size_t chroma_bytes = size_t(pixels / 2);
    if (std::fwrite(luma, 1, luma_bytes, f) != luma_bytes) {
        LOGI("save saveYUVNV21 image %d Y fail, errno = %d\n", index, errno);
        // Chroma is not written after a short luma plane, where it would start at the wrong
        // offset.
        std::fclose(f);
        return 0;
    }
    if (std::fwrite(chroma, 1, chroma_bytes, f) != chroma_bytes)
        LOGI("save saveYUVNV21 image %d UV fail, errno = %d\n", index, errno);
    else
        LOGI("save saveYUVNV21 image %d success\n", index);
    std::fclose(f);
    return 0;
}

int saveCaptureParam(const mfnr_init_param *param, const tuning_param *, int32_t session_id) {
    if (!dump_enabled()) return 0;
    // Tested after the switch, so a null param still returns 0 while dumps are off.
    if (!param) return 2;
    char name[DUMP_NAME_BYTES];
    if (!dump_file_name(name, "%d_config5.txt", session_id)) return 2;
    LOGI("save parameters file path: %s\n", name);
    FILE *f = std::fopen(name, "wt");
    if (!f) {
        LOGI("open write config file path fail, errno = %d\n", errno);
        return 2;
    }
    // The 16-bit fields go out as signed shorts, the auxiliary byte as unsigned.
    std::fprintf(f, "%d\n", param->platform);
    // The casts keep 16 bits: 40000 would print as -25536.
    std::fprintf(f, "%hd, %hd, %hd, %hd\n", short(param->width), short(param->height), short(param->frame_total),
                 short(param->gain));
    std::fprintf(f, "%d, %d\n", param->yuv_node, param->thread_num);
    std::fprintf(f, "%hd, %hd, %hd, %hd\n", short(param->roi_x), short(param->roi_y), short(param->roi_w),
                 short(param->roi_h));
    std::fprintf(f, "%hhu\n", (unsigned char)param->aux_byte);
    std::fclose(f);
    return 0;
}

int save_align_result(int frame_position, const void *values, const char *tag, int rows, int cols,
                      int32_t session_id) {
    if (!dump_enabled()) return 0;
    char name[DUMP_NAME_BYTES];
    // The name gives rows before cols, while the picture dump puts width before height.
    if (!dump_file_name(name, "%d_%s_%d_x_%d_frame_%d.bin", session_id, tag, rows, cols, frame_position)) return 2;
    LOGI("save align result path: %s\n", name);
    FILE *f = std::fopen(name, "wb");
    if (!f) {
        LOGI("open write align result file fail, errno = %d\n", errno);
        return 2;
    }
    // Four int32-sized items per tile: the four int16 planes and the rest of the area.
    const size_t items = (rows > 0 && cols > 0) ? size_t(4) * size_t(rows) * size_t(cols) : 0;
    // values must hold 16 * rows * cols bytes: 10 x 20 tiles make 800 items, or 3200 bytes.
    std::fwrite(values, 4, items, f);
    std::fclose(f);
    return 0;
}
