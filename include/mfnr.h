/*
 * Public interface of the multi-frame noise reduction library (ririzoz5.so).
 *
 * A host opens a session for one burst geometry with mfnr_init_5, feeds the
 * frames of each burst one call at a time with mfnr_function_5_new (the call
 * that delivers the last frame runs the whole pipeline and writes the fused
 * picture into the first frame of the burst), and closes the session with
 * mfnr_deinit_5. mfnr_framechosen_5 names the sharpest of up to 10 frames
 * without a session. All functions return 0 on success.
 *
 * Frames are 8-bit NV21 pictures (luma plane, then interleaved V/U at half
 * resolution), rows packed, width and height even.
 *
 * Usable from C and C++. The record layouts are fixed by byte offset for
 * 64-bit hosts (AArch64, x86-64).
 */
#ifndef MFNR_H
#define MFNR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MFNR_EXPORT __attribute__((visibility("default")))
#else
#define MFNR_EXPORT
#endif

/*
 * Capacity of the inline tuning file path, terminating NUL included. The
 * library reads the path up to its NUL and never past this capacity: a path
 * with no NUL inside these 256 bytes fails initialisation.
 */
#define MFNR_TUNING_PATH_CAPACITY 256

/* Session parameters (read by mfnr_init_5, which may rewrite the ROI). */
typedef struct mfnr_init_param {
    int32_t platform;      /*  0: host platform flag, logged and dumped only   */
    uint16_t width;        /*  4: luma width, even, MFNR_MIN_SIDE..9000        */
    uint16_t height;       /*  6: luma height, even, MFNR_MIN_SIDE..9000       */
    uint16_t frame_total;  /*  8: frames per burst, 1..8                       */
    uint16_t gain;         /* 10: sensor gain in 1/128 units                   */
    int32_t yuv_node;      /* 12: host node number, logged and dumped only     */
    int32_t thread_num;    /* 16: worker threads, low 4 bits; 0 or >4 means 4 */
    uint16_t roi_x;        /* 20: region of interest, luma pixels              */
    uint16_t roi_y;        /* 22 */
    uint16_t roi_w;        /* 24 */
    uint16_t roi_h;        /* 26 */
    uint8_t aux_byte;      /* 28: carried into the configuration dump only     */
    uint8_t host_reserved[19];                          /* 29..47: not read    */
    char tuning_path[MFNR_TUNING_PATH_CAPACITY];        /* 48: NUL-terminated  */
} mfnr_init_param;

/* Smallest accepted picture side; smaller pictures fail initialisation. */
#define MFNR_MIN_SIDE 64
#define MFNR_MAX_SIDE 9000
#define MFNR_MAX_FRAMES 8

/* One frame of a burst; the record is copied, the buffer must stay valid
 * until the burst's last call returns. */
typedef struct mfnr_frame_input {
    uint8_t *buffer;            /* 0: NV21 picture                   */
    uint8_t host_reserved[24];  /* 8..31: copied with the record only */
} mfnr_frame_input;

/* Filled by mfnr_capability. */
typedef struct mfnr_capability_info {
    char name[256];        /*   0 */
    char build_date[32];   /* 256 */
    char build_time[32];   /* 288 */
    char version[256];     /* 320 */
    int32_t memory_mb;     /* 576: memory estimate of the open session, MiB */
} mfnr_capability_info;

/* Best-frame query; the ROI may be rewritten. */
#define MFNR_CHOSEN_MAX_FRAMES 10
typedef struct mfnr_chosen_param {
    uint16_t frame_num;                        /*  0: 1..10           */
    uint16_t pad0[3];
    const uint8_t *frames[MFNR_CHOSEN_MAX_FRAMES]; /*  8: luma planes */
    uint16_t roi_x;                            /* 88 */
    uint16_t roi_y;                            /* 90 */
    uint16_t roi_w;                            /* 92 */
    uint16_t roi_h;                            /* 94 */
    uint16_t width;                            /* 96: also row stride */
    uint16_t height;                           /* 98 */
} mfnr_chosen_param;

/* Opens a session; stores the handle in *handle (null on failure). 0 or 2. */
MFNR_EXPORT int32_t mfnr_init_5(void **handle, mfnr_init_param *param);
/* Feeds one frame. 0, 1 (null argument), -1 (too few frames, no memory) or
 * the code of the failing stage. */
MFNR_EXPORT int32_t mfnr_function_5_new(void *handle, mfnr_frame_input *input);
/* Closes the session in *handle and clears it. 0, or 1 for a null handle. */
MFNR_EXPORT int32_t mfnr_deinit_5(void **handle);
/* Identity, version and memory estimate. 0, or -1 for a null argument. */
MFNR_EXPORT int32_t mfnr_capability(void *handle, mfnr_capability_info *info);
/* Index of the sharpest frame into *chosen_index. 0, or nonzero for a record
 * it cannot serve (frame_num 0 or above 10, null frame, no memory). */
MFNR_EXPORT int32_t mfnr_framechosen_5(mfnr_chosen_param *param, uint32_t *chosen_index);

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#ifdef __cplusplus
#define MFNR_STATIC_ASSERT static_assert
#else
#define MFNR_STATIC_ASSERT _Static_assert
#endif
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, width) == 4, "width");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, height) == 6, "height");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, frame_total) == 8, "frame_total");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, gain) == 10, "gain");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, yuv_node) == 12, "yuv_node");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, thread_num) == 16, "thread_num");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, roi_x) == 20, "roi_x");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, roi_y) == 22, "roi_y");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, roi_w) == 24, "roi_w");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, roi_h) == 26, "roi_h");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, aux_byte) == 28, "aux_byte");
MFNR_STATIC_ASSERT(offsetof(mfnr_init_param, tuning_path) == 48, "tuning_path");
MFNR_STATIC_ASSERT(sizeof(mfnr_frame_input) == 32, "frame record");
MFNR_STATIC_ASSERT(offsetof(mfnr_capability_info, build_date) == 256, "build_date");
MFNR_STATIC_ASSERT(offsetof(mfnr_capability_info, build_time) == 288, "build_time");
MFNR_STATIC_ASSERT(offsetof(mfnr_capability_info, version) == 320, "version");
MFNR_STATIC_ASSERT(offsetof(mfnr_capability_info, memory_mb) == 576, "memory_mb");
MFNR_STATIC_ASSERT(offsetof(mfnr_chosen_param, frames) == 8, "frames");
MFNR_STATIC_ASSERT(offsetof(mfnr_chosen_param, roi_x) == 88, "chosen roi_x");
MFNR_STATIC_ASSERT(offsetof(mfnr_chosen_param, roi_h) == 94, "chosen roi_h");
MFNR_STATIC_ASSERT(offsetof(mfnr_chosen_param, width) == 96, "chosen width");
MFNR_STATIC_ASSERT(offsetof(mfnr_chosen_param, height) == 98, "chosen height");
#undef MFNR_STATIC_ASSERT
#endif
#endif

#ifdef __cplusplus
}
#endif

#endif /* MFNR_H */
