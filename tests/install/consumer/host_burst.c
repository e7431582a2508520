/* A host built against an installed ririzoz5: one 3-frame burst of a moving
 * pattern with noise; prints a checksum of the fused picture so that the
 * same program built in different ways can be compared. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mfnr.h"

enum { W = 192, H = 128, FRAMES = 3 };

static uint32_t next_random(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 16;
}

/* Stripes and blocks, moved right by shift pixels, with noise of about +-8. */
static void make_frame(uint8_t *nv21, int shift, uint32_t seed) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int sx = x - shift;
            int v = 60 + ((sx / 12 + y / 16) % 2) * 90 + (sx * 3 + y) % 40;
            v += (int)(next_random(&seed) % 17) - 8;
            nv21[y * W + x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    memset(nv21 + W * H, 128, W * H / 2);
}

int main(int argc, char **argv) {
    if (argc != 2 || strlen(argv[1]) >= MFNR_TUNING_PATH_CAPACITY) {
        fprintf(stderr, "usage: host_burst TUNING_FILE\n");
        return 2;
    }
    static uint8_t frames[FRAMES][W * H * 3 / 2];
    for (int k = 0; k < FRAMES; k++) make_frame(frames[k], 2 * k, 17u + (uint32_t)k);

    mfnr_init_param p;
    memset(&p, 0, sizeof p);
    p.width = W;
    p.height = H;
    p.frame_total = FRAMES;
    p.gain = 4 * 128;
    p.thread_num = 2;
    strcpy(p.tuning_path, argv[1]);
    void *session = NULL;
    if (mfnr_init_5(&session, &p) != 0) {
        fprintf(stderr, "host_burst: mfnr_init_5 failed\n");
        return 1;
    }
    int rc = 0;
    for (int k = 0; k < FRAMES && rc == 0; k++) {
        mfnr_frame_input in;
        memset(&in, 0, sizeof in);
        in.buffer = frames[k];
        rc = mfnr_function_5_new(session, &in);
    }
    mfnr_deinit_5(&session);
    if (rc != 0) {
        fprintf(stderr, "host_burst: mfnr_function_5_new returned %d\n", rc);
        return 1;
    }
    uint32_t sum = 2166136261u; /* FNV-1a over the fused picture */
    for (size_t i = 0; i < sizeof frames[0]; i++) sum = (sum ^ frames[0][i]) * 16777619u;
    printf("host_burst: fused %dx%d, checksum %08x\n", W, H, (unsigned)sum);
    return 0;
}
