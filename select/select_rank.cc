/*
 * Turns block values into frame scores, sorts them and finds where the sorted list should be cut.
 */
#include "select/select_rank.h"

void select_scores(const int32_t *values, int n, int blocks, uint32_t *scores) {
    for (int k = 0; k < n; ++k) {
        uint32_t s = 0;
        for (int b = 0; b < blocks; ++b) s += uint32_t(values[k * blocks + b]);
        scores[k] = s;
    }
}

void select_rank_desc(uint32_t *scores, int32_t *order, int n, int first) {
    for (int i = first; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // Scores 5, 5, 7 end as 7, 5, 5 with order 2, 1, 0.
            if (scores[i] < scores[j]) {
                const uint32_t s = scores[i];
                scores[i] = scores[j];
                scores[j] = s;
                const int32_t o = order[i];
                order[i] = order[j];
                order[j] = o;
            }
        }
    }
}

int select_count_to_fuse(const uint32_t *scores, int n, int first, uint8_t ratio) {
    if (first + 1 >= n) return n;
    // Needs sorted scores. A best of 1000 with ratio 204 gives 800: a score of 800 stays, 799
    // cuts.
    const uint32_t threshold = (scores[first] * uint32_t(ratio)) / 255u;
    for (int k = first + 1; k < n; ++k)
        if (scores[k] < threshold) return k > 2 ? k : 2;
    return n;
}
