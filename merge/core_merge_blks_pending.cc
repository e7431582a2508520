// Placeholder until the fusion driver lands: the reference is the result.
// Weak, so the real definition replaces it without a link clash.
#include <cstring>

#include "merge/fusion_driver.h"
#include "merge/merge_ctx.h"

__attribute__((weak)) void core_merge_blks(merge_ctx *ctx, uint8_t *out) {
    const merge_params *p = &ctx->params;
    std::memcpy(out, p->frame_bufs[0], size_t(p->width) * size_t(p->height) * 3 / 2);
}
