/*
 * Reads, copies and edits length-prefixed party numbers, and inspects or rewrites cause and bearer
 * elements of the same shape. The editing helpers find the digits from the header length and digit
 * count, then bring octet 0 in step with what they moved or added. Owned numbers live in
 * buffer_manager buffers, so appending or prepending can move a number and the caller must go on
 * with the updated pointer. The party type builds on the copying helpers to pair a number with a
 * name.
 */
#include "pn.h"

#include <cstring>

#include "bufman.h"

namespace {

int length_of(const uint8_t* number) { return number != nullptr ? number[0] : 0; }

bool is_dial_character(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

// The class-0 element a bearer is replaced by, or the 3.1 kHz one.
void replace(uint8_t* bearer, uint8_t capability) {
  bearer[0] = 3;
  bearer[1] = capability;
  bearer[2] = 0x90;
  // Only a starting value: bearer_normalise stores the requested law in this octet after each
  // call.
  bearer[3] = 0xA3;
}

// The index of octet 5 in the element, or 0 when the element has none.
int layer1_octet(const uint8_t* bearer) {
  const int end = bearer[0];
  int p = 1;
  // Octets 3 and 4 each form a group that ends at the first octet with bit 8 set. For 03 80 90 A3
  // the index goes 1, 2, 3, and 3 is still within the length.
  for (int group = 0; group < 2; ++group) {
    while (p <= end && (bearer[p] & 0x80) == 0) ++p;
    ++p;
  }
  return p <= end ? p : 0;
}

}  // namespace

int pn_header_length(const uint8_t* number) {
  return length_of(number) >= 1 && (number[1] & 0x80) == 0 ? 2 : 1;
}

void pn_copy(uint8_t* target, const uint8_t* number, int capacity) {
  if (number != nullptr && number[0] <= capacity) {
    std::memcpy(target, number, number[0] + 1u);
  } else {
    target[0] = 0;
  }
}

// Octet 0 takes part in the comparison, so numbers of different lengths are unequal. Neither
// argument may be null.
bool pn_equal(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, a[0] + 1u) == 0; }

uint8_t* pn_dup(const uint8_t* number) {
  if (length_of(number) == 0) return nullptr;
  return buffer_manager.copy(number, number[0] + 1);
}

uint8_t* pn_dup_digits(const uint8_t* number) {
  return pn_digit_count(number) == 0 ? nullptr : pn_dup(number);
}

const uint8_t* pn_digits(const uint8_t* number) {
  return number != nullptr ? number + 1 + pn_header_length(number) : nullptr;
}

uint8_t pn_digit_count(const uint8_t* number) {
  // An empty number gives 0 - 1 = -1, which has to become 0 here rather than wrap to 255 in the
  // uint8_t.
  const int count = length_of(number) - pn_header_length(number);
  return static_cast<uint8_t>(count > 0 ? count : 0);
}

int pn_compare(const uint8_t* a, const uint8_t* b, int* difference) {
  const int na = pn_digit_count(a);
  const int nb = pn_digit_count(b);
  if (difference != nullptr) *difference = na - nb;
  const int n = na < nb ? na : nb;
  for (int i = 0; i < n; ++i) {
    const int d = pn_digits(a)[i] - pn_digits(b)[i];
    if (d != 0) return d;
  }
  return 0;
}

void pn_append(uint8_t*& target, const uint8_t* number) {
  if (length_of(number) <= 1) return;
  if (target == nullptr) {
    target = pn_dup(number);
    return;
  }
  const int k = pn_digit_count(number);
  if (target[0] + k > 255) return;
  // Read before the append, which may move the buffer. Only digits are added, so target keeps its
  // own header.
  const uint8_t length = target[0];
  target = buffer_manager.append(target, pn_digits(number), k);
  target[0] = static_cast<uint8_t>(length + k);
}

uint8_t* pn_prepend(uint8_t* target, const uint8_t* number) {
  if (number == nullptr) return target;
  if (target == nullptr) return pn_dup(number);
  const int k = pn_digit_count(number);
  const int m = pn_digit_count(target);
  const int length = target[0];
  if (k == 0 || length + k > 255) return target;
  target = buffer_manager.append(target, nullptr, k);
  // The digits start at 1 + length - m. With length 4, m 3 and k 2 that is index 2; the old digits
  // move up to index 4 and the new length is 6.
  uint8_t* digits = target + 1 + length - m;
  std::memmove(digits + k, digits, static_cast<size_t>(m));
  std::memcpy(digits, pn_digits(number), static_cast<size_t>(k));
  target[0] = static_cast<uint8_t>(length + k);
  return target;
}

