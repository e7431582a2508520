// Window-table descriptor of the merge: sizes fixed at session start, contents
// computed once per session by the window-sum step.
#pragma once

#include <cstdint>

struct hanwin_desc {
    uint8_t *base;                   // start of the window area in the session block
    uint16_t *luma_window;           // K x K, Q12
    uint16_t *chroma_window;         // K/2 x K/2, Q12
    uint16_t *den_y_base;            // four luma window-sum planes
    uint16_t *den_c_base;            // four chroma window-sum planes
    uint16_t *den_y[4];
    uint16_t *den_c[4];
    // Quarter sums of each window: TL+TR, BL+BR, TL+BL, TR+BR, TL+TR+BL+BR,
    // then the first two stacked and the third and fourth side by side.
    uint16_t *luma_quarter[7];
    uint16_t *chroma_quarter[7];
    int32_t border;                  // 16
    int32_t tile_size;               // T = 32
    int32_t width, height;           // W, H
    int32_t padded_width, padded_height;  // W + 32, H + 32
    int32_t tile_rows, tile_cols;    // T_row_max, T_col_max
    int32_t window_size;             // K = T + 32
    int32_t half_window_size;        // K / 2
    int32_t total_size;              // s0 + 10*s1 + s2 + s3 + 9*s5
    int32_t s0, s1, s2, s3, s4, s5;
};
