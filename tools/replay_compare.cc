/*
 * Compares dumped bytes with the host's and describes the outcome in one line of text. Both
 * functions check the lengths first, then count differing bytes, and on a difference add the first
 * few places so that the spot can be found in the picture or tile grid. compare_nv21 also gives
 * the box around the luma differences and the PSNR of both planes. compare_align_result reads the
 * first half of its data as four int16 planes and compares the rest as plain bytes.
 */
#include "replay_compare.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "metrics.h"

namespace {

// Caps the listed places; the counts still cover all differences.
const size_t kPlacesShown = 4;

std::string length_mismatch(size_t dumped, size_t host, size_t want) {
    return "length differs: dump " + std::to_string(dumped) + " bytes, host " + std::to_string(host) +
           " bytes (" + std::to_string(want) + " expected)";
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Cuts the result at 255 characters, so the summaries are built by appending short pieces.
std::string format(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace

byte_difference compare_nv21(const std::vector<uint8_t> &dumped, const std::vector<uint8_t> &host, int width,
                             int height) {
    byte_difference d;
    const size_t luma = size_t(width) * size_t(height);
    const size_t want = luma + luma / 2;
    d.total = want;
    // The loop below indexes both buffers up to want, so unequal lengths must end here. The larger
    // length is then reported as the number of differing bytes.
    if (dumped.size() != want || host.size() != want) {
        d.differing = std::max(dumped.size(), host.size());
        d.summary = length_mismatch(dumped.size(), host.size(), want);
        return d;
    }
    size_t luma_diff = 0, chroma_diff = 0;
    // The box starts inside out, so the first luma difference sets all four sides. With no luma
    // difference it stays that way, which is why it is printed only when luma_diff is not zero.
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    std::vector<std::string> places;
    for (size_t i = 0; i < want; i++) {
        if (dumped[i] == host[i]) continue;
        std::string place;
        if (i < luma) {
            ++luma_diff;
            int x = int(i % size_t(width)), y = int(i / size_t(width));
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            place = format("luma (%d,%d) %d->%d", x, y, dumped[i], host[i]);
        } else {
            ++chroma_diff;
            size_t c = i - luma;
            // A chroma row is width bytes of V, U pairs, and x counts pairs. With width 640, c =
            // 1283 is odd and gives U at x = 3 / 2 = 1, y = 2.
            int x = int((c % size_t(width)) / 2), y = int(c / size_t(width));
            place = format("%s (%d,%d) %d->%d", c % 2 ? "U" : "V", x, y, dumped[i], host[i]);
        }
        if (places.size() < kPlacesShown) places.push_back(place);
    }
    d.differing = luma_diff + chroma_diff;
    d.same = d.differing == 0;
    if (d.same) {
        d.summary = "same (" + std::to_string(want) + " bytes)";
        return d;
    }
    d.summary = format("differs: %zu of %zu bytes (luma %zu, chroma %zu)", d.differing, want, luma_diff, chroma_diff);
    if (luma_diff) d.summary += format(", luma box x %d..%d y %d..%d", x0, x1, y0, y1);
    d.summary += format(", PSNR luma %.2f dB chroma %.2f dB", psnr(dumped.data(), host.data(), luma),
                        psnr(dumped.data() + luma, host.data() + luma, luma / 2));
    d.summary += "; first: ";
    for (size_t i = 0; i < places.size(); i++) d.summary += (i ? ", " : "") + places[i];
    return d;
}

byte_difference compare_align_result(const std::vector<uint8_t> &dumped, const std::vector<uint8_t> &host, int rows,
                                     int cols) {
    byte_difference d;
    const size_t tiles = size_t(rows) * size_t(cols);
    // The four int16 planes take 8 bytes per tile, half of this size. For 30 x 40 tiles want is
    // 19200 and the planes end at 9600.
    const size_t want = 16 * tiles;
    d.total = want;
    if (dumped.size() != want || host.size() != want) {
        d.differing = std::max(dumped.size(), host.size());
        d.summary = length_mismatch(dumped.size(), host.size(), want);
        return d;
    }
    for (size_t i = 0; i < want; i++) d.differing += dumped[i] != host[i];
    d.same = d.differing == 0;
    if (d.same) {
        d.summary = "same (" + std::to_string(want) + " bytes)";
        return d;
    }
    // The four int16 planes: the tiles whose entries differ.
    std::vector<std::string> places;
    size_t tiles_differing = 0;
    for (size_t plane = 0; plane < 4; plane++) {
        for (size_t t = 0; t < tiles; t++) {
            int16_t a, b;
            // memcpy reads the values from the byte buffer without alignment or aliasing trouble.
            // With 1200 tiles, tile 85 of plane 1 starts at byte 2 * (1200 + 85) = 2570.
            std::memcpy(&a, dumped.data() + 2 * (plane * tiles + t), 2);
            std::memcpy(&b, host.data() + 2 * (plane * tiles + t), 2);
            if (a == b) continue;
            // Counts entries, not tiles: a tile that differs in all four planes adds 4.
            ++tiles_differing;
            if (places.size() < kPlacesShown)
                places.push_back(format("plane %zu tile (%zu,%zu) %d->%d", plane, t / size_t(cols), t % size_t(cols), a, b));
        }
    }
    d.summary = format("differs: %zu of %zu bytes, %zu tile entries", d.differing, want, tiles_differing);
    if (!places.empty()) {
        d.summary += "; first: ";
        for (size_t i = 0; i < places.size(); i++) d.summary += (i ? ", " : "") + places[i];
    } else {
        // Bytes differ but no plane entry does, so the differences must lie in the second half.
        d.summary += " (only in the area after the four tile planes)";
    }
    return d;
}
