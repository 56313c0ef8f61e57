// The fronts of the formatter: the typed argument array, the va_list, and the Windows-named
// functions over them. All of them render through FormatCore.
#include <cstdio>

#include "format_core.h"
#include "platform/diag.h"
#include "platform/format.h"

namespace platform {

namespace format_detail {

namespace {

constexpr size_t kInitialReserve = 128;

const char* KindName(Arg::Kind kind) {
  switch (kind) {
    case Arg::Kind::Missing: return "nothing";
    case Arg::Kind::Integer: return "an integer";
    case Arg::Kind::Real: return "a floating-point number";
    case Arg::Kind::WideText: return "wide text";
    case Arg::Kind::NarrowText: return "narrow text";
    case Arg::Kind::Pointer: return "a pointer";
    case Arg::Kind::Null: return "nullptr";
  }
  return "?";
}

// Whether an integer keeps its value in `bits`, read either as signed or as unsigned: -1 fits
// %x (ffffffff) and 0xFFFFFFFF fits %d (-1), but 1 << 40 does not fit %d.
bool FitsWidth(const Arg& a, unsigned bits) {
  if (bits >= 64) return true;
  if (a.isSigned) {
    auto v = static_cast<int64_t>(a.bits);
    return v >= -(int64_t{1} << (bits - 1)) && v <= static_cast<int64_t>((uint64_t{1} << bits) - 1);
  }
  return a.bits <= (uint64_t{1} << bits) - 1;
}

// The typed front's arguments: every conversion checks what it is given.
class ArraySource final : public ArgSource {
 public:
  ArraySource(const Arg* args, size_t count, const std::source_location& where)
      : args_(args), count_(count), where_(where) {}

  bool NextInteger(unsigned bits, bool isSigned, uint64_t& value) override {
    const Arg* a = Take("an integer");
    if (!a) return false;
    if (a->kind != Arg::Kind::Integer) return Mismatch(*a, "an integer");
    if (!FitsWidth(*a, bits)) return Mismatch(*a, bits == 8 ? "an 8-bit integer" : bits == 16 ? "a 16-bit integer" : "a 32-bit integer");
    value = FitToWidth(a->bits, bits, isSigned);
    return true;
  }

  bool NextReal(double& value) override {
    const Arg* a = Take("a floating-point number");
    if (!a) return false;
    if (a->kind != Arg::Kind::Real) return Mismatch(*a, "a floating-point number");
    value = a->real;
    return true;
  }

  bool NextText(bool wide, Text& text) override {
    const char* want = wide ? "wide text" : "narrow text";
    const Arg* a = Take(want);
    if (!a) return false;
    if (a->kind == Arg::Kind::Null) {
      text = {nullptr, Arg::kNulTerminated};
      return true;
    }
    if (a->kind != (wide ? Arg::Kind::WideText : Arg::Kind::NarrowText)) return Mismatch(*a, want);
    text = {a->ptr, a->length};
    return true;
  }

  // %p takes anything that is an address or an integer that holds one.
  bool NextPointer(uint64_t& value) override {
    const Arg* a = Take("a pointer");
    if (!a) return false;
    if (a->kind == Arg::Kind::Real) return Mismatch(*a, "a pointer");
    value = a->kind == Arg::Kind::Integer ? a->bits : reinterpret_cast<uintptr_t>(a->ptr);
    return true;
  }

  void CheckAllUsed() {
    if (next_ >= count_) return;
    std::snprintf(message_, sizeof(message_), "%zu arguments for %zu conversions", count_, next_);
    Report("every argument has a conversion");
  }

 private:
  const Arg* Take(const char* want) {
    if (next_ < count_) return &args_[next_++];
    std::snprintf(message_, sizeof(message_), "argument %zu is missing (the format wants %s)", next_ + 1, want);
    Report("every conversion has an argument");
    return nullptr;
  }

  bool Mismatch(const Arg& a, const char* want) {
    std::snprintf(message_, sizeof(message_), "argument %zu is %s, the format wants %s", next_, KindName(a.kind), want);
    Report("argument matches its conversion");
    return false;
  }

  void Report(const char* expression) { ReportAssertion(where_.file_name(), static_cast<int>(where_.line()), expression, message_); }

  const Arg* args_;
  size_t count_;
  size_t next_ = 0;
  std::source_location where_;
  char message_[128];
};

// The legacy variadic paths: the caller is trusted, as printf trusts it.
class VaListSource final : public ArgSource {
 public:
  explicit VaListSource(va_list args) { va_copy(args_, args); }
  ~VaListSource() { va_end(args_); }
  VaListSource(const VaListSource&) = delete;
  VaListSource& operator=(const VaListSource&) = delete;

  bool NextInteger(unsigned bits, bool isSigned, uint64_t& value) override {
    // Anything narrower than int arrives promoted to int.
    uint64_t raw = bits > 32 ? static_cast<uint64_t>(va_arg(args_, long long))
                             : static_cast<uint64_t>(static_cast<int64_t>(va_arg(args_, int)));
    value = FitToWidth(raw, bits, isSigned);
    return true;
  }

  bool NextReal(double& value) override {
    value = va_arg(args_, double);
    return true;
  }

  bool NextText(bool, Text& text) override {
    text = {va_arg(args_, const void*), Arg::kNulTerminated};
    return true;
  }

  bool NextPointer(uint64_t& value) override {
    value = reinterpret_cast<uintptr_t>(va_arg(args_, const void*));
    return true;
  }

 private:
  va_list args_;
};

template <class Ch>
void AppendFormatted(std::basic_string<Ch>& out, const Ch* fmt, ArgSource& args) {
  Sink<Ch> sink(out);
  FormatCore(fmt, args, sink);
}

template <class Ch>
std::basic_string<Ch> FormatToString(const Ch* fmt, ArgSource& args) {
  std::basic_string<Ch> out;
  out.reserve(kInitialReserve);
  AppendFormatted(out, fmt, args);
  return out;
}

template <class Ch>
void AppendTyped(std::basic_string<Ch>& out, const FormatString<Ch>& fmt, const Arg* args, size_t count) {
  ArraySource source(args, count, fmt.where);
  AppendFormatted(out, fmt.text, source);
  source.CheckAllUsed();
}

template <class Ch>
std::basic_string<Ch> FormatTyped(const FormatString<Ch>& fmt, const Arg* args, size_t count) {
  std::basic_string<Ch> out;
  out.reserve(kInitialReserve);
  AppendTyped(out, fmt, args, count);
  return out;
}

// _vsnprintf's contract: see platform/format.h.
template <class Ch>
int FormatBounded(Ch* buffer, size_t count, const Ch* fmt, va_list args) {
  VaListSource source(args);
  Sink<Ch> sink(buffer, count);
  FormatCore(fmt, source, sink);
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
  Sink<Ch> sink(buffer, WSPRINTF_MAX - 1);
  FormatCore(fmt, source, sink);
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
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* fmt, va_list args) { return FormatBounded(buffer, count, fmt, args); }
int _vsnprintf(char* buffer, size_t count, const char* fmt, va_list args) { return FormatBounded(buffer, count, fmt, args); }

int wsprintfW(LPWSTR buffer, LPCWSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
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
