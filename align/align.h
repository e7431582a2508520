// Alignment of the selected frames to the reference.
#pragma once

#include <cstdint>

struct mfnr_handle;

// 0, 1 for a null handle, -2 when the scratch block cannot be allocated.
int align_selected_frames(mfnr_handle *h);
