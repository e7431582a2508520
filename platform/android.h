// Whether the platform layer talks to Android's log and system properties: on
// devices, and in the CI build that compiles those paths against Debian's
// liblog (CMake option MFNR_ANDROID_INTERFACES).
#pragma once

#if defined(__ANDROID__) || defined(MFNR_ANDROID_INTERFACES)
#define MFNR_ANDROID_PLATFORM 1
#else
#define MFNR_ANDROID_PLATFORM 0
#endif
