// The stages a replay checks: every picture and alignment result the device's
// session dumped, against the same dump of the host's session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dump_session.h"

struct stage_check {
    std::string label;  // "select_big index 1", "align_result frame 2", "big_merge", ...
    bool same = false;
    std::string summary;
};

// "<id>_<tag>_<w>_x_<h>_index<i>.yuv"
std::string picture_dump_file(int id, const char *tag, int width, int height, int index);

// The select_big frames, the alignment results, big_merge, post_process and the
// final picture (host_final against the last picture the device dumped:
// post_process, or big_merge without post-processing). A dump on one side only
// is a difference. host_burst_rc is what the host's last mfnr_function_5_new
// returned: nonzero means it has no final picture. Directories end with '/'.
std::vector<stage_check> compare_replay(const std::string &device_dir, const dump_session &device,
                                        const std::string &host_dir, const dump_session &host,
                                        const std::vector<uint8_t> &host_final, int host_burst_rc);
