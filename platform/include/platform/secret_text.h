// Secret texts: passwords, and what is made of them on their way to a peer (their UTF-8 form, a
// Basic authorization header). The characters live in memory that no crash dump contains
// (AllocateExcludedFromDumps), and are wiped whenever that memory is given back, the text is
// replaced or it shrinks. The text is always kept out of the string object itself (no
// short-string buffer), so short passwords are covered as well.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "platform/crash.h"
#include "platform/text.h"
#include "platform/types.h"

namespace platform {

template <class T>
struct DumpExcludedAllocator {
  using value_type = T;

  DumpExcludedAllocator() = default;
  template <class U>
  DumpExcludedAllocator(const DumpExcludedAllocator<U>&) {}

  T* allocate(size_t count) {
    void* memory = AllocateExcludedFromDumps(count * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t count) { FreeExcludedFromDumps(memory, count * sizeof(T)); }

  template <class U>
  bool operator==(const DumpExcludedAllocator<U>&) const {
    return true;
  }
};

template <class C>
class BasicSecretText {
 public:
  // Room enough that the text never sits in the string object's own buffer.
  static constexpr size_t kReserved = 64;

  BasicSecretText() { text_.reserve(kReserved); }
  BasicSecretText(const BasicSecretText&) = delete;
  BasicSecretText& operator=(const BasicSecretText&) = delete;
  ~BasicSecretText() { Wipe(); }

  void Assign(std::basic_string_view<C> text) {
    Wipe();
    text_.assign(text.begin(), text.end());
  }
  // Clears the characters in place, keeping the memory.
  void Wipe() { Truncate(0); }

  // Room for `count` characters that a C interface writes in place; Truncate to what it wrote.
  C* Buffer(size_t count) {
    Wipe();
    text_.resize(count);
    return text_.data();
  }
  // The clearing stores stay: the memory outlives them, and the allocator hands it to a
  // function the compiler cannot see into.
  void Truncate(size_t count) {
    if (count >= text_.size()) return;
    std::char_traits<C>::assign(text_.data() + count, text_.size() - count, C());
    text_.resize(count);
  }

  std::basic_string_view<C> View() const { return text_; }
  const C* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  size_t size() const { return text_.size(); }

 private:
  // Growing moves the text within excluded memory; the allocator wipes the block it leaves.
  std::basic_string<C, std::char_traits<C>, DumpExcludedAllocator<C>> text_;
};

// A password as the system keeps it.
using SecretText = BasicSecretText<char16_t>;
// Bytes made of a password: its UTF-8 form, a header that carries it.
using SecretBytes = BasicSecretText<char>;

// The UTF-8 form of a secret text, made in place: no copy of it reaches ordinary memory.
inline void AssignUtf8(SecretBytes& out, std::u16string_view text) {
  if (text.empty()) {
    out.Wipe();
    return;
  }
  char* buffer = out.Buffer(3 * text.size());  // at most 3 bytes a UTF-16 unit
  const int written = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), buffer,
                                          static_cast<int>(out.size()), nullptr, nullptr);
  out.Truncate(written > 0 ? static_cast<size_t>(written) : 0);
}

}  // namespace platform

using platform::DumpExcludedAllocator;
using platform::SecretBytes;
using platform::SecretText;
