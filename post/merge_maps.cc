#include "post/merge_maps.h"

#include "api/handle.h"

pp_merge_maps pp_merge_maps_of(const mfnr_handle *h) {
    const long long b = h->border, pw = h->width + 2 * b, ph = h->height + 2 * b, A = pw * ph;
    const long long t = 32;  // the merge's tile step
    const long long c4 = (h->T_row_max + 3) / 4;
    const long long Cb = (t * ((h->T_row_max + 3) / 8 + 2) + t / 2) * pw;
    const long long R = 2 * b * c4;
    pp_merge_maps m;
    m.max_map = h->merge_buf + A;
    m.min_map = h->merge_buf + 2 * A;
    for (int i = 0; i < 4; ++i) {
        m.diff_slice[i] = h->merge_buf + 3 * A + i * (Cb / 2);
        // The slice starts at padded luma row y_b; the ghost pass reads from
        // padded half-size row i R / 2 (picture row i R - border) on.
        const long long first = i * c4 - 1 > 0 ? i * c4 - 1 : 0;
        const long long y_b = t * first;
        const long long rows_in = (i * R) / 2 - y_b / 2;
        m.ghost_source[i] = m.diff_slice[i] + rows_in * (pw / 2);
    }
    return m;
}
