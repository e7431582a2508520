/*
 * Reads two POSIX clocks as fractional milliseconds and narrows such a value to a 32-bit id.
 */
#include "platform/clock.h"

#include <ctime>

double clock_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double process_cpu_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

int32_t session_id_from_ms(double ms) {
    if (!(ms > 0.0)) return 0;  // also NaN
    // Tested before the cast, because converting an out-of-range double is undefined.
    if (ms >= 2147483647.0) return 2147483647;
    return int32_t(ms);
}
