/*
 * Encodes and decodes URL texts for the trace formatter, the remote log and report packets. Both
 * bounded encoders share one template loop, and both decoders read "%XY" through escaped_byte(),
 * so they agree on what counts as an escape but differ in what they do with a bad one. No state is
 * kept between calls.
 */
#include "url_text.h"

#include <cstring>
#include <type_traits>

#include "pltext.h"

namespace {

const char kUpperHex[] = "0123456789ABCDEF";
const char kLowerHex[] = "0123456789abcdef";

bool stays_unescaped(unsigned c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

// The loop of both encoders: characters of any width, each encoded from its low 8 bits unless
// it stays as it is.
template <typename Char>
int url_encode(const Char* text, int n, char* out, int m) {
  int written = 0;
  for (int i = 0; i < n && text[i] != 0 && written < m; ++i) {
    const unsigned c = static_cast<std::make_unsigned_t<Char>>(text[i]);
    if (stays_unescaped(c)) {
      out[written++] = static_cast<char>(c);
    } else if (c == ' ') {
      out[written++] = '+';
    } else {
      // An escape is never split: with m = 4, "ab/" ends as "ab", because two bytes of room cannot
      // hold "%2F".
      if (m - written < 3) break;
      out[written++] = '%';
      out[written++] = kUpperHex[(c >> 4) & 0x0f];
      out[written++] = kUpperHex[c & 0x0f];
    }
  }
  return written;
}

// The byte of "%XY" at text, or -1 when X or Y is no hex digit.
int escaped_byte(const char* text) {
  const int high = hex_value(text[1]);
  // Leaving here keeps text[2] unread when text[1] is no digit, so a text that ends early is not
  // overrun.
  if (high < 0) return -1;
  const int low = hex_value(text[2]);
  return low < 0 ? -1 : high * 16 + low;
}

}  // namespace

int url_encode_text(const char* text, int n, char* out, int m) { return url_encode(text, n, out, m); }

int url_encode_wide(const char16_t* text, int n, char* out, int m) {
  return url_encode(text, n, out, m);
}

int url_decode_text(const char* text, int n, char* out, int m) {
  int written = 0;
  for (int i = 0; i < n && text[i] != 0 && written < m; ++i) {
    const char c = text[i];
    if (c == '+') {
      out[written++] = ' ';
      continue;
    }
    // Both digits must lie within n: "%41" with n = 3 passes at i = 0 (3 > 2), with n = 2 the "%"
    // is copied as it is.
    const int byte = c == '%' && n - i > 2 && text[i + 1] != 0 ? escaped_byte(text + i) : -1;
    if (byte < 0) {
      out[written++] = c;
      continue;
    }
    // A decoded 0 would end the text early for every reader of it.
    if (byte != 0) out[written++] = static_cast<char>(byte);
    i += 2;
  }
  return written;
}

int hex_value(char c) {
  const uint8_t value = pl_hex_value(c);
  return value < 16 ? value : -1;
}

char* url_decode(const char* text, char* out) {
  // Decoding in place works because out cannot overtake text: a step writes at most one byte and
  // consumes at least one.
  while (*text != 0) {
    if (*text == '+') {
      *out++ = ' ';
      ++text;
    } else if (*text == '%') {
      const int byte = text[1] != 0 ? escaped_byte(text) : -1;
      if (byte >= 0) {
        *out++ = static_cast<char>(byte);
        text += 3;
      } else {
        ++text;
      }
    } else {
      *out++ = *text++;
    }
  }
  *out = 0;
  return out;
}

int url_escape(const char* text, char* out, int size) {
  if (size <= 0) return 0;
  int written = 0;
  for (; *text != 0; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    // The loop condition keeps c from being 0, which strchr would find as the list's terminator.
    const bool escaped = std::strchr("\n\r%+<>{}", c) != nullptr;
    const int needed = escaped ? 3 : 1;
    // One byte stays reserved for the terminator: with size 4, "a%" gives "a", as only two bytes
    // are left for a three-byte escape.
    if (size - 1 - written < needed) break;
    if (escaped) {
      out[written++] = '%';
      out[written++] = kLowerHex[c >> 4];
      out[written++] = kLowerHex[c & 0x0f];
    } else {
      out[written++] = c == ' ' ? '+' : static_cast<char>(c);
    }
  }
  out[written] = 0;
  return written;
}
