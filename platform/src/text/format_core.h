// Internal: the one formatting core behind every front of platform/format.h. It reads its
// arguments from a source (format_sources.h: a va_list or the typed front's captured array) and
// writes into a Sink (a growing string or a caller's bounded buffer).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "format_sources.h"

namespace platform::format_detail {

// Writes go to a window of units: the caller's bounded buffer, or for a growing string a block
// on the stack that is appended to the string when full and when the sink ends. A conversion
// then costs a compare and a few stores instead of a string append per piece, and a text of one
// window or less extends the string once.
template <class Ch>
class Sink {
 public:
  explicit Sink(std::basic_string<Ch>& grow) : grow_(&grow), base_(window_), cur_(window_), end_(window_ + kWindow) {}
  Sink(Ch* buffer, size_t capacity) : base_(buffer), cur_(buffer), end_(buffer ? buffer + capacity : buffer) {}
  ~Sink() { Flush(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Each writer's first test is whether the window has room: the rest is out of line.
  void Put(Ch c) {
    if (cur_ != end_) *cur_++ = c;
    else Write(1, [c](Ch* at, size_t k) { std::char_traits<Ch>::assign(at, k, c); });
  }

  void Append(const Ch* p, size_t n) {
    if (n <= Room()) {
      CopyShort(cur_, p, n);
      cur_ += n;
    } else {
      AppendLong(p, n);
    }
  }

  void Fill(Ch c, size_t n) {
    if (n <= Room()) {
      std::char_traits<Ch>::assign(cur_, n, c);
      cur_ += n;
    } else {
      Write(n, [c](Ch* at, size_t k) { std::char_traits<Ch>::assign(at, k, c); });
    }
  }

  // n units of another width (or ASCII), each mapped to one unit of this width.
  template <class Src, class Map>
  void AppendMapped(const Src* p, size_t n, Map map) {
    if (n <= Room()) {
      for (size_t i = 0; i < n; ++i) cur_[i] = map(p[i]);
      cur_ += n;
      return;
    }
    Write(n, [&](Ch* at, size_t k) {
      for (size_t i = 0; i < k; ++i) at[i] = map(p[i]);
      p += k;
    });
  }

  // ASCII text (digits, "(null)") in the sink's width.
  void AppendAscii(const char* p, size_t n) {
    AppendMapped(p, n, [](char c) { return static_cast<Ch>(c); });
  }

  // Everything written, including what did not fit a bounded buffer.
  size_t Count() const { return flushed_ + static_cast<size_t>(cur_ - base_) + dropped_; }

 private:
  static constexpr size_t kWindow = 256;

  size_t Room() const { return static_cast<size_t>(end_ - cur_); }

  // Most pieces of a line (a literal run, a number, a name) are a few dozen bytes: they are
  // copied as two overlapping moves of a fixed size, which the compiler emits in line, where a
  // call to memcpy would cost more than the copy.
  static void CopyShort(Ch* to, const Ch* from, size_t n) {
    const size_t bytes = n * sizeof(Ch);
    if (bytes > 32) return static_cast<void>(std::char_traits<Ch>::copy(to, from, n));
    if (bytes >= 16) return CopyOverlapping<16>(to, from, bytes);
    if (bytes >= 8) return CopyOverlapping<8>(to, from, bytes);
    if (bytes >= 4) return CopyOverlapping<4>(to, from, bytes);
    if (bytes >= 2) return CopyOverlapping<2>(to, from, bytes);
    if (bytes == 1) *to = *from;
  }

  // Copies `bytes` (between `kMove` and twice that) as the first and the last `kMove` bytes.
  template <size_t kMove>
  static void CopyOverlapping(Ch* to, const Ch* from, size_t bytes) {
    unsigned char head[kMove], tail[kMove];
    std::memcpy(head, from, kMove);
    std::memcpy(tail, reinterpret_cast<const char*>(from) + bytes - kMove, kMove);
    std::memcpy(to, head, kMove);
    std::memcpy(reinterpret_cast<char*>(to) + bytes - kMove, tail, kMove);
  }

  // A text longer than the window goes to a growing string in one append.
  __attribute__((noinline)) void AppendLong(const Ch* p, size_t n) {
    if (grow_ && n >= kWindow) {
      Flush();
      grow_->append(p, n);
      flushed_ += n;
      return;
    }
    Write(n, [&](Ch* at, size_t k) {
      std::char_traits<Ch>::copy(at, p, k);
      p += k;
    });
  }

  // Hands n units to `put(at, k)` in pieces that fit the window; what a bounded buffer cannot
  // take is only counted.
  template <class Put>
  __attribute__((noinline)) void Write(size_t n, Put put) {
    for (;;) {
      const size_t room = static_cast<size_t>(end_ - cur_);
      if (n <= room) {
        put(cur_, n);
        cur_ += n;
        return;
      }
      put(cur_, room);
      cur_ += room;
      n -= room;
      if (!MakeRoom()) {
        dropped_ += n;
        return;
      }
    }
  }

  bool MakeRoom() {
    if (!grow_) return false;
    Flush();
    return true;
  }

  void Flush() {
    if (!grow_ || cur_ == base_) return;
    const size_t n = static_cast<size_t>(cur_ - base_);
    grow_->append(base_, n);
    flushed_ += n;
    cur_ = base_;
  }

  std::basic_string<Ch>* grow_ = nullptr;
  Ch* base_;
  Ch* cur_;
  Ch* end_;
  size_t flushed_ = 0;  // units appended to the growing string
  size_t dropped_ = 0;  // units a bounded buffer had no room for
  Ch window_[kWindow];
};

template <class Ch, class Source>
void FormatCore(const Ch* fmt, Source& args, Sink<Ch>& out);

extern template void FormatCore<char>(const char*, ArraySource&, Sink<char>&);
extern template void FormatCore<char16_t>(const char16_t*, ArraySource&, Sink<char16_t>&);
extern template void FormatCore<char>(const char*, VaListSource&, Sink<char>&);
extern template void FormatCore<char16_t>(const char16_t*, VaListSource&, Sink<char16_t>&);

}  // namespace platform::format_detail