int pn_strip(uint8_t* number, int n) {
  const int count = pn_digit_count(number);
  if (n < 0) n = 0;
  if (n > count) n = count;
  if (n == 0) return count;
  uint8_t* digits = number + 1 + pn_header_length(number);
  // The ranges can overlap, hence memmove. Stripping 2 of 5 digits moves the last 3 down over the
  // first ones; the header stays.
  std::memmove(digits, digits + n, static_cast<size_t>(count - n));
  number[0] = static_cast<uint8_t>(number[0] - n);
  return count - n;
}

bool pn_presentation_restricted(const uint8_t* number) {
  return length_of(number) >= 2 && (number[1] & 0x80) == 0 && (number[2] & 0x60) == 0x20;
}

uint8_t* pn_from_text(const char* text, uint8_t* target) {
  target[0] = 1;
  target[1] = 0x80;
  for (; text != nullptr && is_dial_character(*text) && target[0] < 255; ++text) {
    // Octet 0 is both the running length and the write index: the first digit raises it from 1 to
    // 2 and lands in octet 2.
    target[++target[0]] = static_cast<uint8_t>(*text);
  }
  return target;
}

bool pn_first_digit_is(const uint8_t* number, char c) {
  return pn_digit_count(number) > 0 && (pn_digits(number)[0] & 0x7F) == (c & 0x7F);
}

bool cause_in_table(const uint8_t* cause) {
  if (cause == nullptr || cause[0] < 2) return true;
  // Bit 8 is the extension bit and not part of the value: 0xA9 gives 41, which is listed, and 0x90
  // gives 16, which is not.
  switch (cause[2] & 0x7F) {
    case 1: case 34: case 38: case 41: case 42: case 44: case 47: case 49:
      return true;
    default:
      return false;
  }
}

int bearer_normalise(uint8_t* bearer, int capacity, bool mu_law) {
  const uint8_t law = mu_law ? 0xA2 : 0xA3;
  const int p = layer1_octet(bearer);
  if (p != 0 && (bearer[p] & 0x60) == 0x20) {
    const int protocol = bearer[p] & 0x7F;
    if (protocol != 0x21 && (protocol < 0x26 || protocol > 0x29)) {
      bearer[p] = 0xA3;
      // An element 03 90 90 already has an octet at index 3, so it needs no capacity test and only
      // its law changes.
      const bool audio = bearer[0] == 3 && bearer[1] == 0x90 && bearer[2] == 0x90;
      if (!audio) {
        if (capacity < 4) return 0;
        replace(bearer, 0x80);
      }
      bearer[3] = law;
      return audio ? 1 : 0;
    }
  }
  const uint8_t capability = bearer[0] >= 1 ? bearer[1] : 0;
  if (capability == 0x88 || capability == 0x89) return 2;
  if (capability == 0xA8) return 3;
  const bool audio = capability == 0x90;
  // Without room for four octets the class is still reported, but nothing is rewritten.
  if (capacity < 4) return audio ? 1 : 0;
  replace(bearer, audio ? 0x90 : 0x80);
  bearer[3] = law;
  return audio ? 1 : 0;
}

void fty_party::clear() {
  number = nullptr;
  name_length = 0;
  name = nullptr;
}

void fty_party::assign(const fty_party& other) {
  number = other.number;
  name_length = other.name_length;
  name = other.name;
}

void fty_party::copy(const fty_party& other) { set(other.number, other.name_length, other.name); }

// Overwrites the fields without freeing what they held, so a party that owns blocks needs release
// first. A number without digits is stored as none.
void fty_party::set(const uint8_t* n, uint16_t length, const char16_t* text) {
  number = pn_dup_digits(n);
  name_length = length;
  name = length != 0 && text != nullptr
             ? reinterpret_cast<char16_t*>(buffer_manager.copy(text, 2 * length))
             : nullptr;
}

void fty_party::release() {
  buffer_manager.free(number);
  buffer_manager.free(name);
}
