// Windows-1252 <-> UTF-16 and UTF-8 <-> UTF-16, and the Win32 conversion entry points.
#include <climits>
#include <cstring>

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

// Counts every unit and writes those that fit into dst (which may be null for a size query).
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

int Fail(LONG error) {
  SetLastError(static_cast<DWORD>(error));
  return 0;
}

// Windows' answer once the units are counted: the count for a size query, the count when it fit,
// otherwise 0 with ERROR_INSUFFICIENT_BUFFER.
template <class Unit>
int Finish(const BoundedSink<Unit>& sink, int capacity) {
  if (sink.count > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  if (capacity != 0 && sink.count > static_cast<size_t>(capacity)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<int>(sink.count);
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
  BoundedSink<WCHAR> sink{dst, static_cast<size_t>(cchDst)};
  if (cp == CodePage::Utf8) {
    const bool strict = flags & MB_ERR_INVALID_CHARS;
    if (!DecodeUtf8(in, sink, strict) && strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else {
    for (char c : in) sink(Cp1252ToUnit(static_cast<unsigned char>(c)));
  }
  return Finish(sink, cchDst);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 || (cbDst > 0 && !dst)) return Fail(ERROR_INVALID_PARAMETER);
  CodePage cp = Resolve(codePage);
  if (cp == CodePage::Unknown) return Fail(ERROR_INVALID_PARAMETER);

  std::u16string_view in(src, cchSrc == -1 ? StrLen(src) + 1 : static_cast<size_t>(cchSrc));
  BoundedSink<char> sink{dst, static_cast<size_t>(cbDst)};
  if (cp == CodePage::Utf8) {
    // UTF-8 has no default character: Windows refuses one rather than ignoring it.
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~WC_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
    if (!EncodeUtf8(in, sink) && (flags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else {
    constexpr DWORD allowed = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
    bool clean = EncodeCp1252(in, defaultChar ? *defaultChar : '?', sink);
    if (usedDefaultChar) *usedDefaultChar = clean ? FALSE : TRUE;
  }
  return Finish(sink, cbDst);
}

}  // namespace platform
