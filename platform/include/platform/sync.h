// Synchronisation: events, semaphores, mutexes, waits, critical sections and interlocked
// operations.
//
// Events, semaphores and mutexes are kernel objects behind handles (handles.h); thread handles
// (thread.h) are waitable too. A signal is handed only to the waits it satisfies, oldest first:
// an auto-reset event or one unit of a semaphore goes to exactly one waiter, and a wait for all
// of several objects takes them all at once or none. Time-outs are measured on the monotonic
// clock in milliseconds.
#pragma once

#include "platform/handles.h"
#include "platform/types.h"

namespace platform {

// ---- wait results and limits ------------------------------------------------------------
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// ---- access rights (accepted, not enforced) ---------------------------------------------
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// ---- events -----------------------------------------------------------------------------
// Named objects: see handles.h. With a name that exists, the existing event is opened (its
// state is left alone) and the last error is ERROR_ALREADY_EXISTS.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Signals the event for the waits blocked on it at this moment (all of them when manual-reset,
// one when auto-reset) and leaves it not signalled.
BOOL PulseEvent(HANDLE event);

// ---- semaphores -------------------------------------------------------------------------
// ERROR_INVALID_PARAMETER unless 0 <= initialCount <= maximumCount and maximumCount > 0.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount, LPCWSTR name);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount, LPCSTR name);
HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// Adds releaseCount (> 0). Past the maximum nothing changes and the result is FALSE with
// ERROR_TOO_MANY_POSTS. previousCount (optional) receives the count before the call.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// ---- mutexes ----------------------------------------------------------------------------
// Recursive and owned by a thread. A thread that ends while it owns one abandons it: the next
// wait that takes it returns WAIT_ABANDONED_0 + index (and owns it).
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// ---- waits ------------------------------------------------------------------------------
// WAIT_OBJECT_0 (+ index), WAIT_ABANDONED_0 (+ index), WAIT_TIMEOUT, or WAIT_FAILED with
// ERROR_INVALID_HANDLE (a null, closed or stale handle, or one of an object that cannot be
// waited for) or ERROR_INVALID_PARAMETER (count outside 1..64; the same object twice in a wait
// for all). A wait for any returns the lowest index among the signalled objects. The objects
// stay alive during the wait even when their handles are closed meanwhile.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// No asynchronous procedure calls are queued here, so an alertable wait is a plain wait.
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable);

// ---- critical sections ------------------------------------------------------------------
// A recursive lock the code declares by value. The layout is this layer's own; no code reads
// the fields. An all-zero CRITICAL_SECTION is a free lock. The uncontended paths take no
// system call.
struct CRITICAL_SECTION {
  LONG LockWord;        // 0 free, 1 held, 2 held and a thread may sleep on it
  LONG RecursionCount;  // the owner's depth; written by the owner only
  DWORD OwningThread;   // thread id of the owner, 0 when free
  DWORD SpinCount;      // tries before a contended Enter sleeps
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Only the owner may leave; anything else is reported as an assertion and ignored.
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// ---- interlocked operations (full barriers) ---------------------------------------------
inline LONG InterlockedIncrement(volatile LONG* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(volatile LONG* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
// Returns the value before the exchange.
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Returns the value before the addition.
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
// Stores exchange when *target equals comparand; returns the value found.
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

}  // namespace platform

using platform::CreateEventA;
using platform::CreateEventW;
using platform::CreateMutexA;
using platform::CreateMutexW;
using platform::CreateSemaphoreA;
using platform::CreateSemaphoreW;
using platform::CRITICAL_SECTION;
using platform::DeleteCriticalSection;
using platform::EnterCriticalSection;
using platform::EVENT_ALL_ACCESS;
using platform::EVENT_MODIFY_STATE;
using platform::InitializeCriticalSection;
using platform::InitializeCriticalSectionAndSpinCount;
using platform::InterlockedCompareExchange;
using platform::InterlockedCompareExchangePointer;
using platform::InterlockedDecrement;
using platform::InterlockedExchange;
using platform::InterlockedExchangeAdd;
using platform::InterlockedExchangePointer;
using platform::InterlockedIncrement;
using platform::LeaveCriticalSection;
using platform::LPCRITICAL_SECTION;
using platform::MAXIMUM_WAIT_OBJECTS;
using platform::MUTEX_ALL_ACCESS;
using platform::MUTEX_MODIFY_STATE;
using platform::OpenEventW;
using platform::OpenMutexW;
using platform::OpenSemaphoreW;
using platform::PCRITICAL_SECTION;
using platform::PulseEvent;
using platform::ReleaseMutex;
using platform::ReleaseSemaphore;
using platform::ResetEvent;
using platform::SEMAPHORE_ALL_ACCESS;
using platform::SEMAPHORE_MODIFY_STATE;
using platform::SetEvent;
using platform::TryEnterCriticalSection;
using platform::WAIT_ABANDONED;
using platform::WAIT_ABANDONED_0;
using platform::WAIT_FAILED;
using platform::WAIT_IO_COMPLETION;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;
using platform::WaitForMultipleObjects;
using platform::WaitForMultipleObjectsEx;
using platform::WaitForSingleObject;
using platform::WaitForSingleObjectEx;
