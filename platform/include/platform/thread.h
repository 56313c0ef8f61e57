// Threads: creation, identity, exit codes, priorities and names.
//
// A thread handle is waitable (WaitForSingleObject in sync.h): it becomes signalled once the
// thread's function has returned. After that moment the thread runs only platform code (no code
// of the library that started it), so a library may be unloaded once its threads have been
// waited for. Closing a thread handle does not stop or join the thread: it runs on, holding
// its own reference to its thread object, and cleans up after itself when it ends.
#pragma once

#include <string>

#include "platform/handles.h"
#include "platform/types.h"

namespace platform {

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
constexpr DWORD STILL_ACTIVE = 259;

// Starts a thread running start(parameter). The handle is waitable and must be closed.
// CREATE_SUSPENDED holds the thread back until ResumeThread. A stack size below the system's
// default is raised to it (the system's sizes are tuned for 32-bit Windows). The thread id is
// known on return.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);

// The C run-time's thread start: the same thread, the handle as an integer (0 on failure).
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                         unsigned initFlags, unsigned* threadId);

// Lets a thread created with CREATE_SUSPENDED run once its count reaches 0. Returns the count
// before the call, or (DWORD)-1 on a bad handle. Suspending a running thread is not offered.
DWORD ResumeThread(HANDLE thread);

// The calling thread's id: unique among live threads of the process (the kernel's thread id).
DWORD GetCurrentThreadId();
// The id of the thread a handle names, or 0 with ERROR_INVALID_HANDLE.
DWORD GetThreadId(HANDLE thread);

// The calling thread; a pseudo handle, valid only in that thread. DuplicateHandle turns it into
// a real handle other threads can wait on.
HANDLE GetCurrentThread();

// STILL_ACTIVE while the thread runs, then its function's return value.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Priorities are recorded for the thread and read back; the scheduler is not asked to change
// anything (the system's threads need no real-time treatment here).
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// FALSE with ERROR_INVALID_PARAMETER for a value that is not one of the THREAD_PRIORITY_* levels.
BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN on a bad handle.
int GetThreadPriority(HANDLE thread);

// A thread's name, for people reading traces and debuggers. It is also given to the operating
// system (as UTF-8, cut to the 15 bytes it keeps) while the thread runs. GetCurrentThread() names
// the calling thread.
BOOL SetThreadName(HANDLE thread, LPCWSTR name);
// The name set last; empty when none was set or the handle is bad (ERROR_INVALID_HANDLE).
std::u16string GetThreadName(HANDLE thread);

}  // namespace platform

using platform::_beginthreadex;
using platform::CREATE_SUSPENDED;
using platform::CreateThread;
using platform::GetCurrentThread;
using platform::GetCurrentThreadId;
using platform::GetExitCodeThread;
using platform::GetThreadId;
using platform::GetThreadPriority;
using platform::LPTHREAD_START_ROUTINE;
using platform::PTHREAD_START_ROUTINE;
using platform::ResumeThread;
using platform::SetThreadPriority;
using platform::STACK_SIZE_PARAM_IS_A_RESERVATION;
using platform::STILL_ACTIVE;
using platform::THREAD_PRIORITY_ABOVE_NORMAL;
using platform::THREAD_PRIORITY_BELOW_NORMAL;
using platform::THREAD_PRIORITY_ERROR_RETURN;
using platform::THREAD_PRIORITY_HIGHEST;
using platform::THREAD_PRIORITY_IDLE;
using platform::THREAD_PRIORITY_LOWEST;
using platform::THREAD_PRIORITY_NORMAL;
using platform::THREAD_PRIORITY_TIME_CRITICAL;
