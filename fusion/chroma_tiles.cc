#include "fusion/chroma_tiles.h"

#include <cstring>

void chroma_tile_copy(const uint8_t *src, int stride, uint8_t *dst, int n) {
    for (int y = 0; y < n; ++y) std::memcpy(dst + y * n, src + y * stride, size_t(n));
}

void chroma_tile_half_sample(const uint8_t *src, int stride, int odd_y, int odd_x, uint8_t *dst, int n) {
    const int dy = odd_y ? stride : 0, dx = odd_x ? 1 : 0;
    for (int y = 0; y < n; ++y) {
        const uint8_t *s = src + y * stride;
        for (int x = 0; x < n; ++x) {
            // Four samples, the same one twice in a direction that is not odd:
            // 4 times the mean; + 1 or + 2 alternately, then / 4.
            const int sum = s[x] + s[x + dx] + s[x + dy] + s[x + dy + dx];
            dst[y * n + x] = uint8_t((sum + 1 + ((x + y) & 1)) >> 2);
        }
    }
}
