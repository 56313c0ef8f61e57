// Windows-1252 <-> UTF-16 and UTF-8 <-> UTF-16, and the Win32 conversion entry points.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/process.h"
#include "platform/text.h"
#include "transcode.h"

namespace platform {

using namespace text_detail;

namespace {

enum class CodePage { Cp1252, Utf8, Unknown };

CodePage Resolve(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_1252) return CodePage::Cp1252;
  if (codePage == CP_UTF8) return CodePage::Utf8;
  return CodePage::Unknown;
}

// Counts the units of a size query, which writes none: no test per unit of a buffer it lacks.
template <class Unit>
struct CountingSink {
  size_t count = 0;
  void operator()(Unit) { ++count; }
};

// Counts every unit and writes those that fit into dst.
template <class Unit>
struct BoundedSink {
  Unit* dst;
  size_t capacity;
  size_t count = 0;
  void operator()(Unit u) {
    if (count < capacity) dst[count] = u;
    ++count;
  }
};

// Runs one walk `convert(sink)` with the sink a call needs: counting alone for a size query
// (capacity 0), bounded writes otherwise. Returns the walk's answer and the count.
template <class Unit, class Convert>
std::pair<bool, size_t> Walk(Unit* dst, int capacity, Convert&& convert) {
  if (capacity == 0) {
    CountingSink<Unit> sink;
    const bool ok = convert(sink);
    return {ok, sink.count};
  }
  BoundedSink<Unit> sink{dst, static_cast<size_t>(capacity)};
  const bool ok = convert(sink);
  return {ok, sink.count};
}

int Fail(LONG error) {
  SetLastError(static_cast<DWORD>(error));
  return 0;
}

// Windows' answer once the units are counted: the count for a size query, the count when it fit,
// otherwise 0 with ERROR_INSUFFICIENT_BUFFER.
int Finish(size_t count, int capacity) {
  if (count > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  if (capacity != 0 && count > static_cast<size_t>(capacity)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<int>(count);
}

// Windows-1252 gives one unit a byte: the count is the length, and what fits is written.
size_t Cp1252ToUnits(std::string_view in, WCHAR* dst, int capacity) {
  const size_t written = std::min(in.size(), static_cast<size_t>(capacity));
  for (size_t i = 0; i < written; ++i) dst[i] = Cp1252ToUnit(static_cast<unsigned char>(in[i]));
  return in.size();
}

}  // namespace

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = Cp1252ToUnit(static_cast<unsigned char>(text[i]));
  return out;
}

std::string WideToAnsi(std::u16string_view text, bool* lossy) {
  std::string out;
  out.reserve(text.size());
  bool clean = EncodeCp1252(text, '?', [&](char c) { out.push_back(c); });
  if (lossy) *lossy = !clean;
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  // Never more units than bytes: write in place, then trim.
  std::u16string out(text.size(), u'\0');
  size_t n = 0;
  DecodeUtf8(text, [&](char16_t u) { out[n++] = u; });
  out.resize(n);
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  WideToUtf8(text, out);
  return out;
}

void WideToUtf8(std::u16string_view text, std::string& out) {
  // Never more than 3 bytes a unit (a pair of 2 units takes 4): write in place, then trim.
  out.resize(3 * text.size());
  char* next = out.data();
  EncodeUtf8(text, [&](char c) { *next++ = c; });
  out.resize(static_cast<size_t>(next - out.data()));
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst) {
  if (!src || cbSrc == 0 || cbSrc < -1 || cchDst < 0 || (cchDst > 0 && !dst)) return Fail(ERROR_INVALID_PARAMETER);
  CodePage cp = Resolve(codePage);
  if (cp == CodePage::Unknown) return Fail(ERROR_INVALID_PARAMETER);
  DWORD allowed = cp == CodePage::Utf8 ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);

  std::string_view in(src, cbSrc == -1 ? std::strlen(src) + 1 : static_cast<size_t>(cbSrc));
  if (cp == CodePage::Cp1252) return Finish(Cp1252ToUnits(in, dst, cchDst), cchDst);
  const bool strict = flags & MB_ERR_INVALID_CHARS;
  const auto [clean, count] = Walk(dst, cchDst, [&](auto& sink) { return DecodeUtf8(in, sink, strict); });
  if (!clean && strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return Finish(count, cchDst);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 || (cbDst > 0 && !dst)) return Fail(ERROR_INVALID_PARAMETER);
  CodePage cp = Resolve(codePage);
  if (cp == CodePage::Unknown) return Fail(ERROR_INVALID_PARAMETER);

  std::u16string_view in(src, cchSrc == -1 ? StrLen(src) + 1 : static_cast<size_t>(cchSrc));
  if (cp == CodePage::Utf8) {
    // UTF-8 has no default character: Windows refuses one rather than ignoring it.
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~WC_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
    const auto [clean, count] = Walk(dst, cbDst, [&](auto& sink) { return EncodeUtf8(in, sink); });
    if (!clean && (flags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Finish(count, cbDst);
  }
  constexpr DWORD allowed = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  const char fallback = defaultChar ? *defaultChar : '?';
  const auto [clean, count] = Walk(dst, cbDst, [&](auto& sink) { return EncodeCp1252(in, fallback, sink); });
  if (usedDefaultChar) *usedDefaultChar = clean ? FALSE : TRUE;
  return Finish(count, cbDst);
}

}  // namespace platform
