// Windows scalar types, handles and common constants.
//
// The system is written for 32-bit Windows; every type keeps its Windows width here so that
// structure sizes, byte counts and wire formats come out as they would there. DWORD is never
// `unsigned long` (64 bits on this platform).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- scalars ---------------------------------------------------------------------------
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using DWORD64 = uint64_t;
using QWORD = uint64_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using WCHAR = char16_t;
using TCHAR = WCHAR;  // the system is built for UNICODE
using FLOAT = float;

// Pointer-sized integers.
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using PDWORD_PTR = DWORD_PTR*;
using SIZE_T = size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = int32_t;
using LSTATUS = LONG;

// ---- pointers ---------------------------------------------------------------------------
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPTSTR = LPWSTR;
using LPCTSTR = LPCWSTR;

// ---- handles ----------------------------------------------------------------------------
// Kernel handles are opaque pointer-sized values handed out by the platform's handle table.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;

// Each use makes a struct type of its own, so passing an HKEY where an HWND is wanted fails to
// compile, while either still converts to the void* HANDLE. The struct only gives the pointer a
// distinct type. The final semicolon is left to the use.
#define BRENMOOR_DECLARE_HANDLE(name) \
  struct name##__ {                   \
    int unused;                       \
  };                                  \
  using name = name##__*

BRENMOOR_DECLARE_HANDLE(HINSTANCE);
BRENMOOR_DECLARE_HANDLE(HKEY);
BRENMOOR_DECLARE_HANDLE(HWND);
BRENMOOR_DECLARE_HANDLE(HICON);
using LPHICON = HICON*;
using HMODULE = HINSTANCE;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// All bits set at pointer width, hence the step through LONG_PTR. It is not null, so a null test
// does not catch it. The reinterpret_cast keeps it out of constant expressions, which is why it is
// a macro.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Wide literals are UTF-16 here (wchar_t is 32 bits on this platform).
#define TEXT(quote) u##quote
// The u is pasted onto the argument before any macro in it is expanded, so the argument must be a
// string or character literal itself, not the name of a macro that holds one.
#define _T(quote) u##quote

constexpr DWORD MAX_PATH = 260;
// The largest DWORD. Adding to it wraps round to a small number, so test for it before doing
// arithmetic on a timeout.
constexpr DWORD INFINITE = 0xFFFFFFFF;

// ---- word helpers -----------------------------------------------------------------------
constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 and drops whatever a 64-bit value holds above them: 0x12345678 gives 0x1234
// here and 0x5678 from LOWORD.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
// Takes bits 8 to 15 only: 0x12345678 gives 0x56.
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// The high word is widened to DWORD before the shift. A bare WORD would promote to signed int, and
// a value of 0x8000 or more would be shifted into the sign bit. MAKELONG(0x5678, 0x1234) is
// 0x12345678.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
// Both bytes promote to int, so the shift loses nothing: MAKEWORD(0x34, 0x12) is 0x1234.
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }

// ---- common records ---------------------------------------------------------------------
struct GUID {
  // The first three fields are integers in the machine's byte order; Data4 is a plain byte
  // sequence. Copying the record raw therefore stores the first 8 bytes little-endian on x64.
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using REFGUID = const GUID&;

// Compares field by field and stops at the first difference.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// OLE automation scalars (TAPI's agent statistics carry them).
using DATE = double;  // days since 30 December 1899
// An amount of 1.25 is held as 12500.
struct CY {           // fixed point, scaled by 10 000
  LONGLONG int64;
};
static_assert(sizeof(CY) == 8);
using CURRENCY = CY;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
// Eight WORDs with no padding, so the record can be copied as 16 raw bytes.
static_assert(sizeof(SYSTEMTIME) == 16);
using LPSYSTEMTIME = SYSTEMTIME*;

// A 64-bit count split into halves: the value is (high << 32) | low. The struct is aligned for
// DWORD only, so join the halves by shifting instead of casting its address to a 64-bit pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
using PFILETIME = FILETIME*;

// Holds a pointer, so its size and padding follow the pointer width of the build.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// ---- access rights ----------------------------------------------------------------------
using ACCESS_MASK = DWORD;
constexpr ACCESS_MASK DELETE = 0x00010000;
constexpr ACCESS_MASK READ_CONTROL = 0x00020000;
constexpr ACCESS_MASK WRITE_DAC = 0x00040000;
constexpr ACCESS_MASK WRITE_OWNER = 0x00080000;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
// The union of the four rights from DELETE to WRITE_OWNER, bits 16 to 19. SYNCHRONIZE, bit 20, is
// not in it; STANDARD_RIGHTS_ALL adds it.
constexpr ACCESS_MASK STANDARD_RIGHTS_REQUIRED = 0x000F0000;
// The read, write and execute sets are the same single bit, so testing a mask against them cannot
// tell the three apart.
constexpr ACCESS_MASK STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr ACCESS_MASK STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr ACCESS_MASK STANDARD_RIGHTS_EXECUTE = READ_CONTROL;
constexpr ACCESS_MASK STANDARD_RIGHTS_ALL = 0x001F0000;
constexpr ACCESS_MASK MAXIMUM_ALLOWED = 0x02000000;
constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;
constexpr ACCESS_MASK GENERIC_EXECUTE = 0x20000000;
constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
// The top bit of the mask, which is why ACCESS_MASK has to stay unsigned.
constexpr ACCESS_MASK GENERIC_READ = 0x80000000;

// ---- HRESULT ----------------------------------------------------------------------------
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// Only the sign bit decides. S_FALSE is 1 and so counts as success, which a comparison with S_OK
// would miss.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The literals from here on do not fit a positive int32_t; the cast keeps the bits and makes the
// value negative, which is what FAILED tests.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
// This code and the two after it carry a system error in their low word: 0x0005 is
// ERROR_ACCESS_DENIED, 0x000E is ERROR_OUTOFMEMORY and 0x0057 is 87, ERROR_INVALID_PARAMETER.
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

// ---- system error codes (GetLastError, registry results) -------------------------------
constexpr LONG ERROR_SUCCESS = 0;
// Same value as ERROR_SUCCESS, so the two cannot both be case labels in one switch.
constexpr LONG NO_ERROR = 0;
constexpr LONG ERROR_INVALID_FUNCTION = 1;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
// Distinct from ERROR_OUTOFMEMORY (14), so code that looks for exhausted memory has to know which
// of the two its callee sets.
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_BAD_FORMAT = 11;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_NO_MORE_FILES = 18;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_GEN_FAILURE = 31;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_HANDLE_EOF = 38;
constexpr LONG ERROR_NOT_SUPPORTED = 50;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BROKEN_PIPE = 109;
constexpr LONG ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;
constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_BUSY = 170;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_WAIT_TIMEOUT = 258;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_NOT_OWNER = 288;
constexpr LONG ERROR_TOO_MANY_POSTS = 298;
constexpr LONG ERROR_INVALID_FLAGS = 1004;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_KEY_HAS_CHILDREN = 1020;
constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr LONG ERROR_TIMEOUT = 1460;
constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
