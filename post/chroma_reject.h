// Chroma held near the reference frame's: the last step of a burst. Where the
// fused chroma of a sample pair strays from the reference frame's by more than
// a limit (in chroma levels, on the larger of |dV| and |dU|), it falls back
// towards the reference's, linearly, all the way at twice the limit. Under
// noise added on a Bayer mosaic each frame's demosaicing makes its own false
// colour at sharp edges, and the merge would average those colours; noise
// alone rarely moves a good merge that far. Opt-in by the tuning's
// chroma_denoise_reject (0 or absent: the step does not run).
#pragma once

#include <cstdint>

#include "pool/pool.h"

struct mfnr_handle;

// Weight of the fused chroma, in 1/16, by the distance d from the reference.
enum { CHROMA_REJECT_ONE = 16 };
struct chroma_reject_table {
    uint8_t weight[256];  // 16 up to the limit, 0 from twice it
};

// The weights of a limit in chroma levels; a limit at or below 0 (or NaN)
// keeps only exact agreement.
void chroma_reject_table_init(float limit, chroma_reject_table *t);

// One row of n V/U pairs: out = ref + w (fused - ref) / 16 rounded half up,
// w the table's weight at max(|dV|, |dU|). out may be fused.
void chroma_reject_row(const uint8_t *fused, const uint8_t *ref, uint8_t *out, int n, const chroma_reject_table *t);

// The interleaved V/U plane chroma (ch rows of cw pairs) held near ref_chroma,
// in place, in bands on pool.
void chroma_reject_plane(pool_t *pool, uint8_t *chroma, const uint8_t *ref_chroma, int cw, int ch, float limit);

// The capture driver's step: the result's chroma held near the reference
// frame's with the level's limit; logs its time and dumps the picture
// ("chroma_reject").
void chroma_reject(mfnr_handle *h);
