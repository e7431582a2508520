// Placeholder until post-processing lands.
#include "post/post.h"

int post_process(mfnr_handle *) { return 0; }
