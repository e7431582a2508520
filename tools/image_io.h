// Reading frames (raw NV21 or PNG/JPEG) and writing pictures (raw, PNG, JPEG).
#pragma once

#include <string>

#include "exit_codes.h"
#include "nv21_image.h"

enum class picture_format { raw_nv21, png, jpeg, unknown };

// By file extension, case-insensitive: .nv21/.yuv raw, .png, .jpg/.jpeg.
picture_format format_for_path(const std::string &path);
// PNG or JPEG input (decoded and converted to NV21); anything else is raw NV21.
bool is_picture_path(const std::string &path);

// Colour conversion, BT.601 limited range (libyuv). Width and height even.
rgb_picture nv21_to_rgb(const nv21_image &img);
nv21_image rgb_to_nv21(const rgb_picture &pic);

// Raw NV21 file of exactly width * height * 3 / 2 bytes.
tool_status read_raw_nv21(const std::string &path, int width, int height, nv21_image *out);
// PNG or JPEG, converted to NV21; the picture's sides must be even.
tool_status read_picture(const std::string &path, nv21_image *out);
// One frame: a picture file, or a raw file that needs width and height (0 = not given).
tool_status read_frame(const std::string &path, int width, int height, nv21_image *out);

tool_status write_rgb(const std::string &path, const rgb_picture &pic);
// By extension: raw NV21 (.nv21/.yuv), .png or .jpg/.jpeg.
tool_status write_frame(const std::string &path, const nv21_image &img);
// Before a long run: the output can be created (or overwritten). A file that did
// not exist is removed again.
tool_status check_output_writable(const std::string &path);
tool_status write_bytes(const std::string &path, const void *data, size_t size);
// Creates a directory and its parents; true when it exists afterwards.
bool make_directories(const std::string &path);
