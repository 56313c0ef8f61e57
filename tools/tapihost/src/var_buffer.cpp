/*
 * Holds a variable-sized structure in whole 8-byte words, its first DWORD the total size, and
 * reads DWORDs and texts back by position, with bounds checked against the size in bytes.
 */
#include "tapihost/var_buffer.h"

#include <cstring>

namespace tapihost {

void VarBuffer::Reset(DWORD totalSize) {
  // Rounded up: 20 bytes take 3 words.
  words_.assign((static_cast<size_t>(totalSize) + 7) / 8, 0);
  size_ = totalSize;
  if (totalSize >= sizeof(DWORD)) std::memcpy(data(), &totalSize, sizeof totalSize);
}

DWORD VarBuffer::Header(int index) const {
  DWORD value = 0;
  size_t at = static_cast<size_t>(index) * sizeof(DWORD);
  if (at + sizeof value <= size_) std::memcpy(&value, reinterpret_cast<const BYTE*>(data()) + at, sizeof value);
  return value;
}

std::u16string VarBuffer::WideText(DWORD offset, DWORD size) const {
  // Added in 64 bits, so a huge offset cannot wrap past the check.
  if (static_cast<uint64_t>(offset) + size > size_) return {};
  std::u16string text(size / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), reinterpret_cast<const BYTE*>(data()) + offset, text.size() * sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

}  // namespace tapihost
