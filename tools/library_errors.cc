/*
 * Translates result codes into text for messages. Initialisation and frame calls number their
 * results separately, so a code must go to the function for the call that returned it: 2 has its
 * own text for initialisation but falls to the default for a frame.
 */
#include "library_errors.h"

std::string init_result_meaning(int rc) {
    switch (rc) {
    case 0: return "success";
    case 2:
        return "initialisation failed: the tuning file cannot be read or has no enabled level for this gain, "
               "the size is out of range, or memory ran out";
    default: return "unexpected result " + std::to_string(rc);
    }
}

std::string frame_result_meaning(int rc) {
    switch (rc) {
    case 0: return "success";
    case 1: return "null argument or null frame buffer, or the merge could not get its threads or memory";
    case 3: return "a frame buffer is not aligned to 4 bytes";
    case 4: return "a frame buffer overlaps another frame of the burst";
    case 5: return "another call on the session was running";
    case -1: return "fewer than 2 usable frames (too blurred or too few), or out of memory";
    case -2: return "the alignment could not allocate its work memory";
    // Codes not listed above are reported as stage failures, with the number kept in the text.
    default: return "a pipeline stage (alignment or merge) failed with code " + std::to_string(rc);
    }
}
