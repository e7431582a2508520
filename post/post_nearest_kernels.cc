// C forms of the round-to-nearest post-processing rows.
#include "post/post_dsp.h"
#include "post/post_pixels_nearest.h"
#include "post/post_rows.h"

namespace {

using namespace postpx;

// The pixel form gets the column and the width, so this plain loop covers the edge columns too.
// The count rounds up: w = 5 gives 3 outputs, so dst needs (w + 1) / 2 bytes.
void downscale_row_nearest_c(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *dst,
                             int w) {
    for (int u = 0; u < (w + 1) / 2; ++u) dst[u] = downscale_nearest(r0, r1, r2, r3, u, w);
}

void ghost_row_nearest_c(const uint8_t *up, const uint8_t *cur, const uint8_t *down, const uint8_t *mask,
                         const float *table, uint8_t *dst, int w) {
    for (int x = 0; x < w; ++x) dst[x] = ghost_nearest(up, cur, down, mask, table, x, w);
}

void sharpen_row_nearest_c(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int w,
                           int amount) {
    for (int x = 0; x < w; ++x) dst[x] = sharpen_nearest(up, cur, down, x, w, amount);
}

}  // namespace

// Sets only the round-to-nearest entries of d and leaves the rest as they were. The pixel forms
// bound here also finish the tails of the NEON rows, so a change to one must be matched in the
// NEON vector body.
void post_nearest_dsp_init_c(post_dsp *d) {
    d->expand_h_x8 = postrows::expand_h_row<expand_h_x8_at>;
    d->expand_v_even_x8 = postrows::expand_v_even_row<expand_even_x8>;
    d->expand_v_odd_x8 = postrows::expand_v_odd_row<expand_odd_x8>;
    d->sub_row_x64 = postrows::sub_row<laplacian_x64>;
    d->add_clamp_row_x64 = postrows::add_clamp_row<rebuilt_x64>;
    d->downscale_row_nearest = downscale_row_nearest_c;
    d->ghost_row_nearest = ghost_row_nearest_c;
    d->sharpen_row_nearest = sharpen_row_nearest_c;
}
