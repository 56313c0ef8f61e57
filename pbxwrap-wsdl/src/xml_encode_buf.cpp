/*
 * Copies narrow or 16-bit text into 8-bit strings held in owned_ and returns pointers to them,
 * with a null pointer taken as empty text.
 */
#include "xml_encode_buf.h"

const char* xmlEncodeBuf::copy(std::string_view text) { return owned_.emplace_back(text).c_str(); }

const char* xmlEncodeBuf::copy(const char* text) {
  return copy(text == nullptr ? std::string_view() : std::string_view(text));
}

const char* xmlEncodeBuf::copy_wide(std::u16string_view text) {
  std::string& narrow = owned_.emplace_back(text.size(), '\0');
  // Only the low byte survives, so 0x0141 becomes 0x41.
  for (size_t i = 0; i < text.size(); ++i) narrow[i] = static_cast<char>(text[i] & 0xff);
  return narrow.c_str();
}

const char* xmlEncodeBuf::copy_wide(const WCHAR* text) {
  return copy_wide(text == nullptr ? std::u16string_view() : std::u16string_view(text));
}
