// A stand-in for bionic's system properties where the C library has none
// (the Android-interface CI build on Debian): __system_property_get reads what
// the test set here, with bionic's contract (values of at most 91 bytes).
#pragma once

enum { SYSTEM_PROPERTY_DOUBLE_VALUE_MAX = 92 };  // bionic's PROP_VALUE_MAX, the NUL included

// False (nothing stored) for a value bionic would refuse: 92 bytes or more.
bool system_property_double_set(const char *name, const char *value);
void system_property_double_clear();

extern "C" int __system_property_get(const char *name, char *value);
