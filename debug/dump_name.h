// The dump switch and the file names of the dumps.
#pragma once

enum { DUMP_NAME_BYTES = 256 };

// True when the switch property reads exactly "yes" (read on every call).
bool dump_enabled();

// Formats the directory prefix followed by fmt into a cleared name buffer.
// False (with an info line, buffer left empty) when the name would need more
// than DUMP_NAME_BYTES - 1 characters: such a dump is skipped, never cut.
bool dump_file_name(char name[DUMP_NAME_BYTES], const char *fmt, ...) __attribute__((format(printf, 2, 3)));
