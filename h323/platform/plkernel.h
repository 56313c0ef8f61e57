// The stack's platform layer, mapped onto POSIX: system errors and their texts, the path
// separator, clocks, random numbers, sleeps, file rename and removal, host lookup.
//
// The stack's fine time unit is the eighth of a millisecond (125 us, one sample of 8 kHz audio):
// pl_clock counts in it and pl_wait waits in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The calling thread's last system error (errno here).
uint32_t pl_last_error();
void pl_set_last_error(uint32_t code);

// The system's message text for `code` in `buffer` (terminated, within `size`), without the
// trailing line end, blank and full stop; "error <code>, class 'unknown' (see <unknown>)" when
// the system has no text for it. The last system error is `code` afterwards.
void pl_error_text(uint32_t code, char* buffer, size_t size);

// The separator of the paths that the stack's reports shorten to a file's base name.
char pl_path_separator();
// The part of `path` behind its last separator, or the whole path.
const char* pl_basename(const char* path);

// ---- clocks, random numbers, sleeps -------------------------------------------------------

// The platform's millisecond tick count (platform::GetTickCount, which tests can shift to just
// before its wrap).
uint32_t pl_tick_count();
// Eighths of a millisecond: the tick count times 8, so it wraps after tick 536870911.
uint32_t pl_clock();
// Where the two clocks above read their milliseconds: the test host drives the kernel's clock
// by hand through this. None goes back to the platform's tick count. Returns the one replaced.
using pl_tick_source = uint32_t (*)();
pl_tick_source pl_set_tick_source(pl_tick_source source);

// The C library's generator, 0 to 32767; seeded with the calendar time on first use (one value
// drawn and dropped).
int pl_random();
// Calendar time in seconds since 1970, and the current UTC time broken down.
int32_t pl_time();
void pl_utc_time(struct tm* record);

// Sleeps; a negative time is a programming error and ends the process.
void pl_sleep(int sec);
void pl_sleep_ms(int ms);
// Waits n eighths of a millisecond; 0 (the wait's "signalled") when the time has passed,
// 0xFFFFFFFF when the wait failed.
uint32_t pl_wait(uint32_t n);

// ---- files and system --------------------------------------------------------------------

// The C library's rename and remove: 0 on success.
int pl_rename(const char* old_path, const char* new_path);
int pl_remove(const char* path);
// The first IPv4 address the host lookup gives for `host`, in network order; false when the
// lookup fails.
bool pl_resolve(const char* host, uint8_t address[4]);
