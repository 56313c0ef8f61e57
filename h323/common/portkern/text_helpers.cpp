/*
 * Splits command lines into words, joins words into a packet, reads numbers and addresses, and
 * copies or bit-reverses buffers. The packet form of split_args copies the line into the caller's
 * buffer and hands it to the buffer form, which cuts it up in place. The resulting argv entries
 * point into that buffer, so they last only as long as it does and the original line is gone.
 * port_of relies on parse_whole_number to refuse malformed words.
 */
#include "text_helpers.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "packet.h"
#include "pltext.h"

bool str_match(const char* keyword, const char* text, const char** rest) {
  for (; *keyword != 0; ++keyword, ++text) {
    const char k = *keyword;
    const bool upper_of_k = k >= 'a' && k <= 'z' && *text == k - 'a' + 'A';
    // A text shorter than the keyword fails here, since its terminator equals no keyword
    // character; the loop therefore never reads past it.
    if (*text != k && !upper_of_k) return false;
  }
  if (rest != nullptr) {
    *rest = text;
    return true;
  }
  return *text == 0;
}

uint32_t ip_parse(const char* text, const char** end) {
  if (text == nullptr) return 0;
  const std::array<uint8_t, 4> bytes = pl_parse_ipv4(text, end);
  uint32_t value;
  // The bytes are copied as they lie in memory: 1, 2, 3, 4 read as 0x04030201 on a little-endian
  // machine.
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The bracket groups that split_args drops.
struct bracket_depths {
  int square = 0;
  int curly = 0;

  bool open() const { return square > 0 || curly > 0; }
  void take(char first) {
    if (first == '[') ++square;
    // A closing bracket without an open group is ignored, so the depths never fall below 0.
    if (first == ']' && square > 0) --square;
    if (first == '{') ++curly;
    if (first == '}' && curly > 0) --curly;
  }
  // Whether a finished word that starts with first counts.
  bool counts(char first) {
    // The state before and after the word both matter: in "a [ b ] c" the "[" opens a group, "b"
    // is inside it and "]" began inside it, so only "a" and "c" count.
    const bool inside_before = open();
    take(first);
    return !inside_before && !open();
  }
};

}  // namespace

int split_args(char* buffer, int size, int& count, char** argv, bool brackets, bool quotes) {
  buffer[size] = 0;
  const int max = count;
  count = 0;
  // A null slot means that no word has started yet; otherwise the slot holds the start of the word
  // being read. The caller's argv may hold anything, so the slot is cleared first.
  if (max > 0) argv[0] = nullptr;
  bool in_quote = false;
  bracket_depths depths;
  int i = 0;
  for (; buffer[i] != 0 && buffer[i] != '\n'; ++i) {
    const char c = buffer[i];
    if (count >= max) continue;  // every slot is used: the rest only ends the line
    if (argv[count] == nullptr) {
      if (!is_blank(c)) argv[count] = buffer + i;
      continue;
    }
    // A carriage return ends the word even inside quotes.
    if (c == '\r' || (!in_quote && is_blank(c))) {
      buffer[i] = 0;
      in_quote = false;
      if (!brackets || depths.counts(*argv[count])) ++count;
      // After a dropped word count has not moved, so clearing this slot lets the next word take
      // its place.
      if (count < max) argv[count] = nullptr;
    } else if (quotes && c == '"') {
      in_quote = !in_quote;
    }
  }
  buffer[i] = 0;
  // A last word that runs up to the end has no separator behind it, so the loop has not counted
  // it.
  if (count < max && argv[count] != nullptr && !depths.open()) ++count;
  return i + 1;
}

int split_args(packet* line, char* buffer, int size, int& count, char** argv, bool brackets,
               bool quotes) {
  if (line == nullptr) return split_args(buffer, size, count, argv, brackets, quotes);
  // One byte is kept back because the split writes a terminator at buffer[length].
  const int length = size > 0 ? line->look_head(buffer, size - 1) : 0;
  return split_args(buffer, length, count, argv, brackets, quotes);
}

packet* args_to_packet(int argc, char** argv) {
  auto* joined = new packet();
  for (int i = 0; i < argc; ++i) {
    if (i > 0) joined->put_tail(" ", 1);
    joined->put_tail(argv[i], static_cast<int>(std::strlen(argv[i])));
  }
  return joined;
}

void copy_words(void* destination, const void* source, int length) {
  if (length <= 0) return;
  // A length of 5 copies 8 bytes, so both buffers must reach up to the next multiple of 4.
  std::memcpy(destination, source, static_cast<size_t>((length + 3) / 4) * 4);
}

namespace {

constexpr std::array<uint8_t, 256> make_reversed_bytes() {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // Bit 0 moves to 0x80, bit 1 to 0x40 and so on: 0x06 becomes 0x60.
      if (byte & (1 << bit)) reversed |= 0x80 >> bit;
    }
    table[byte] = static_cast<uint8_t>(reversed);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kReversedBytes = make_reversed_bytes();

}  // namespace

void reverse_bits(uint8_t* destination, const uint8_t* source, int length) {
  for (int at = 0; at < length; at += 4) {
    // Each byte is read before its own place is written, so source and destination may be the same
    // buffer.
    for (int i = at; i < at + 4; ++i) destination[i] = kReversedBytes[source[i]];
  }
}

bool parse_whole_number(const char* word, uint32_t& value) {
  // strtoull alone would skip blanks and negate a signed word ("-1" would be the largest
  // value); a number too long for it comes back as its largest value, refused below.
  if (word[0] < '0' || word[0] > '9') return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(word, &end, 0);
  // "08" is refused here: the leading 0 selects octal, and parsing stops at the 8.
  if (*end != '\0' || parsed > UINT32_MAX) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

uint16_t port_of(const char* word) {
  uint32_t value = 0;
  return parse_whole_number(word, value) && value <= UINT16_MAX ? static_cast<uint16_t>(value)
                                                                  : 0;
}
