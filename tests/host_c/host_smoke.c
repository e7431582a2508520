/* A host written in C: the public header compiles as C and the library links. */
#include <stdio.h>
#include <string.h>

#include "mfnr.h"

int main(void) {
    mfnr_capability_info info;
    memset(&info, 0, sizeof info);
    if (mfnr_deinit_5(NULL) != MFNR_ERR_NULL) return 1;
    fflush(stderr);
    if (mfnr_capability(NULL, &info) != -1) return 1;
    /* The result codes are plain C constants. */
    if (mfnr_init_5(NULL, NULL) != MFNR_ERR_INIT || MFNR_ERR_TOO_FEW_FRAMES != -1) return 1;
    printf("host_c_smoke: ok\n");
    return 0;
}
