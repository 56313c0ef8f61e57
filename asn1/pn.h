// Party numbers: the contents of a Q.931 party-number element prefixed by their length (pn),
// as the stack carries called, calling and redirection numbers; and helpers for the cause and
// bearer-capability elements of the same length-prefixed shape.
//
//   octet 0   length L of what follows (0..255)
//   octet 1   octet 3: bit 8 set when no octet 3a follows; type of number; numbering plan
//   octet 2   octet 3a, only when bit 8 of octet 1 is 0: presentation (0x60), screening
//   then      the digits as IA5 characters
//
// Owned numbers are buffers of the buffer manager holding exactly L + 1 octets. A number of
// none reads as an empty number wherever the helpers read one.
#pragma once

#include <cstdint>

int pn_header_length(const uint8_t* number);
// Copies the number when L <= capacity, else stores an empty number.
void pn_copy(uint8_t* target, const uint8_t* number, int capacity);
bool pn_equal(const uint8_t* a, const uint8_t* b);
uint8_t* pn_dup(const uint8_t* number);
uint8_t* pn_dup_digits(const uint8_t* number);
// 0 when the digits agree as far as the shorter goes, else the difference of the first
// unequal digit codes; difference (when asked) = digit count of a less that of b.
int pn_compare(const uint8_t* a, const uint8_t* b, int* difference);
const uint8_t* pn_digits(const uint8_t* number);
uint8_t pn_digit_count(const uint8_t* number);
// Adds number's digits behind target's; leaves target unchanged when the result would pass
// 255 octets.
void pn_append(uint8_t*& target, const uint8_t* number);
// Inserts number's digits before target's (target may move); unchanged past 255 octets.
uint8_t* pn_prepend(uint8_t* target, const uint8_t* number);
// Removes the first n digits in place (n clamped to the digit count); the new digit count.
int pn_strip(uint8_t* number, int n);
bool pn_presentation_restricted(const uint8_t* number);
// target (256 octets) becomes the leading dial characters of text with header 0x80.
uint8_t* pn_from_text(const char* text, uint8_t* target);
bool pn_first_digit_is(const uint8_t* number, char c);

// Whether a length-prefixed cause is none, too short, or has one of the values 1, 34, 38,
// 41, 42, 44, 47, 49.
bool cause_in_table(const uint8_t* cause);
// Normalises a length-prefixed bearer capability to what the stack offers and answers its
// class: 0 speech, 1 3.1 kHz audio, 2 digital information, 3 video. capacity is the size of
// the element's buffer: replacing the element needs 4 octets, and without them the element
// stays as it is.
int bearer_normalise(uint8_t* bearer, int capacity, bool mu_law);

// A number with a display name (the facility events' party).
struct fty_party {
  fty_party() { clear(); }

  void clear();
  // Shares the other party's blocks.
  void assign(const fty_party& other);
  void copy(const fty_party& other);
  void set(const uint8_t* number, uint16_t length, const char16_t* name);
  // Frees number and name; the fields stay as they are (callers clear afterwards).
  void release();

  uint8_t* number;
  uint16_t name_length;  // characters
  char16_t* name;
};
