// Unhandled exceptions and process dumps.
//
// An unhandled exception here is a fatal signal: SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT.
// The process's filter sees it as EXCEPTION_POINTERS and may write a dump of the process: an ELF
// core file that gdb opens with the program (the crashing thread's registers, floating-point
// state and the process's writable memory, its stacks included). What these functions do inside a
// fatal-signal handler allocates nothing and takes no lock.
//
// Secrets: memory marked with ExcludeFromDumps (or taken from AllocateExcludedFromDumps) never
// reaches a dump, whoever writes it.
#pragma once

#include "platform/types.h"

namespace platform {

// ---- exceptions -------------------------------------------------------------------------
constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;     // SIGSEGV
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006;        // SIGBUS
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;  // SIGILL
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;   // SIGFPE
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr DWORD STATUS_FATAL_APP_EXIT = 0x40000015;          // SIGABRT (abort)
constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;
constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;  // the faulting instruction
  DWORD NumberParameters;
  // Access violations and page errors: [0] 0 (the access kind is not known here), [1] the address.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// The thread's machine state. The layout is this layer's own; no code of the system reads it.
struct CONTEXT {
  alignas(16) unsigned char MachineState[1024];
  ULONG_PTR ThreadPointer;
  DWORD ThreadId;
  int Signal;  // 0 for a captured context
};
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

// Filter results: CONTINUE_SEARCH lets the system's own handling go on (the signal's default
// action: the process ends, with a system core where the system makes one); EXECUTE_HANDLER ends
// the process at once with exit status 128 + the signal number and nothing more.
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(PEXCEPTION_POINTERS exceptionInfo);

// Sets the process's filter and returns the previous one. The first call installs the signal
// handlers (they stay; a null filter leaves the default handling). The installing thread gets
// an alternate signal stack, so that its stack overflows reach the filter too. The handler sets
// a 60 s alarm before it calls the filter, so that a filter that blocks cannot keep a crashed
// process alive; a second thread that crashes meanwhile waits for the first one's end.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// The calling thread's state as it is inside this call.
void RtlCaptureContext(PCONTEXT context);

// Local time, safe inside a fatal-signal handler: the zone's offset is the one in force when the
// first filter was installed (or at the first call).
void GetCrashLocalTime(LPSYSTEMTIME time);

// ---- dump files -------------------------------------------------------------------------
// A dump file is a descriptor of its own (not a handle of the handle table), so that creating,
// writing and closing it needs no allocation and no lock.
using DUMPFILE = int;
constexpr DUMPFILE INVALID_DUMPFILE = -1;

// Creates a new file at a native path (ToNativePath in files.h), owner read and write only
// (0600), never replacing an existing one. INVALID_DUMPFILE with the last error:
// ERROR_FILE_EXISTS, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED or ERROR_GEN_FAILURE.
DUMPFILE CreateDumpFile(LPCSTR nativePath);
void CloseDumpFile(DUMPFILE file);

enum MINIDUMP_TYPE : DWORD { MiniDumpNormal = 0 };

struct MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;
  PEXCEPTION_POINTERS ExceptionPointers;
  BOOL ClientPointers;
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;

// Writes a core of the calling process into the file: the registers of the context in the
// exception information (or of the calling thread when there is none), the process's auxiliary
// vector and every mapping the process has written to, less memory excluded from dumps.
// Only the calling process can be dumped (process GetCurrentProcess(), its id); user streams and
// callbacks are not offered (null). FALSE with the last error (ERROR_INVALID_PARAMETER,
// ERROR_WRITE_FAULT) when the dump could not be written whole.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, DUMPFILE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, PVOID userStreamParam, PVOID callbackParam);

// ---- memory kept out of dumps -----------------------------------------------------------
// Page-aligned, zeroed memory that no dump contains (passwords, keys). FALSE/null on failure.
LPVOID AllocateExcludedFromDumps(SIZE_T bytes);
// Wipes and frees what AllocateExcludedFromDumps gave.
void FreeExcludedFromDumps(LPVOID memory, SIZE_T bytes);
// Marks whole pages (the range is widened to page bounds, so the caller must own them all).
BOOL ExcludeFromDumps(LPVOID memory, SIZE_T bytes);

}  // namespace platform

using platform::AllocateExcludedFromDumps;
using platform::CloseDumpFile;
using platform::CONTEXT;
using platform::CreateDumpFile;
using platform::DUMPFILE;
using platform::EXCEPTION_ACCESS_VIOLATION;
using platform::EXCEPTION_CONTINUE_SEARCH;
using platform::EXCEPTION_EXECUTE_HANDLER;
using platform::EXCEPTION_POINTERS;
using platform::EXCEPTION_RECORD;
using platform::ExcludeFromDumps;
using platform::FreeExcludedFromDumps;
using platform::GetCrashLocalTime;
using platform::INVALID_DUMPFILE;
using platform::LPTOP_LEVEL_EXCEPTION_FILTER;
using platform::MiniDumpNormal;
using platform::MiniDumpWriteDump;
using platform::MINIDUMP_EXCEPTION_INFORMATION;
using platform::MINIDUMP_TYPE;
using platform::PCONTEXT;
using platform::PEXCEPTION_POINTERS;
using platform::PEXCEPTION_RECORD;
using platform::PMINIDUMP_EXCEPTION_INFORMATION;
using platform::RtlCaptureContext;
using platform::SetUnhandledExceptionFilter;
