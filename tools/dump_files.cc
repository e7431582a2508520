/*
 * Recognises the library's dump files by name and turns an alignment dump into a picture. Both
 * parsers read the numbers out of a name, print them back in the expected form and accept the name
 * if the two strings agree, writing *out on success alone. The rows and columns found in an
 * alignment name are the sizes field_from_align_planes takes; its tile_field then goes to
 * render_field, which scales colours and strokes to the longest vector of that one field.
 */
#include "dump_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

bool parse_picture_dump_name(const std::string &name, picture_dump_name *out) {
    const std::string suffix = ".yuv";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    size_t first = name.find('_');
    size_t idx = name.rfind("_index");
    size_t xs = name.rfind("_x_", idx);
    if (first == std::string::npos || idx == std::string::npos || xs == std::string::npos || xs <= first)
        return false;
    // The tag may itself contain underscores, so the width is found from the right. In
    // "12_select_big_640_x_480_index3.yuv" first is 2, xs is 17 and wpos is 13, which leaves
    // "select_big" as the tag.
    size_t wpos = name.rfind('_', xs - 1);
    if (wpos == std::string::npos || wpos <= first) return false;
    picture_dump_name r;
    r.tag = name.substr(first + 1, wpos - first - 1);
    if (r.tag.empty()) return false;
    char tail[8] = {0};
    if (std::sscanf(name.c_str(), "%d", &r.session) != 1) return false;
    if (std::sscanf(name.c_str() + wpos, "_%d_x_%d_index%d%7s", &r.width, &r.height, &r.index, tail) != 4)
        return false;
    // Only the exact form the library writes.
    char again[300];
    // sscanf accepts leading zeros, plus signs and spaces; the reprinted name does not, so
    // "012_big_..." comes back as "12_big_..." and is refused. A name too long for the buffer is
    // cut and fails the comparison too.
    std::snprintf(again, sizeof again, "%d_%s_%d_x_%d_index%d.yuv", r.session, r.tag.c_str(), r.width, r.height,
                  r.index);
    if (name != again || r.width <= 0 || r.height <= 0) return false;
    *out = r;
    return true;
}

bool parse_align_dump_name(const std::string &name, align_dump_name *out) {
    align_dump_name r;
    char tail[8] = {0};
    // The name gives rows before columns, the reverse of the width-first order in picture names.
    if (std::sscanf(name.c_str(), "%d_align_result_%d_x_%d_frame_%d%7s", &r.session, &r.rows, &r.cols, &r.frame,
                    tail) != 5)
        return false;
    char again[300];
    std::snprintf(again, sizeof again, "%d_align_result_%d_x_%d_frame_%d.bin", r.session, r.rows, r.cols, r.frame);
    if (name != again || r.rows <= 0 || r.cols <= 0) return false;
    *out = r;
    return true;
}

// Reads the second and fourth planes, so planes must hold at least 4 * rows * cols values.
// Subtracting the tile's own origin turns a position into a displacement: tile (2, 3) with P1 = 70
// and P3 = 90 gives dy = 70 - 64 = 6 and dx = 90 - 96 = -6.
tile_field field_from_align_planes(const int16_t *planes, int rows, int cols) {
    tile_field f;
    f.rows = rows;
    f.cols = cols;
    const size_t tt = size_t(rows) * size_t(cols);
    const int16_t *p1 = planes + tt, *p3 = planes + 3 * tt;
    f.dy.resize(tt);
    f.dx.resize(tt);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            size_t i = size_t(r) * size_t(cols) + size_t(c);
            f.dy[i] = int(p1[i]) - 32 * r;
            f.dx[i] = int(p3[i]) - 32 * c;
        }
    return f;
}

namespace {

void wheel_colour(double dx, double dy, double max_len, uint8_t out[3]) {
    double len = std::sqrt(dx * dx + dy * dy);
    double s = max_len > 0 ? std::min(1.0, len / max_len) : 0.0;
    // Motion to the right gives h = 0, which is red, and motion to the left gives h = 3, cyan. An
    // angle of exactly +pi would give 6, which the modulo below folds back to sector 0.
    double h = (std::atan2(-dy, -dx) / 3.14159265358979323846 + 1.0) / 2.0 * 6.0;  // 0..6
    int sector = int(h) % 6;
    double f = h - std::floor(h);
    double rgb[3];
    double q = 1.0 - f, t = f;
    switch (sector) {
    case 0: rgb[0] = 1, rgb[1] = t, rgb[2] = 0; break;
    case 1: rgb[0] = q, rgb[1] = 1, rgb[2] = 0; break;
    case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = t; break;
    case 3: rgb[0] = 0, rgb[1] = q, rgb[2] = 1; break;
    case 4: rgb[0] = t, rgb[1] = 0, rgb[2] = 1; break;
    default: rgb[0] = 1, rgb[1] = 0, rgb[2] = q; break;
    }
    // White for no motion, full colour at the largest vector.
    for (int c = 0; c < 3; c++) out[c] = uint8_t(255.0 * (1.0 - s + s * rgb[c]) + 0.5);
}

}  // namespace

rgb_picture render_field(const tile_field &field, int cell) {
    rgb_picture pic = make_rgb(field.cols * cell, field.rows * cell, 255);
    double max_len = 0;
    for (size_t i = 0; i < field.dx.size(); i++)
        max_len = std::max(max_len, std::sqrt(double(field.dx[i]) * field.dx[i] + double(field.dy[i]) * field.dy[i]));
    for (int r = 0; r < field.rows; r++) {
        for (int c = 0; c < field.cols; c++) {
            size_t i = size_t(r) * size_t(field.cols) + size_t(c);
            uint8_t colour[3];
            wheel_colour(field.dx[i], field.dy[i], max_len, colour);
            for (int y = 0; y < cell; y++)
                for (int x = 0; x < cell; x++) {
                    uint8_t *p = pic.at(c * cell + x, r * cell + y);
                    // Darkening the top row and left column is enough for a full grid, since the
                    // neighbouring tiles supply the other two sides.
                    bool grid = x == 0 || y == 0;
                    for (int k = 0; k < 3; k++) p[k] = grid ? uint8_t(colour[k] * 3 / 4) : colour[k];
                }
            // Stroke from the centre along the vector, the largest reaching the cell edge.
            if (max_len > 0 && (field.dx[i] || field.dy[i])) {
                double scale = (cell / 2 - 1) / max_len;
                double ex = field.dx[i] * scale, ey = field.dy[i] * scale;
                // The added 1 keeps steps above zero for the division below and the samples less
                // than a pixel apart. With cell 16 and a longest vector of 10, dx = 5 gives ex =
                // 3.5 and 5 steps.
                int steps = int(std::ceil(std::max(std::fabs(ex), std::fabs(ey)))) + 1;
                for (int s = 0; s <= steps; s++) {
                    int x = c * cell + cell / 2 + int(std::lround(ex * s / steps));
                    int y = r * cell + cell / 2 + int(std::lround(ey * s / steps));
                    x = std::clamp(x, 0, pic.width - 1);
                    y = std::clamp(y, 0, pic.height - 1);
                    std::fill(pic.at(x, y), pic.at(x, y) + 3, uint8_t(0));
                }
            }
        }
    }
    return pic;
}
