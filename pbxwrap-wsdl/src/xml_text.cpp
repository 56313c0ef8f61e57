#include "xml_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace xml_text {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameStart(char c) {
  return IsAsciiLetter(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-' || c == '.'; }

int DigitValue(char c, uint32_t base) {
  if (IsDigit(c)) return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#65" or "#x41": the byte it names, or -1 when it is malformed or names a character that
// an 8-bit text cannot hold. Taking the low bits of a larger number would change the text.
int CharacterReference(std::string_view body) {
  uint32_t base = 10;
  body.remove_prefix(1);
  if (!body.empty() && body.front() == 'x') {
    base = 16;
    body.remove_prefix(1);
  }
  if (body.empty()) return -1;
  uint32_t value = 0;
  for (char c : body) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return -1;
    value = value * base + static_cast<uint32_t>(digit);
    if (value > 0xff) return -1;
  }
  const char byte = static_cast<char>(value);
  return value != 0 && IsCarriable(byte) ? static_cast<int>(value) : -1;
}

// The byte an entity body (between '&' and ';') stands for, or -1.
int EntityValue(std::string_view body) {
  if (body == "amp") return '&';
  if (body == "lt") return '<';
  if (body == "gt") return '>';
  if (body == "quot") return '"';
  if (body == "apos") return '\'';
  if (!body.empty() && body.front() == '#') return CharacterReference(body);
  return -1;
}

// The longest entity body worth looking at ("#x000000FF" and the like).
constexpr size_t kMaxEntityBody = 12;

}  // namespace

bool IsName(const char* name, size_t length) {
  if (name == nullptr || length == 0 || !IsNameStart(name[0])) return false;
  for (size_t i = 1; i < length; ++i) {
    if (!IsNameChar(name[i])) return false;
  }
  return true;
}

size_t DecodeEntitiesInPlace(char* text, size_t length) {
  char* out = text;
  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c == '&') {
      const size_t limit = std::min(length, i + 2 + kMaxEntityBody);
      const void* semicolon = std::memchr(text + i + 1, ';', limit - (i + 1));
      if (semicolon != nullptr) {
        const char* end = static_cast<const char*>(semicolon);
        const int value = EntityValue(std::string_view(text + i + 1, end - (text + i + 1)));
        if (value >= 0) {
          *out++ = static_cast<char>(value);
          i = static_cast<size_t>(end - text) + 1;
          continue;
        }
      }
    }
    *out++ = c;
    ++i;
  }
  const size_t decoded = static_cast<size_t>(out - text);
  if (decoded < length) *out = '\0';
  return decoded;
}

}  // namespace xml_text
