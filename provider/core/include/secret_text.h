// SecretText: a wide text for passwords. Its characters live in memory that no crash dump
// contains, and are wiped when the memory is given back. The text is always kept out of the
// string object itself (no short-string buffer), so short passwords are covered as well.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "platform/crash.h"
#include "platform/types.h"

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

class SecretText {
 public:
  // Room enough that the text never sits in the string object's own buffer.
  static constexpr size_t kReserved = 64;

  SecretText() { m_text.reserve(kReserved); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { Wipe(); }

  void Assign(std::u16string_view text) {
    Wipe();
    m_text.assign(text.begin(), text.end());
  }
  // Clears the characters in place, keeping the memory.
  void Wipe() {
    volatile char16_t* chars = m_text.data();
    for (size_t i = 0; i < m_text.size(); ++i) chars[i] = 0;
    m_text.clear();
  }

  std::u16string_view View() const { return m_text; }
  const char16_t* c_str() const { return m_text.c_str(); }
  bool empty() const { return m_text.empty(); }

 private:
  std::basic_string<char16_t, std::char_traits<char16_t>, DumpExcludedAllocator<char16_t>> m_text;
};
