// Monotonic clock for timing lines and the session id.
#pragma once

#include <cstdint>

// Monotonic time in milliseconds: seconds * 1000 + nanoseconds / 1e6.
double clock_ms();

// CPU time of the whole process (every thread, user and system), in milliseconds.
double process_cpu_ms();

// Whole milliseconds, truncated toward zero and saturated to 2147483647.
int32_t session_id_from_ms(double ms);
