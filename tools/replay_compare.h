// Byte-for-byte comparison of a dumped result with the host's own, described
// in picture terms: how many bytes differ, where, and by how much.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct byte_difference {
    bool same = false;
    size_t differing = 0;  // bytes
    size_t total = 0;
    std::string summary;   // "same" or the count, places and (pictures) PSNR
};

// Two NV21 pictures of width x height: differing bytes per plane, the first
// places (luma x,y or chroma V/U at x,y of the half-size plane), the box that
// holds the luma differences, and the PSNR of the host's picture against the dump.
byte_difference compare_nv21(const std::vector<uint8_t> &dumped, const std::vector<uint8_t> &host, int width,
                             int height);

// Two alignment results of rows x cols tiles (four int16 planes, then the rest
// of the area): differing bytes, and the first tiles whose entries differ.
byte_difference compare_align_result(const std::vector<uint8_t> &dumped, const std::vector<uint8_t> &host, int rows,
                                     int cols);
