// What a session logs while it opens: the one form of the checks that a
// tuning key is named in a debug line when it is on.
#pragma once

#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

namespace testsupport {

// Opens s on a 128 x 96 burst of two frames with the tuning file at path and
// returns the lines logged meanwhile; s stays closed when init refuses.
inline std::vector<log_record> open_logged(session &s, const std::string &path) {
    log_capture_start();
    s.open(make_init_param(128, 96, 2, 128, 1, path));
    return log_capture_stop();
}

// Whether one of the debug lines starts with prefix.
inline bool has_debug_line(const std::vector<log_record> &lines, const std::string &prefix) {
    for (const log_record &r : lines)
        if (r.priority == MFNR_LOG_DEBUG && r.message.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace testsupport
