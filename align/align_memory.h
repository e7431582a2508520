// Scratch block of one alignment run.
#pragma once

struct mfnr_handle;

// Sets the geometry of both pyramids (level 0 is the picture rounded up to
// whole tiles), allocates the scratch block and places reference levels 2
// and 3, frame levels 0, 2 and 3, the bordered reference level 0 and the
// result area in it. 0, or -2 when the block cannot be allocated.
int align_memory_init(mfnr_handle *h);
