// Work space of one alignment run.
#pragma once

struct mfnr_handle;

// Sets the geometry of both pyramids (level 0 is the picture rounded up to
// whole tiles) and places reference levels 2 and 3, frame levels 0, 2 and 3
// and the bordered reference level 0 in the session's merge buffer, which
// the merge does not use before the alignment is done (in an allocated block
// where they do not fit), and the result area in an allocated block.
// 0, or -2 when the block cannot be allocated.
int align_memory_init(mfnr_handle *h);

// Test hook: while false, the planes always go into the allocated block.
void align_test_session_planes(bool use);
