// Windows-1252 <-> UTF-16 and UTF-8 <-> UTF-16, and the Win32 conversion entry points.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/process.h"
#include "platform/text.h"
#include "transcode.h"
#include "utf16_counters.h"
#include "utf16_encoders.h"
#include "utf8_decoder.h"

namespace platform {

using namespace text_detail;

namespace {

enum class CodePage { Cp1252, Utf8, Unknown };

CodePage Resolve(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_1252) return CodePage::Cp1252;
  if (codePage == CP_UTF8) return CodePage::Utf8;
  return CodePage::Unknown;
}

// The input units of a block: its output stays in the first-level cache on its way out.
constexpr size_t kBlock = 4096;
// The most a block's conversion writes: a unit a byte from UTF-8, a byte a unit to Windows-1252,
// three bytes a unit to UTF-8 and the three a code point's store may touch beyond them.
constexpr size_t kUtf16Room = kBlock;
constexpr size_t kCp1252Room = kBlock;
constexpr size_t kUtf8Room = 3 * kBlock + 3;

// Runs `encode(from, to, out)` over [p, end) a block at a time and hands what each block wrote
// to `sink.Take(units, count)`, until the input ends or Take answers false. A block is written
// where `sink.Place(room)` says, or into a scratch block the sink then copies from.
//
// The scratch block is cleared before it goes: a conversion may carry a secret (a password on
// its way to an authorization header), and a copy left on the stack would outlive the caller's
// own cleansing and reach a crash dump.
template <class Out, size_t kRoom, class In, class Encode, class Sink>
void InBlocks(const In* p, const In* end, Encode&& encode, Sink& sink) {
  Out scratch[kRoom];
  size_t used = 0;  // the most of the scratch block any block wrote
  while (p != end) {
    const In* stop = BlockEnd(p, end, kBlock);
    Out* place = sink.Place(kRoom);
    Out* out = place ? place : scratch;
    const Out* written = encode(p, stop, out);
    p = stop;
    const size_t count = static_cast<size_t>(written - out);
    if (out == scratch) used = std::max(used, count);
    if (!sink.Take(out, count)) break;
  }
  // Sixteen more units: the vector and code-point stores may write beyond what they count.
  if (used != 0) explicit_bzero(scratch, std::min(used + 16, kRoom) * sizeof(Out));
}

// Appends to a text the caller reserved for the most it can take: no pass clears it first, and
// the pages a shorter result leaves unused are never touched.
template <class Text>
class Appender {
 public:
  using Unit = typename Text::value_type;
  explicit Appender(Text& out) : out_(out) {}
  Unit* Place(size_t) { return nullptr; }  // a string is written only through append
  bool Take(const Unit* units, size_t count) {
    out_.append(units, count);
    return true;
  }

 private:
  Text& out_;
};

template <size_t kRoom, class In, class Text, class Encode>
void AppendInBlocks(const In* p, const In* end, Text& out, Encode&& encode) {
  Appender<Text> appender(out);
  InBlocks<typename Text::value_type, kRoom>(p, end, encode, appender);
}

// Where the Win32 forms put a conversion's output: counted for a size query (capacity 0);
// otherwise written straight into the caller's buffer while a whole block's room is left there,
// and copied while it fits after that. Once it no longer fits the answer is known, and the rest
// is read only when the caller needs it (to refuse malformed input, to report a default
// character, or a size above INT_MAX, which is refused as a parameter). A strict conversion
// (`clean` given) stops at the first block that was not clean.
template <class Unit>
class BlockSink {
 public:
  BlockSink(Unit* dst, int capacity, bool readToEnd, const bool* clean = nullptr)
      : dst_(dst),
        capacity_(static_cast<size_t>(capacity)),
        readToEnd_(readToEnd || clean || capacity == 0),
        clean_(clean) {}

  Unit* Place(size_t room) { return count_ <= capacity_ && capacity_ - count_ >= room ? dst_ + count_ : nullptr; }

