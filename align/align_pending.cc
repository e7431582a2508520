// Placeholder until the alignment lands: zero displacements.
#include "align/align.h"

int align_selected_frames(mfnr_handle *h) { return h ? 0 : 1; }
