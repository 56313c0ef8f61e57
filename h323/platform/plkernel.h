// The stack's platform layer, mapped onto POSIX: system errors and their texts, the path
// separator. (Timers, time and the other platform helpers join this file as the kernel's
// thread and clock are built.)
#pragma once

#include <cstddef>
#include <cstdint>

// The calling thread's last system error (errno here).
uint32_t pl_last_error();
void pl_set_last_error(uint32_t code);

// The system's message text for `code` in `buffer` (terminated, within `size`), without the
// trailing line end, blank and full stop; "error <code>, class 'unknown' (see <unknown>)" when
// the system has no text for it. The last system error is `code` afterwards.
void pl_error_text(uint32_t code, char* buffer, size_t size);

// The separator of the paths that the stack's reports shorten to a file's base name.
char pl_path_separator();