  // Returns false when nothing more is needed.
  bool Take(const Unit* units, size_t count) {
    if (clean_ && !*clean_) return false;
    // A size query has no buffer to point into: the test of room comes first.
    if (count_ < capacity_ && units != dst_ + count_)
      std::memcpy(dst_ + count_, units, std::min(count, capacity_ - count_) * sizeof(Unit));
    count_ += count;
    return readToEnd_ || count_ <= capacity_;
  }

  size_t count() const { return count_; }

 private:
  Unit* dst_;
  size_t capacity_;
  bool readToEnd_;
  const bool* clean_;
  size_t count_ = 0;
};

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
  WidenCp1252(reinterpret_cast<const unsigned char*>(in.data()), written, dst);
  return in.size();
}

}  // namespace

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  WidenCp1252(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}

std::string WideToAnsi(std::u16string_view text, bool* lossy) {
  std::string out;
  out.reserve(text.size());  // never more bytes than units
  bool clean = true;
  AppendInBlocks<kCp1252Room>(text.data(), text.data() + text.size(), out,
                              [&](const WCHAR* from, const WCHAR* to, char* bytes) {
                                return EncodeCp1252Block(from, to, '?', bytes, clean);
                              });
  if (lossy) *lossy = !clean;
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());  // never more units than bytes
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  bool clean = true;
  AppendInBlocks<kUtf16Room>(bytes, bytes + text.size(), out,
                             [&](const unsigned char* from, const unsigned char* to, char16_t* units) {
                               return DecodeUtf8(from, to, units, clean);
                             });
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  WideToUtf8(text, out);
  return out;
}

void WideToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(3 * text.size());  // never more than 3 bytes a unit (a pair of 2 units takes 4)
  bool clean = true;
  AppendInBlocks<kUtf8Room>(text.data(), text.data() + text.size(), out,
                            [&](const WCHAR* from, const WCHAR* to, char* bytes) {
                              return EncodeUtf8Block(from, to, bytes, clean);
                            });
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
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  bool clean = true;
  if (cchDst == 0) {
    const size_t units = CountUtf8(bytes, bytes + in.size(), strict, clean);
    if (strict && !clean) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Finish(units, cchDst);
  }
  BlockSink<WCHAR> sink(dst, cchDst, in.size() > INT_MAX, strict ? &clean : nullptr);
  InBlocks<WCHAR, kUtf16Room>(
      bytes, bytes + in.size(),
      [&](const unsigned char* from, const unsigned char* to, WCHAR* out) { return DecodeUtf8(from, to, out, clean); },
      sink);
  if (strict && !clean) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return Finish(sink.count(), cchDst);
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
    const bool strict = flags & WC_ERR_INVALID_CHARS;
    if (cbDst == 0) {
      const Utf16Sizes sizes = CountUtf16(in.data(), in.data() + in.size());
      if (strict && !sizes.paired) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      return Finish(sizes.utf8Bytes, cbDst);
    }
    bool clean = true;
    BlockSink<char> sink(dst, cbDst, 3 * in.size() > INT_MAX, strict ? &clean : nullptr);
    InBlocks<char, kUtf8Room>(
        in.data(), in.data() + in.size(),
        [&](const WCHAR* from, const WCHAR* to, char* out) { return EncodeUtf8Block(from, to, out, clean); }, sink);
    if (!clean && strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Finish(sink.count(), cbDst);
  }
  constexpr DWORD allowed = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  // Without the default character to report, a size query is a count of code points.
  if (cbDst == 0 && !usedDefaultChar) return Finish(CountUtf16(in.data(), in.data() + in.size()).codePoints, cbDst);
  const char fallback = defaultChar ? *defaultChar : '?';
  BlockSink<char> sink(dst, cbDst, usedDefaultChar || in.size() > INT_MAX);
  bool clean = true;
  InBlocks<char, kCp1252Room>(
      in.data(), in.data() + in.size(),
      [&](const WCHAR* from, const WCHAR* to, char* out) { return EncodeCp1252Block(from, to, fallback, out, clean); },
      sink);
  if (usedDefaultChar) *usedDefaultChar = clean ? FALSE : TRUE;
  return Finish(sink.count(), cbDst);
}

}  // namespace platform
