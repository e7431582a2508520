// Ranking of frame scores and the count of frames worth fusing.
#pragma once

#include <cstdint>

// score[k] = unsigned sum of the `blocks` values of frame k.
void select_scores(const int32_t *values, int n, int blocks, uint32_t *scores);

// Exchange sort of positions first..n-1, descending: scores and order move
// together, and a later entry displaces an earlier one only when strictly
// larger, so equal scores keep their arrival order.
void select_rank_desc(uint32_t *scores, int32_t *order, int n, int first);

// Frames to fuse after ranking from position `first`: the list is cut at the
// first position below best * ratio / 255, keeping at least two frames.
int select_count_to_fuse(const uint32_t *scores, int n, int first, uint8_t ratio);
