// The formatter: printf-style formatting with the Windows conventions the system's texts are
// written for, narrow (Windows-1252) and wide (UTF-16).
//
//   %s %c   the format's own width: wide in a wide format, narrow in a narrow one
//   %S %C   the other width
//   %ls %ws %lc %wc   always wide;  %hs %hc   always narrow
//   h = 16-bit, hh = 8-bit, l = 32-bit (not 64), ll / I64 / j = 64-bit, I / z / t = pointer-sized,
//   I32 = 32-bit;  %p = the pointer in upper-case hex, zero padded to 16 digits
//   conversions d i u o x X c C s S p f F e E g G a A %;  flags - + space # 0;  width and
//   precision, also as *.  A null string prints "(null)". %n is refused, and an unknown
//   conversion is printed as written; both raise an assertion.
//
// Two fronts share one formatting core:
//   FormatW/FormatA take typed arguments and check each against its conversion (a string for
//   %s, an integer for %d, an integer that fits the conversion's width): a mismatch raises an
//   assertion and prints the conversion as written instead of reading garbage.
//   VFormatW/VFormatA and the Windows-named functions read a va_list, as the legacy variadic
//   paths need; there the caller is trusted as printf trusts it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/source_place.h"
#include "platform/types.h"

namespace platform {

namespace format_detail {

// One captured argument of the typed front.
struct Arg {
  enum class Kind : uint8_t { Missing, Integer, Real, WideText, NarrowText, Pointer, Null };
  static constexpr size_t kNulTerminated = static_cast<size_t>(-1);

  Kind kind = Kind::Missing;
  uint8_t bytes = 0;  // integer width
  bool isSigned = false;
  union {
    uint64_t bits;  // integers, sign-extended when signed
    double real;
    const void* ptr;  // text and pointers
  };
  size_t length = kNulTerminated;  // text length in units, or kNulTerminated

  constexpr Arg() : bits(0) {}
};

template <class>
inline constexpr bool kUnsupported = false;

template <class T>
Arg MakeArg(const T& value) {
  using D = std::decay_t<T>;
  Arg a;
  if constexpr (std::is_same_v<D, char16_t*> || std::is_same_v<D, const char16_t*>) {
    a.kind = Arg::Kind::WideText;
    a.ptr = value;
  } else if constexpr (std::is_same_v<D, char*> || std::is_same_v<D, const char*>) {
    a.kind = Arg::Kind::NarrowText;
    a.ptr = value;
  } else if constexpr (std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>) {
    a.kind = Arg::Kind::WideText;
    a.ptr = value.data();
    a.length = value.size();
  } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
    a.kind = Arg::Kind::NarrowText;
    a.ptr = value.data();
    a.length = value.size();
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    a.kind = Arg::Kind::Null;
  } else if constexpr (std::is_same_v<D, wchar_t*> || std::is_same_v<D, const wchar_t*> ||
                       std::is_same_v<D, wchar_t>) {
    static_assert(kUnsupported<T>, "system text is UTF-16: use char16_t, not wchar_t");
  } else if constexpr (std::is_pointer_v<D>) {
    a.kind = Arg::Kind::Pointer;
    a.ptr = reinterpret_cast<const void*>(value);
  } else if constexpr (std::is_enum_v<D>) {
    return MakeArg(static_cast<std::underlying_type_t<D>>(value));
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = Arg::Kind::Integer;
    a.bytes = sizeof(D);
    a.isSigned = std::is_signed_v<D>;
    a.bits = a.isSigned ? static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = Arg::Kind::Real;
    a.real = static_cast<double>(value);
  } else {
    static_assert(kUnsupported<T>, "argument type cannot be formatted");
  }
  return a;
}

// The format text with the place of the call, so that a mismatch is reported where it is.
template <class Ch>
struct FormatString {
  const Ch* text;
  SourcePlace where;

  FormatString(const Ch* t, SourcePlace w = SourcePlace::Current()) : text(t), where(w) {}
  FormatString(const std::basic_string<Ch>& t, SourcePlace w = SourcePlace::Current())
      : text(t.c_str()), where(w) {}
};

std::u16string FormatArgs(const FormatString<char16_t>& fmt, const Arg* args, size_t count);
std::string FormatArgs(const FormatString<char>& fmt, const Arg* args, size_t count);
// Appends to `out` instead: a caller that formats often keeps one buffer (the trace logger).
void AppendFormatArgs(std::u16string& out, const FormatString<char16_t>& fmt, const Arg* args, size_t count);

}  // namespace format_detail

// ---- typed front ------------------------------------------------------------------------
template <class... A>
std::u16string FormatW(format_detail::FormatString<char16_t> fmt, const A&... args) {
  const format_detail::Arg captured[] = {format_detail::MakeArg(args)..., format_detail::Arg()};
  return format_detail::FormatArgs(fmt, captured, sizeof...(A));
}

template <class... A>
std::string FormatA(format_detail::FormatString<char> fmt, const A&... args) {
  const format_detail::Arg captured[] = {format_detail::MakeArg(args)..., format_detail::Arg()};
  return format_detail::FormatArgs(fmt, captured, sizeof...(A));
}

// ---- va_list front ----------------------------------------------------------------------
std::u16string VFormatW(const char16_t* fmt, va_list args);
std::string VFormatA(const char* fmt, va_list args);
// Appends to `out` instead of returning a new string.
void AppendVFormatW(std::u16string& out, const char16_t* fmt, va_list args);

// wsprintf: at most 1024 characters including the NUL; always terminated; returns the number
// of characters stored without the NUL.
constexpr int WSPRINTF_MAX = 1024;
int wvsprintfW(LPWSTR buffer, LPCWSTR fmt, va_list args);
int wsprintfW(LPWSTR buffer, LPCWSTR fmt, ...);
int wvsprintfA(LPSTR buffer, LPCSTR fmt, va_list args);
int wsprintfA(LPSTR buffer, LPCSTR fmt, ...);

// _snprintf family: writes at most `count` characters. Returns the length when it fit (with a
// NUL when there was room for one, none when the text is exactly `count` long); returns -1
// without terminating when the text is longer than `count`.
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* fmt, va_list args);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* fmt, ...);
int _vsnprintf(char* buffer, size_t count, const char* fmt, va_list args);
int _snprintf(char* buffer, size_t count, const char* fmt, ...);

}  // namespace platform

using platform::_snprintf;
using platform::_snwprintf;
using platform::_vsnprintf;
using platform::_vsnwprintf;
using platform::wsprintfA;
using platform::wsprintfW;
using platform::wvsprintfA;
using platform::wvsprintfW;
