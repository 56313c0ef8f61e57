/*
 * Compares, folds and parses Latin-1 text without using the C locale for case or order. The
 * comparisons share two loops, CompareN and CompareWhole, and differ only in the 256-entry weight
 * table they pass: collation order, collation without case, or upper case. The tables are computed
 * from one ordered list and one folding rule. The parsers return what they could read and give the
 * stopping point through an optional end pointer.
 */
#include "pltext.h"

#include <cstdlib>
#include <cstring>

namespace {

// The case-sensitive collation order: the weight of a code is its position here.
constexpr uint8_t kCollationOrder[256] = {
    // digits, each superscript after its digit
    '0', '1', 0xB9, '2', 0xB2, '3', 0xB3, '4', '5', '6', '7', '8', '9',
    // letters: lower before upper, accented forms after their base letter
    'a', 'A', 0xE1, 0xC1, 0xE0, 0xC0, 0xE2, 0xC2, 0xE5, 0xC5, 0xE4, 0xC4, 0xE3, 0xC3, 0xE6, 0xC6,
    'b', 'B', 'c', 'C', 0xE7, 0xC7, 'd', 'D', 0xF0, 0xD0,
    'e', 'E', 0xE9, 0xC9, 0xE8, 0xC8, 0xEA, 0xCA, 0xEB, 0xCB, 'f', 'F', 'g', 'G', 'h', 'H',
    'i', 'I', 0xED, 0xCD, 0xEC, 0xCC, 0xEE, 0xCE, 0xEF, 0xCF, 'j', 'J', 'k', 'K', 'l', 'L',
    'm', 'M', 'n', 'N', 0xF1, 0xD1,
    'o', 'O', 0xF3, 0xD3, 0xF2, 0xD2, 0xF4, 0xD4, 0xF6, 0xD6, 0xF5, 0xD5, 0xF8, 0xD8,
    'p', 'P', 'q', 'Q', 'r', 'R', 's', 'S', 0xDF, 't', 'T',
    'u', 'U', 0xFA, 0xDA, 0xF9, 0xD9, 0xFB, 0xDB, 0xFC, 0xDC, 'v', 'V', 'w', 'W', 'x', 'X',
    'y', 'Y', 0xFD, 0xDD, 0xFF, 'z', 'Z', 0xFE, 0xDE,
    // control codes
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E,
    0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E,
    0x9F,
    // blank and ASCII punctuation in code order, the dollar sign left for the currencies
    ' ', '!', '"', '#', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/', ':', ';', '<', '=',
    '>', '?', '@', '[', '\\', ']', '^', '_', '`', '{', '|', '}', '~',
    // the other Latin-1 signs
    0xA0, 0xA1, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB4, 0xB6,
    0xB7, 0xB8, 0xBA, 0xBB, 0xBF, 0xD7, 0xF7, 0xA4, 0xA2, '$', 0xA3, 0xA5, 0xBD, 0xBC, 0xBE, 0xB5};

// With 256 entries and no repeat, no code can be absent. A list that is too short is caught as
// well, since the compiler fills it with zeros and 0x00 then repeats.
constexpr bool IsPermutation() {
  bool seen[256] = {};
  for (uint8_t code : kCollationOrder) {
    if (seen[code]) return false;
    seen[code] = true;
  }
  return true;
}
static_assert(IsPermutation(), "every Latin-1 code has exactly one place in the collation");

// Accented lower-case letters lie 0x20 above their capitals, so 0xE9 becomes 0xC9. 0xF7 is the
// division sign and stays, as do 0xDF and 0xFF, which have no capital in Latin-1.
constexpr uint8_t Fold(int code) {
  if (code >= 'a' && code <= 'z') return static_cast<uint8_t>(code - 'a' + 'A');
  if (code >= 0xE0 && code <= 0xFE && code != 0xF7) return static_cast<uint8_t>(code - 0x20);
  return static_cast<uint8_t>(code);
}

constexpr std::array<uint8_t, 256> MakeUpper() {
  std::array<uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = Fold(code);
  return table;
}

// Turns the list inside out, from position to weight: 'a' stands at position 13, so table['a'] is
// 13 and 'A' gets 14.
constexpr std::array<uint8_t, 256> MakeCollation() {
  std::array<uint8_t, 256> table{};
  for (int position = 0; position < 256; ++position) {
    table[kCollationOrder[position]] = static_cast<uint8_t>(position);
  }
  return table;
}

// Each code takes the weight of its folded form, so 'a' and 'A' both weigh 14.
constexpr std::array<uint8_t, 256> MakeCollationNocase() {
  const std::array<uint8_t, 256> cased = MakeCollation();
  std::array<uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = cased[Fold(code)];
  return table;
}

uint8_t Code(char c) { return static_cast<uint8_t>(c); }

// Only the sign of the result has meaning. In the collation tables the terminator weighs more than
// letters and digits, so with n = 3 "ab" sorts behind "abc"; with pl_upper it sorts before.
int CompareN(const std::array<uint8_t, 256>& weight, const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int difference = weight[Code(a[i])] - weight[Code(b[i])];
    if (difference != 0) return difference;
    if (a[i] == '\0') break;  // both ended: nothing behind to compare
  }
  return 0;
}

