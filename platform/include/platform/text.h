// Text: UTF-16 strings, the ANSI code page (Windows-1252), case mapping and comparison.
//
// Wide text is UTF-16 everywhere; narrow text is Windows-1252 unless a function says UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

// ---- conversions ------------------------------------------------------------------------
constexpr UINT CP_ACP = 0;       // the ANSI code page: Windows-1252 here
constexpr UINT CP_1252 = 1252;
constexpr UINT CP_UTF8 = 65001;

// MultiByteToWideChar flags.
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;  // fail on malformed UTF-8
// WideCharToMultiByte flags (1252 takes any of them and maps without best fit; UTF-8 takes only
// WC_ERR_INVALID_CHARS).
constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;  // fail on an unpaired surrogate
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// Windows-1252 <-> UTF-16. Bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D map to the same code points (as
// Windows does); a character with no 1252 form becomes '?' and sets *lossy when given.
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text, bool* lossy = nullptr);

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD (to UTF-16) or '?' (to UTF-8).
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
// The same into out, replacing what it held and keeping its capacity (a buffer reused from call to
// call).
void WideToUtf8(std::u16string_view text, std::string& out);

// Win32 forms (CP_ACP/1252 and CP_UTF8). cb/cch of -1 means "NUL-terminated, count the NUL";
// an explicit length converts exactly that many units and adds no terminator. A destination
// size of 0 returns the size needed. A destination too small returns 0 and sets
// ERROR_INSUFFICIENT_BUFFER; a null source, a source length of 0 or an unknown code page sets
// ERROR_INVALID_PARAMETER; malformed input under MB_ERR_INVALID_CHARS/WC_ERR_INVALID_CHARS
// sets ERROR_NO_UNICODE_TRANSLATION.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// ---- length, copy, compare --------------------------------------------------------------
size_t StrLen(const WCHAR* s);  // nullptr counts 0
int lstrlenW(LPCWSTR s);
int lstrlenA(LPCSTR s);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int cchMax);  // always terminates within cchMax
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
int lstrcmpW(LPCWSTR a, LPCWSTR b);

// ---- case -------------------------------------------------------------------------------
// Simple (one to one) case mapping of the Basic Multilingual Plane; surrogates are left alone.
WCHAR ToUpper(WCHAR c);
WCHAR ToLower(WCHAR c);
std::u16string ToUpper(std::u16string_view s);
std::u16string ToLower(std::u16string_view s);
LPWSTR CharUpperW(LPWSTR s);  // in place
LPWSTR CharLowerW(LPWSTR s);  // in place

// Case-insensitive ordering: <0, 0, >0 by the upper-case forms, as lstrcmpiW orders names.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);

}  // namespace platform

using platform::CharLowerW;
using platform::CharUpperW;
using platform::CP_ACP;
using platform::CP_UTF8;
using platform::MB_ERR_INVALID_CHARS;
using platform::MB_PRECOMPOSED;
using platform::WC_ERR_INVALID_CHARS;
using platform::WC_NO_BEST_FIT_CHARS;
using platform::lstrcatW;
using platform::lstrcmpiA;
using platform::lstrcmpiW;
using platform::lstrcmpW;
using platform::lstrcpynW;
using platform::lstrcpyW;
using platform::lstrlenA;
using platform::lstrlenW;
using platform::MultiByteToWideChar;
using platform::WideCharToMultiByte;
