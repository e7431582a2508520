// Tile merge of the aligned frames.
#pragma once

#include <cstdint>

struct mfnr_handle;
struct hanwin_desc;

// Fuses the burst; sets h->result_img. 0 or the failing step's code.
int merge_big(mfnr_handle *h);

// Fills the tile windows, quarter sums and per-band window-sum planes
// (once per session, on the session pool).
void calcHanwinBufContent(mfnr_handle *h, hanwin_desc *hw);
