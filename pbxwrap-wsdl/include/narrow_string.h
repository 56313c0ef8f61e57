// Byte strings for the XML texts of the PBX access library and the virtual endpoints.
//
// Narrowing keeps the low byte of every UTF-16 character; there is no code-page conversion, so
// a character above 0xFF loses its high byte. Widening takes every byte as unsigned and makes
// it one character. The XML texts these carry are plain ASCII in practice; the rule is kept
// because what the PBX sees must not depend on the machine's code page.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

class NarrowString {
 public:
  NarrowString() = default;
  explicit NarrowString(const char* text);          // null gives an empty string
  explicit NarrowString(const WCHAR* text);         // null gives an empty string
  explicit NarrowString(std::u16string_view text);  // low byte of every character

  const char* c_str() const { return bytes_.c_str(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const { return bytes_; }
  const std::string& str() const { return bytes_; }

  // Every byte, taken as unsigned, becomes one wide character.
  std::u16string toWide() const;
  static std::u16string toWide(std::string_view bytes);

 private:
  std::string bytes_;
};

// A writable, terminated heap copy of a wide text narrowed as above. The XML tree parses its
// input in place and needs such a buffer.
class NarrowTextBuffer {
 public:
  explicit NarrowTextBuffer(std::u16string_view text);
  explicit NarrowTextBuffer(const WCHAR* text);  // null gives an empty text
  NarrowTextBuffer(const NarrowTextBuffer&) = delete;
  NarrowTextBuffer& operator=(const NarrowTextBuffer&) = delete;

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }  // without the terminator

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};
