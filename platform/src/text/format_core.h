// Internal: the one formatting core behind every front of platform/format.h. It reads its
// arguments through ArgSource (a va_list or the typed front's captured array) and writes into a
// Sink (a growing string or a caller's bounded buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace platform::format_detail {

class ArgSource {
 public:
  // The argument of a text conversion: ptr null prints "(null)"; length is
  // Arg::kNulTerminated for a NUL-terminated string.
  struct Text {
    const void* ptr;
    size_t length;
  };

  // Each call takes the next argument and returns false (having reported why) when the source
  // cannot give what the conversion wants; the core then prints the conversion as written.
  // An integer comes truncated to `bits` and extended by `isSigned` to 64 bits.
  virtual bool NextInteger(unsigned bits, bool isSigned, uint64_t& value) = 0;
  virtual bool NextReal(double& value) = 0;
  virtual bool NextText(bool wide, Text& text) = 0;
  virtual bool NextPointer(uint64_t& value) = 0;

 protected:
  ~ArgSource() = default;
};

// Truncates an integer to `bits` and extends it back to 64 bits, signed or not.
inline uint64_t FitToWidth(uint64_t raw, unsigned bits, bool isSigned) {
  if (bits >= 64) return raw;
  uint64_t mask = (uint64_t{1} << bits) - 1;
  uint64_t v = raw & mask;
  if (isSigned && (v >> (bits - 1)) != 0) v |= ~mask;
  return v;
}

template <class Ch>
class Sink {
 public:
  explicit Sink(std::basic_string<Ch>& grow) : grow_(&grow) {}
  Sink(Ch* buffer, size_t capacity) : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

  void Put(Ch c) {
    if (grow_)
      grow_->push_back(c);
    else if (count_ < capacity_)
      buffer_[count_] = c;
    ++count_;
  }

  void Append(const Ch* p, size_t n) {
    if (grow_) {
      grow_->append(p, n);
    } else if (count_ < capacity_) {
      size_t room = capacity_ - count_;
      std::char_traits<Ch>::copy(buffer_ + count_, p, n < room ? n : room);
    }
    count_ += n;
  }

  void Fill(Ch c, size_t n) {
    if (grow_) {
      grow_->append(n, c);
    } else if (count_ < capacity_) {
      size_t room = capacity_ - count_;
      std::char_traits<Ch>::assign(buffer_ + count_, n < room ? n : room, c);
    }
    count_ += n;
  }

  // ASCII text (digits, "(null)") in the sink's width.
  void AppendAscii(const char* p, size_t n) {
    if constexpr (std::is_same_v<Ch, char>) {
      Append(p, n);
    } else {
      AppendMapped(p, n, [](char c) { return static_cast<Ch>(c); });
    }
  }

  // n units of another width, each mapped to one unit of this width. A growing string is
  // extended once, not unit by unit.
  template <class Src, class Map>
  void AppendMapped(const Src* p, size_t n, Map map) {
    if (grow_) {
      const size_t at = grow_->size();
      grow_->resize(at + n);
      Ch* out = grow_->data() + at;
      for (size_t i = 0; i < n; ++i) out[i] = map(p[i]);
      count_ += n;
    } else {
      for (size_t i = 0; i < n; ++i) Put(map(p[i]));
    }
  }

  // Everything written, including what did not fit a bounded buffer.
  size_t Count() const { return count_; }

 private:
  std::basic_string<Ch>* grow_ = nullptr;
  Ch* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t count_ = 0;
};

template <class Ch>
void FormatCore(const Ch* fmt, ArgSource& args, Sink<Ch>& out);

extern template void FormatCore<char>(const char*, ArgSource&, Sink<char>&);
extern template void FormatCore<char16_t>(const char16_t*, ArgSource&, Sink<char16_t>&);

}  // namespace platform::format_detail
