/*
 * Extends 8-bit planes past their edges by reflection. Columns are mirrored first and whole padded
 * rows second, in place, so the corners need no code of their own. One path pads a complete plane;
 * the other makes a range of level-0 rows straight from the picture, reading no output row but the
 * one it is writing, so bands can run side by side.
 */
#include "align/pad_reflect.h"

#include <cstddef>
#include <cstring>

#include "platform/pixel.h"

void pad_reflect_inplace(uint8_t *image, int w, int h, uint8_t *buffer, int stride, int top, int bottom, int left,
                         int right) {
    (void)buffer;
    for (int y = 0; y < h; ++y) mirror_row_ends(image + ptrdiff_t(y) * stride, w, left, right);
    // Whole padded rows, so the corners mirror the already mirrored columns.
    const size_t span = size_t(left) + size_t(w) + size_t(right);
    uint8_t *first = image - left;
    for (int j = 0; j < top; ++j)
        std::memcpy(first + ptrdiff_t(-1 - j) * stride, first + ptrdiff_t(1 + j) * stride, span);
    for (int j = 0; j < bottom; ++j)
        std::memcpy(first + ptrdiff_t(h + j) * stride, first + ptrdiff_t(h - 2 - j) * stride, span);
}

void copy_pad_reflect(const uint8_t *src, int w, int h, uint8_t *dst, int dst_stride, int top, int bottom, int left,
                      int right) {
    uint8_t *image = dst + ptrdiff_t(top) * dst_stride + left;
    for (int y = 0; y < h; ++y) std::memcpy(image + ptrdiff_t(y) * dst_stride, src + size_t(y) * w, size_t(w));
    pad_reflect_inplace(image, w, h, dst, dst_stride, top, bottom, left, right);
}

void copy_pad_reflect_packed(const uint8_t *src, int w, int h, uint8_t *dst, int top, int bottom, int left,
                             int right) {
    copy_pad_reflect(src, w, h, dst, left + w + right, top, bottom, left, right);
}

// With w = 5 and left = right = 2, row[-1] and row[-2] take row[1] and row[2], while row[5] and
// row[6] take row[3] and row[2]. A count of w or more would read outside the row's own pixels.
void mirror_row_ends(uint8_t *row, int w, int left, int right) {
    for (int j = 0; j < left; ++j) row[-1 - j] = row[1 + j];
    for (int j = 0; j < right; ++j) row[w + j] = row[w - 2 - j];
}

void copy_level0_rows(const uint8_t *src, int w, int h, uint8_t *image, int stride, int ext_w, int ext_h, int border,
                      int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        // A border row repeats a row of the extended plane, which repeats a
        // picture row.
        const int picture_row = mirror_index(mirror_index(y, ext_h), h);
        uint8_t *row = image + ptrdiff_t(y) * stride;
        std::memcpy(row, src + size_t(picture_row) * size_t(w), size_t(w));
        // Must come before the border: the right border reflects the extended row and so can read
        // samples written here.
        mirror_row_ends(row, w, 0, ext_w - w);
        if (border > 0) mirror_row_ends(row, ext_w, border, border);
    }
}
