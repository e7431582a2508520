// Where the bundled tuning file is, seen from the running executable.
#pragma once

#include <string>

// Directory of the running executable ("" when unknown).
std::string executable_dir();
// First existing of: <exe>/../data/tuning/, <exe>/../share/mfnr/, <exe>/../../data/tuning/,
// then the source tree the tool was built from. "" when none exists.
std::string default_tuning_path();
