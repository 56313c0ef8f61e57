// Keyword matching, dotted addresses, splitting lines into words, word copies and the bit
// reversal of audio bytes.
#include "text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "packet.h"

namespace {

// An upper case letter in the keyword matches only itself, so "Start" refuses "start". Without the
// third argument the whole text must match; with it the keyword need only be a prefix, and the
// pointer is set just behind it: for "start" and "starter" it points at "er".
TEST(StrMatch, LowerCaseKeywordLettersMatchEitherCase) {
  struct match_case {
    const char* keyword;
    const char* text;
    bool whole;
    bool prefix;
  };
  const match_case cases[] = {
      {"start", "START", true, true},     {"Start", "start", false, false},
      {"start", "starter", false, true},  {"start", "sta", false, false},
      {"/trace", "/TRACE", true, true},   {"", "", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str_match(c.keyword, c.text), c.whole) << c.keyword << " " << c.text;
    const char* rest = nullptr;
    EXPECT_EQ(str_match(c.keyword, c.text, &rest), c.prefix) << c.keyword << " " << c.text;
    // The pointer is checked only after a match; callers get no promise here about its value after
    // a failure.
    if (c.prefix) {
      EXPECT_EQ(rest, c.text + std::strlen(c.keyword));
    }
  }
}

// Copies the value out byte by byte, so the expectations hold whatever the byte order of the
// machine.
std::vector<uint8_t> ip_bytes(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

TEST(IpParse, BytesInMemoryOrder) {
  const char* end = nullptr;
  const char text[] = "10.0.0.1 rest";
  EXPECT_EQ(ip_bytes(ip_parse(text, &end)), (std::vector<uint8_t>{10, 0, 0, 1}));
  EXPECT_EQ(end, text + 8);
  EXPECT_EQ(ip_bytes(ip_parse("10.0.0")), (std::vector<uint8_t>{10, 0, 0, 0}));
  EXPECT_EQ(ip_bytes(ip_parse("192.168.1.300")), (std::vector<uint8_t>{192, 168, 1, 44}));
  EXPECT_EQ(ip_parse(nullptr), 0u);
}

// One line to split, with the switches for it and the words and byte count expected back.
struct split_case {
  const char* text;
  int capacity;
  bool brackets;
  bool quotes;
  std::vector<std::string> words;
  int consumed;  // -1: the whole text and its terminator
};

// Words beyond the capacity are dropped but still consumed, as "y" is in the first case. A line
// end stops the split and is consumed with it: "a b\r\n" gives 5, so the next call can start at
// "more". With brackets on, a group and those nested in it vanish; the closing bracket has to
// stand alone, so "[x y]" swallows the "b" after it. With quotes on, a blank between quotes does
// not end a word, and the quotes stay in the text.
TEST(SplitArgs, WordsOfOneLine) {
  const split_case cases[] = {
      {"start x y", 2, false, false, {"start", "x"}, -1},
      {"start sockets SOCKET0 2 ", 8, false, false, {"start", "sockets", "SOCKET0", "2"}, -1},
      {"a b\r\nmore text", 8, false, false, {"a", "b"}, 5},
      {"  \ta\t\tb  ", 8, false, false, {"a", "b"}, -1},
      {"a [ x y ] b", 8, true, false, {"a", "b"}, -1},
      {"a [x y] b", 8, true, false, {"a"}, -1},
      {"a { [ x ] y } b", 8, true, false, {"a", "b"}, -1},
      {"a [ x y ] b", 8, false, false, {"a", "[", "x", "y", "]", "b"}, -1},
      {"set name=\"a b\" c", 8, false, true, {"set", "name=\"a b\"", "c"}, -1},
      {"set name=\"a b\" c", 8, false, false, {"set", "name=\"a", "b\"", "c"}, -1},
      {"", 4, false, false, {}, -1},
  };
  for (const auto& c : cases) {
    std::string buffer = c.text;
    const int size = static_cast<int>(buffer.size());
    // Makes the terminator part of the buffer's contents, since a text used up to its end reports
    // size + 1 bytes consumed.
    buffer.push_back('\0');
    std::vector<char*> argv(c.capacity, nullptr);
    // Goes in as the room in argv and comes back as the number of words found.
    int count = c.capacity;
    const int consumed = split_args(buffer.data(), size, count, argv.data(), c.brackets, c.quotes);
    std::vector<std::string> words(argv.begin(), argv.begin() + count);
    EXPECT_EQ(words, c.words) << c.text;
    EXPECT_EQ(consumed, c.consumed >= 0 ? c.consumed : size + 1) << c.text;
  }
}

// look_head copies the bytes without taking them out, so the packet can be read or split again
// afterwards.
std::string packet_text(packet& p) {
  std::string text(static_cast<size_t>(p.length), '\0');
  p.look_head(text.data(), p.length);
  return text;
}

// "start sockets " takes 14 bytes, so the 15th is the "S" that ends up as the last word; the 16
// returned includes the terminator. With enough room the line is 23 characters and its newline, 24
// in all.
TEST(SplitArgs, LineFromAPacketStaysInIt) {
  const std::string line = "start sockets SOCKET0 2\nstart media";
  packet p(line.data(), static_cast<int>(line.size()));
  char buffer[16];
  char* argv[8];
  int count = 8;
  // 15 bytes fit: the line is cut there and ends the last word.
  EXPECT_EQ(split_args(&p, buffer, sizeof buffer, count, argv, false, false), 16);
  EXPECT_EQ(std::vector<std::string>(argv, argv + count),
            (std::vector<std::string>{"start", "sockets", "S"}));
  EXPECT_EQ(packet_text(p), line);
  char whole[64];
  // The first call left 3 in count, which would limit the second call to three words.
  count = 8;
  EXPECT_EQ(split_args(&p, whole, sizeof whole, count, argv, false, false), 24);
  EXPECT_EQ(count, 4);
}

// An argument that contains a blank is not quoted, so "y z" would come back as two words from a
// split. No arguments give an empty packet, not a null pointer, and the caller deletes the packet
// in both cases.
TEST(ArgsToPacket, ArgumentsJoinedByOneBlank) {
  char a[] = "start", b[] = "x", c[] = "y z";
  char* argv[] = {a, b, c};
  packet* joined = args_to_packet(3, argv);
  EXPECT_EQ(packet_text(*joined), "start x y z");
  delete joined;
  packet* empty = args_to_packet(0, argv);
  EXPECT_EQ(empty->length, 0);
  delete empty;
}

// A length of 5 is rounded up and moves all 8 bytes, so both buffers need room beyond the stated
// length. A length of 0 touches nothing.
TEST(CopyWords, CopiesWholeWords) {
  const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t destination[8] = {};
  copy_words(destination, source, 5);
  EXPECT_EQ(std::vector<uint8_t>(destination, destination + 8),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  uint8_t untouched[4] = {9, 9, 9, 9};
  copy_words(untouched, source, 0);
  EXPECT_EQ(untouched[0], 9);
}

// A bit loop of its own: bit i of the source is bit 7 - i of the result.
uint8_t reversed(uint8_t byte) {
  uint8_t result = 0;
  // The lowest bit goes in first and is pushed up by the seven that follow: 0x01 becomes 0x80.
  for (int i = 0; i < 8; ++i) result = static_cast<uint8_t>((result << 1) | ((byte >> i) & 1));
  return result;
}

TEST(ReverseBits, EveryByteAgainstABitLoop) {
  uint8_t source[256], destination[256];
  for (int i = 0; i < 256; ++i) source[i] = static_cast<uint8_t>(i);
  reverse_bits(destination, source, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(destination[i], reversed(source[i])) << i;
  // Two fixed values that do not rest on the loop above: 0xA0 is 1010 0000, which reads backwards
  // as 0000 0101, or 0x05.
  EXPECT_EQ(destination[0x01], 0x80);
  EXPECT_EQ(destination[0xA0], 0x05);
}

// Length 1 converts four bytes, so four must be readable and writable; the 0x55 bytes show that
// the fifth is left alone.
TEST(ReverseBits, LengthIsRoundedUpToFourBytes) {
  const uint8_t source[4] = {0x01, 0x02, 0x04, 0x08};
  uint8_t destination[8] = {0, 0, 0, 0, 0x55, 0x55, 0x55, 0x55};
  reverse_bits(destination, source, 1);
  EXPECT_EQ(std::vector<uint8_t>(destination, destination + 8),
            (std::vector<uint8_t>{0x80, 0x40, 0x20, 0x10, 0x55, 0x55, 0x55, 0x55}));
}

}  // namespace

namespace {

// A leading 0x means hex and a leading 0 octal, so "050" is 5 * 8 = 40. A refused word leaves the
// value as it was, here 7. The last two cases lie just past 32 and 64 bits: wrapped around they
// would pass as 0 and 1.
TEST(ParseWholeNumber, TakesOnlyAWordThatIsANumberAsAWhole) {
  const struct {
    const char* word;
    bool taken;
    uint32_t value;
  } cases[] = {{"0x28", true, 40},        {"40", true, 40},          {"050", true, 40},
               {"abc", false, 7},          {"12x", false, 7},         {"", false, 7},
               {"0x", false, 7},           {"-1", false, 7},          {"+3", false, 7},
               {" 7", false, 7},           {"4294967295", true, 4294967295u},
               {"4294967296", false, 7},   {"18446744073709551617", false, 7}};
  for (const auto& c : cases) {
    uint32_t value = 7;
    EXPECT_EQ(parse_whole_number(c.word, value), c.taken) << c.word;
    EXPECT_EQ(value, c.value) << c.word;
  }
}

// A port word that is no number up to 65535 is port 0: none wraps into the 16 bits.
TEST(PortOf, TakesOnlyAWholeNumberUpTo65535) {
  // Wrapped to 16 bits, 70000 would become port 4464 and 4294967297 port 1. The word "0" also
  // gives 0, so the result alone does not tell a refused word from a real zero.
  const struct {
    const char* word;
    uint16_t port;
  } cases[] = {{"0", 0},      {"1", 1},      {"65535", 65535}, {"0xFFFF", 65535},
               {"65536", 0},  {"70000", 0},  {"-1", 0},        {"", 0},
               {"12x", 0},    {" 7", 0},     {"4294967297", 0}};
  for (const auto& c : cases) EXPECT_EQ(port_of(c.word), c.port) << '"' << c.word << '"';
}

}  // namespace
