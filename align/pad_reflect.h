// Plane copies with a mirrored border: index -1 reads 1, index n reads n - 2
// (the edge sample is not repeated). Every border must be narrower than the
// plane side it mirrors (left, right < w; top, bottom < h).
#pragma once

#include <cstdint>

// Copies the packed w x h plane src so that its pixel (0, 0) lands at row
// top, column left of dst (row stride dst_stride), then fills left / right
// columns of every copied row and top / bottom rows over the full padded
// width by reflection.
void copy_pad_reflect(const uint8_t *src, int w, int h, uint8_t *dst, int dst_stride, int top, int bottom, int left,
                      int right);

// The same with the destination packed: stride left + w + right.
void copy_pad_reflect_packed(const uint8_t *src, int w, int h, uint8_t *dst, int top, int bottom, int left,
                             int right);

// The w x h image already sits in buffer at row top, column left (image
// addresses its pixel (0, 0)); fills the border around it by reflection.
void pad_reflect_inplace(uint8_t *image, int w, int h, uint8_t *buffer, int stride, int top, int bottom, int left,
                         int right);

// Fills left columns before and right columns after the w pixels of row in
// place by reflection (left, right < w).
void mirror_row_ends(uint8_t *row, int w, int left, int right);

// Rows [y0, y1) of a level-0 plane made from the packed W x H picture:
// the picture extended to ext_w x ext_h by reflection at its right and
// bottom, then, when border > 0, that plane given a border of border pixels
// on every side by reflection again (rows -border .. ext_h + border - 1).
// image addresses pixel (0, 0); rows are independent, so any split of the
// row range gives the bytes of copy_pad_reflect followed by
// pad_reflect_inplace.
void copy_level0_rows(const uint8_t *src, int w, int h, uint8_t *image, int stride, int ext_w, int ext_h, int border,
                      int y0, int y1);
