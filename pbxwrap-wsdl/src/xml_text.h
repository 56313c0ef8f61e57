// Character rules shared by the XML tree's reader and writer.
#pragma once

#include <cstddef>

namespace xml_text {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True for a byte XML 1.0 can carry in a document (control characters other than tab, line
// feed and carriage return cannot appear, not even as references).
inline bool IsCarriable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

// An element or attribute name of 8-bit text: a letter, '_', ':' or a byte from 0x80 first,
// then also digits, '-' and '.'. `length` bytes, none of them a terminator.
bool IsName(const char* name, size_t length);

// Replaces the entities of `length` bytes at `text` by what they stand for (the five
// predefined names and character references to a byte XML can carry); anything else stays as
// it is. Terminates the result when it got shorter and returns its length.
size_t DecodeEntitiesInPlace(char* text, size_t length);

}  // namespace xml_text
