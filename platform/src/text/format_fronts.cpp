// The fronts of the formatter: the typed argument array, the va_list, and the Windows-named
// functions over them. All of them render through FormatCore.
#include <algorithm>

#include "format_core.h"
#include "platform/format.h"

namespace platform {

namespace format_detail {

namespace {

// The sink appends what it holds when it ends: a text of up to its window extends `out` once.
template <class Ch, class Source>
void AppendFormatted(std::basic_string<Ch>& out, const Ch* fmt, Source& args) {
  // The sink's destructor appends its last window to `out`, so the string is complete only once
  // this function has returned.
  Sink<Ch> sink(out);
  FormatCore(fmt, args, sink);
}

template <class Ch, class Source>
std::basic_string<Ch> FormatToString(const Ch* fmt, Source& args) {
  std::basic_string<Ch> out;
  // The sink lives and ends inside this call, so its final flush has reached `out` before the
  // string is returned.
  AppendFormatted(out, fmt, args);
  return out;
}

template <class Ch>
void AppendTyped(std::basic_string<Ch>& out, const FormatString<Ch>& fmt, const Arg* args, size_t count) {
  // `fmt.where` travels with the source so that a failed check is reported at the place the format
  // carries.
  ArraySource source(args, count, fmt.where);
  AppendFormatted(out, fmt.text, source);
  // Only meaningful after the core has run: the check compares how many arguments were taken with
  // how many were given.
  source.CheckAllUsed();
}

template <class Ch>
std::basic_string<Ch> FormatTyped(const FormatString<Ch>& fmt, const Arg* args, size_t count) {
  std::basic_string<Ch> out;
  AppendTyped(out, fmt, args, count);
  return out;
}

// _vsnprintf's contract: see platform/format.h.
template <class Ch>
int FormatBounded(Ch* buffer, size_t count, const Ch* fmt, va_list args) {
  VaListSource source(args);
  Sink<Ch> sink(buffer, count);
  FormatCore(fmt, source, sink);
  // Counts units that did not fit as well, which is how overflow is told from an exact fit and how
  // the size query gets its answer.
  size_t n = sink.Count();
  if (!buffer && count == 0) return static_cast<int>(n);  // the size query
  if (n > count) return -1;
  if (n < count) buffer[n] = 0;
  return static_cast<int>(n);
}

template <class Ch>
int FormatWsprintf(Ch* buffer, const Ch* fmt, va_list args) {
  if (!buffer) return 0;
  VaListSource source(args);
  // One unit is held back from the sink for the terminator.
  Sink<Ch> sink(buffer, WSPRINTF_MAX - 1);
  FormatCore(fmt, source, sink);
  // The count includes dropped units, so it is clamped to what was really stored; otherwise the
  // terminator would land past the limit. Longer text is cut silently and the cut length returned.
  size_t n = std::min<size_t>(sink.Count(), WSPRINTF_MAX - 1);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

std::u16string FormatArgs(const FormatString<char16_t>& fmt, const Arg* args, size_t count) {
  return FormatTyped(fmt, args, count);
}

std::string FormatArgs(const FormatString<char>& fmt, const Arg* args, size_t count) {
  return FormatTyped(fmt, args, count);
}

void AppendFormatArgs(std::u16string& out, const FormatString<char16_t>& fmt, const Arg* args, size_t count) {
  AppendTyped(out, fmt, args, count);
}

}  // namespace format_detail

using format_detail::AppendFormatted;
using format_detail::FormatBounded;
using format_detail::FormatToString;
using format_detail::FormatWsprintf;
using format_detail::VaListSource;

std::u16string VFormatW(const char16_t* fmt, va_list args) {
  // The source walks its own copy of the list, so the caller's position does not move and the
  // caller still owes its `va_end`.
  VaListSource source(args);
  return FormatToString(fmt, source);
}

std::string VFormatA(const char* fmt, va_list args) {
  VaListSource source(args);
  return FormatToString(fmt, source);
}

void AppendVFormatW(std::u16string& out, const char16_t* fmt, va_list args) {
  VaListSource source(args);
  AppendFormatted(out, fmt, source);
}

int wvsprintfW(LPWSTR buffer, LPCWSTR fmt, va_list args) { return FormatWsprintf(buffer, fmt, args); }
int wvsprintfA(LPSTR buffer, LPCSTR fmt, va_list args) { return FormatWsprintf(buffer, fmt, args); }
// `count` is in units of the buffer's type, not bytes.
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* fmt, va_list args) { return FormatBounded(buffer, count, fmt, args); }
int _vsnprintf(char* buffer, size_t count, const char* fmt, va_list args) { return FormatBounded(buffer, count, fmt, args); }

int wsprintfW(LPWSTR buffer, LPCWSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The result is kept in a local because `va_end` has to run before the return.
  int n = wvsprintfW(buffer, fmt, args);
  va_end(args);
  return n;
}

int wsprintfA(LPSTR buffer, LPCSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = wvsprintfA(buffer, fmt, args);
  va_end(args);
  return n;
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = _vsnwprintf(buffer, count, fmt, args);
  va_end(args);
  return n;
}

int _snprintf(char* buffer, size_t count, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = _vsnprintf(buffer, count, fmt, args);
  va_end(args);
  return n;
}

}  // namespace platform
