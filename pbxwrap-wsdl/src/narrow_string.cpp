/*
 * Converts between 16-bit text and one-byte characters by position: narrowing keeps the low byte
 * of each unit, widening maps each byte to the same code. Only units up to 0xFF survive the round
 * trip; 0x20AC comes back as 0x00AC.
 */
#include "narrow_string.h"

#include <algorithm>

#include "platform/text.h"

namespace {

char LowByte(char16_t c) { return static_cast<char>(static_cast<unsigned char>(c & 0xFF)); }

std::u16string_view ViewOf(const WCHAR* text) {
  return text ? std::u16string_view(text, platform::StrLen(text)) : std::u16string_view();
}

}  // namespace

NarrowString::NarrowString(const char* text) : bytes_(text ? text : "") {}

NarrowString::NarrowString(const WCHAR* text) : NarrowString(ViewOf(text)) {}

NarrowString::NarrowString(std::u16string_view text) : bytes_(text.size(), '\0') {
  std::transform(text.begin(), text.end(), bytes_.begin(), LowByte);
}

std::u16string NarrowString::toWide() const { return toWide(bytes_); }

std::u16string NarrowString::toWide(std::string_view bytes) {
  std::u16string wide(bytes.size(), u'\0');
  // The step through unsigned char matters where char is signed: byte 0xE9 must widen to 0x00E9,
  // not to 0xFFE9.
  std::transform(bytes.begin(), bytes.end(), wide.begin(),
                 [](char b) { return static_cast<char16_t>(static_cast<unsigned char>(b)); });
  return wide;
}

NarrowTextBuffer::NarrowTextBuffer(std::u16string_view text)
    : bytes_(new char[text.size() + 1]), size_(text.size()) {
  std::transform(text.begin(), text.end(), bytes_.get(), LowByte);
  bytes_[size_] = '\0';
}

NarrowTextBuffer::NarrowTextBuffer(const WCHAR* text) : NarrowTextBuffer(ViewOf(text)) {}
