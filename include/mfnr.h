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
 * resolution), rows packed, width and height even. Each frame buffer starts
 * at a multiple of MFNR_FRAME_ALIGNMENT bytes, and the frames of one burst
 * are distinct, non-overlapping buffers (the last call lends them to the
 * stages as typed work space); mfnr_function_5_new refuses a frame that is
 * not, before it is counted.
 *
 * Calls on one session never overlap: a call that arrives while another call
 * on the same session is running returns MFNR_ERR_BUSY at once and changes
 * nothing. Different sessions, and mfnr_framechosen_5, may run on different
 * threads at the same time.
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
    uint16_t frame_total;  /*  8: frames per burst, 1..8 (1: see below)        */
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
/* A session of 1 frame opens, but a burst needs at least 2 frames to fuse:
 * its only call returns MFNR_ERR_TOO_FEW_FRAMES and leaves the frame as it
 * was. Bursts of 2..8 frames are fused. */
#define MFNR_MAX_FRAMES 8

/* Every frame buffer starts at a multiple of this many bytes. */
#define MFNR_FRAME_ALIGNMENT 4

/*
 * Result codes. 0 is success everywhere. Which call gives which code:
 *
 * mfnr_init_5         2  any failure (null argument, tuning file unreadable,
 *                        no level for the gain or the level disabled, picture
 *                        size or frame count out of range, a tuning value
 *                        not finite, no worker threads, no memory); the
 *                        handle variable (when not null) is set to null.
 * mfnr_function_5_new 1  null handle, null record or null buffer (the frame
 *                        is not counted);
 *                     3  the buffer is not aligned to MFNR_FRAME_ALIGNMENT
 *                        (not counted);
 *                     4  the buffer overlaps, or is, the buffer of a frame
 *                        already fed in this burst (not counted);
 *                     5  another call on this session is running;
 *                    on the last frame of a burst, the failing stage:
 *                    -1  selection keeps fewer than 2 frames (also every
 *                        burst of a 1-frame session), or no memory for the
 *                        reduced images;
 *                    -2  alignment: no memory for its work block;
 *                     1  merge: its worker threads or its work block cannot
 *                        be had.
 *                    After any of these the first frame's buffer is as the
 *                    host gave it, and the next call starts a new burst.
 *                    Post-processing failures (no memory) are not reported:
 *                    the merged picture is delivered without that step.
 * mfnr_deinit_5       1  null address or null handle; 5 a call is running.
 * mfnr_capability    -1  null handle or null record; 5 a call is running.
 * mfnr_framechosen_5  1  null argument, frame_num 0 or above 10, or a null
 *                        frame; 2 no memory. *chosen_index is untouched.
 */
#define MFNR_OK 0
#define MFNR_ERR_NULL 1
#define MFNR_ERR_INIT 2
#define MFNR_ERR_FRAME_MISALIGNED 3
#define MFNR_ERR_FRAME_OVERLAP 4
#define MFNR_ERR_BUSY 5
#define MFNR_ERR_TOO_FEW_FRAMES (-1)
#define MFNR_ERR_ALIGN_MEMORY (-2)
#define MFNR_ERR_MERGE_RESOURCES 1
#define MFNR_ERR_CHOSEN_MEMORY 2

/* One frame of a burst; the record is copied, the buffer must stay valid
 * until the burst's last call returns. The buffer starts at a multiple of
 * MFNR_FRAME_ALIGNMENT and shares no byte with another frame of the burst. */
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
/* Feeds one frame; the last frame of a burst runs the pipeline. 0 or a code
 * of the table above. */
MFNR_EXPORT int32_t mfnr_function_5_new(void *handle, mfnr_frame_input *input);
/* Closes the session in *handle and clears it. 0, 1 or 5. */
MFNR_EXPORT int32_t mfnr_deinit_5(void **handle);
/* Identity, version and memory estimate. 0, -1 or 5. */
MFNR_EXPORT int32_t mfnr_capability(void *handle, mfnr_capability_info *info);
/* Index of the sharpest frame into *chosen_index. 0, 1 or 2. Any width up to
 * 65535 and any region inside it is served (the sums cannot wrap). */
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
