// What the library's result codes mean, for messages.
#pragma once

#include <string>

std::string init_result_meaning(int rc);
std::string frame_result_meaning(int rc);
