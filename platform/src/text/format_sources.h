// Internal: where the formatting core takes its arguments from, the typed front's captured array
// or a va_list. The core is a template on the source, so that these calls are inlined: a virtual
// call per argument cost a typical trace line about a tenth of its formatting.
//
// Each Next* call takes the next argument and returns false (having reported why) when the
// source cannot give what the conversion wants; the core then prints the conversion as written.
// An integer comes truncated to `bits` and extended by `isSigned` to 64 bits.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/format.h"

namespace platform::format_detail {

// The argument of a text conversion: ptr null prints "(null)"; length is Arg::kNulTerminated
// for a NUL-terminated string.
struct TextArg {
  const void* ptr;
  size_t length;
};

// Truncates an integer to `bits` and extends it back to 64 bits, signed or not.
inline uint64_t FitToWidth(uint64_t raw, unsigned bits, bool isSigned) {
  if (bits >= 64) return raw;
  uint64_t mask = (uint64_t{1} << bits) - 1;
  uint64_t v = raw & mask;
  if (isSigned && (v >> (bits - 1)) != 0) v |= ~mask;
  return v;
}

// Whether an integer keeps its value in `bits`, read either as signed or as unsigned: -1 fits
// %x (ffffffff) and 0xFFFFFFFF fits %d (-1), but 1 << 40 does not fit %d.
inline bool FitsWidth(const Arg& a, unsigned bits) {
  if (bits >= 64) return true;
  if (a.isSigned) {
    auto v = static_cast<int64_t>(a.bits);
    return v >= -(int64_t{1} << (bits - 1)) && v <= static_cast<int64_t>((uint64_t{1} << bits) - 1);
  }
  return a.bits <= (uint64_t{1} << bits) - 1;
}

// The typed front's arguments: every conversion checks what it is given. The checks that pass
// are inline; taking a wrong or missing argument and reporting it is not.
class ArraySource {
 public:
  ArraySource(const Arg* args, size_t count, const SourcePlace& where)
      : args_(args), count_(count), where_(where) {}
  ArraySource(const ArraySource&) = delete;
  ArraySource& operator=(const ArraySource&) = delete;

  bool NextInteger(unsigned bits, bool isSigned, uint64_t& value) {
    const Arg* a = Peek(Arg::Kind::Integer);
    if (!a || !FitsWidth(*a, bits)) return RefuseInteger(bits);
    ++next_;
    value = FitToWidth(a->bits, bits, isSigned);
    return true;
  }

  bool NextReal(double& value) {
    const Arg* a = Peek(Arg::Kind::Real);
    if (!a) return Refuse("a floating-point number");
    ++next_;
    value = a->real;
    return true;
  }

  bool NextText(bool wide, TextArg& text) {
    if (const Arg* a = Peek(wide ? Arg::Kind::WideText : Arg::Kind::NarrowText)) {
      ++next_;
      text = {a->ptr, a->length};
      return true;
    }
    if (Peek(Arg::Kind::Null)) {
      ++next_;
      text = {nullptr, Arg::kNulTerminated};
      return true;
    }
    return Refuse(wide ? "wide text" : "narrow text");
  }

  // %p takes anything that is an address or an integer that holds one.
  bool NextPointer(uint64_t& value) {
    if (next_ >= count_ || args_[next_].kind == Arg::Kind::Real) return Refuse("a pointer");
    const Arg& a = args_[next_++];
    value = a.kind == Arg::Kind::Integer ? a.bits : reinterpret_cast<uintptr_t>(a.ptr);
    return true;
  }

  void CheckAllUsed();

 private:
  // The next argument when it is of `kind`; null when it is not or there is none.
  const Arg* Peek(Arg::Kind kind) const {
    return next_ < count_ && args_[next_].kind == kind ? &args_[next_] : nullptr;
  }

  bool RefuseInteger(unsigned bits);
  // Takes the next argument (or finds none) and reports that it is not `want`.
  bool Refuse(const char* want);
  const Arg* Take(const char* want);
  bool Mismatch(const Arg& a, const char* want);
  void Report(const char* expression);

  const Arg* args_;
  size_t count_;
  size_t next_ = 0;
  // Once one argument is missing, so is every later one: that is one mistake, reported once.
  bool missingReported_ = false;
  SourcePlace where_;
  char message_[128];
};

// The legacy variadic paths: the caller is trusted, as printf trusts it.
class VaListSource {
 public:
  explicit VaListSource(va_list args) { va_copy(args_, args); }
  ~VaListSource() { va_end(args_); }
  VaListSource(const VaListSource&) = delete;
  VaListSource& operator=(const VaListSource&) = delete;

  bool NextInteger(unsigned bits, bool isSigned, uint64_t& value) {
    // Anything narrower than int arrives promoted to int.
    uint64_t raw = bits > 32 ? static_cast<uint64_t>(va_arg(args_, long long))
                             : static_cast<uint64_t>(static_cast<int64_t>(va_arg(args_, int)));
    value = FitToWidth(raw, bits, isSigned);
    return true;
  }

  bool NextReal(double& value) {
    value = va_arg(args_, double);
    return true;
  }

  bool NextText(bool, TextArg& text) {
    text = {va_arg(args_, const void*), Arg::kNulTerminated};
    return true;
  }

  bool NextPointer(uint64_t& value) {
    value = reinterpret_cast<uintptr_t>(va_arg(args_, const void*));
    return true;
  }

 private:
  va_list args_;
};

}  // namespace platform::format_detail