// Stops the weighted comparison at the shorter length, so terminators are never weighed and "ab"
// sorts before "abc" with every table.
int CompareWhole(const std::array<uint8_t, 256>& weight, const char* a, const char* b) {
  const size_t length_a = std::strlen(a);
  const size_t length_b = std::strlen(b);
  const int common = CompareN(weight, a, b, length_a < length_b ? length_a : length_b);
  if (common != 0) return common;
  return static_cast<int>(length_a) - static_cast<int>(length_b);
}

}  // namespace

// The initialisers are constant expressions, so the tables are ready before any dynamic
// initialiser in another unit could use them.
const std::array<uint8_t, 256> pl_collation = MakeCollation();
const std::array<uint8_t, 256> pl_collation_nocase = MakeCollationNocase();
const std::array<uint8_t, 256> pl_upper = MakeUpper();

int pl_collate_n(const char* a, const char* b, size_t n) { return CompareN(pl_collation, a, b, n); }
int pl_collate(const char* a, const char* b) { return CompareWhole(pl_collation, a, b); }
int pl_collate_nocase_n(const char* a, const char* b, size_t n) {
  return CompareN(pl_collation_nocase, a, b, n);
}
int pl_collate_nocase(const char* a, const char* b) { return CompareWhole(pl_collation_nocase, a, b); }
int pl_compare_nocase_n(const char* a, const char* b, size_t n) { return CompareN(pl_upper, a, b, n); }
int pl_compare_nocase(const char* a, const char* b) { return CompareWhole(pl_upper, a, b); }

// Without rest the whole texts must match; with it, a need only be a prefix of b. "abc" against
// "ABC123" is then true and leaves rest at "123". A shorter b fails at its terminator, so nothing
// behind it is read. On a mismatch *rest is not written.
bool pl_match_nocase(const char* a, const char* b, const char** rest) {
  for (; *a != '\0'; ++a, ++b) {
    if (*a != *b && pl_upper[Code(*a)] != pl_upper[Code(*b)]) return false;
  }
  if (rest == nullptr) return *b == '\0';
  *rest = b;
  return true;
}

// Handles exactly n bytes: a terminator neither ends the copy nor is added.
void pl_upper_copy(char* destination, const char* source, size_t n) {
  for (size_t i = 0; i < n; ++i) destination[i] = static_cast<char>(pl_upper[Code(source[i])]);
}

// Missing parts become 0, because strtoul gives 0 and stays in place when it finds no digits:
// "10.1" yields 10.1.0.0. There is no error result.
std::array<uint8_t, 4> pl_parse_ipv4(const char* text, const char** end) {
  std::array<uint8_t, 4> address{};
  const char* position = text;
  for (int i = 0; i < 4; ++i) {
    char* behind = nullptr;
    address[i] = static_cast<uint8_t>(std::strtoul(position, &behind, 10));
    position = behind;
    if (i < 3 && *position == '.') ++position;
  }
  if (end != nullptr) *end = position;
  return address;
}

uint8_t pl_hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 255;
}

// "1A2B3" with n = 4 gives 1A 2B 00 00 and returns 2, with end behind the 3. The unused rest is
// zeroed, so the destination is always fully written.
int pl_parse_hex(const char* text, const char** end, uint8_t* destination, int n) {
  int count = 0;
  while (count < n) {
    const uint8_t high = pl_hex_value(*text);
    if (high == 255) break;
    const uint8_t low = pl_hex_value(text[1]);
    if (low == 255) {
      ++text;  // the lone digit is dropped
      break;
    }
    destination[count++] = static_cast<uint8_t>(high << 4 | low);
    text += 2;
  }
  for (int i = count; i < n; ++i) destination[i] = 0;
  if (end != nullptr) *end = text;
  return count;
}

// Cuts to fit and always terminates: "hello" into 4 bytes gives "hel" and returns 3. Null text
// counts as empty, and with capacity 0 the destination is not touched.
size_t pl_copy_text(const char* text, char* destination, size_t capacity) {
  if (capacity == 0) return 0;
  const size_t length = text != nullptr ? strnlen(text, capacity - 1) : 0;
  if (length > 0) std::memcpy(destination, text, length);
  destination[length] = '\0';
  return length;
}
