// Time: the tick count, calendar time and sleeping.
//
// GetTickCount is the Windows millisecond counter: 32 bits, wrapping after 49.7 days, read from
// the monotonic clock. Ticks are compared only by difference, which stays right across the wrap:
// TickSpanPassed(start, now, span) is `now - start >= span` in unsigned 32-bit arithmetic. Tests
// move the counter to just before the wrap with SetTickCountForTests.
//
// Waits and sleeps are measured on the monotonic clock directly; the test shift never touches
// them.
#pragma once

#include "platform/types.h"

namespace platform {

// Milliseconds since an arbitrary start (plus the test shift), modulo 2^32.
DWORD GetTickCount();
// The same counter without the wrap: GetTickCount() is its low 32 bits.
ULONGLONG GetTickCount64();

// Milliseconds from start to now, right across one wrap of the counter.
constexpr DWORD TicksElapsed(DWORD start, DWORD now) { return now - start; }
// Whether at least span milliseconds lie between start and now.
constexpr bool TickSpanPassed(DWORD start, DWORD now, DWORD span) { return now - start >= span; }

// Test hook: from now on GetTickCount() counts on from `now` (GetTickCount64 keeps its high
// part). ResetTickCountForTests() takes the shift away.
void SetTickCountForTests(DWORD now);
void ResetTickCountForTests();

// Calendar time with day of week (0 = Sunday) and milliseconds: UTC, and the local time zone.
void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
// UTC in 100-nanosecond units since 1 January 1601.
void GetSystemTimeAsFileTime(LPFILETIME time);
// The local time in whole seconds (wMilliseconds 0) for callers that show no more, such as the
// trace stamps: the conversion to local time takes the C library's time-zone lock, so each thread
// does it once a second and keeps the result (a change of the time zone shows from its next
// second).
void GetLocalTimeToTheSecond(LPSYSTEMTIME time);

// Sleep(0) gives up the rest of the time slice; INFINITE sleeps for ever.
void Sleep(DWORD milliseconds);
// No asynchronous procedure calls are queued here, so the alertable flag changes nothing and the
// result is always 0 (the time ran out).
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

}  // namespace platform

using platform::GetLocalTime;
using platform::GetSystemTime;
using platform::GetSystemTimeAsFileTime;
using platform::GetTickCount;
using platform::GetTickCount64;
using platform::Sleep;
using platform::SleepEx;
