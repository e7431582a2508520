// System properties: Android's on devices; elsewhere the environment
// (name upper-cased, dots as underscores) or an in-process override.
#pragma once

enum { PROPERTY_VALUE_MAX_BYTES = 256 };

// Copies the property's value, NUL-terminated and cut to fit, into a buffer of
// PROPERTY_VALUE_MAX_BYTES bytes (cleared first). Returns the value's length;
// 0 and an empty string when it is unset.
int property_get(const char *name, char value[PROPERTY_VALUE_MAX_BYTES]);

// Overrides a property inside this process (tests and tools). A null value
// removes the override.
void property_set_override(const char *name, const char *value);
void property_clear_overrides();
