// URL coding: the documented cases, the room limits, and every byte encoded and read back by
// an independent decoder (Python's urllib).
#include "url_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The buffer holds exactly m characters, the same room the coder is told about. The returned count
// then trims it, so one comparison checks both the count and the characters.
std::string encode(const std::string& text, int n, int m) {
  std::string out(m, '\0');
  out.resize(url_encode_text(text.c_str(), n, out.data(), m));
  return out;
}

std::string decode_text(const std::string& text, int n, int m) {
  std::string out(m, '\0');
  out.resize(url_decode_text(text.c_str(), n, out.data(), m));
  return out;
}

TEST(UrlEncode, KeepsUnreservedAndStopsWhereAnEscapeDoesNotFit) {
  EXPECT_EQ(encode("aZ09*-._ /~", 100, 100), "aZ09*-._+%2F%7E");
  EXPECT_EQ(encode("abc", 2, 100), "ab");
  // "ab" leaves two of the four places and an escape needs three, so the output ends before the
  // "/" rather than inside "%2F". With five places it fits exactly.
  EXPECT_EQ(encode("ab/", 100, 4), "ab");
  EXPECT_EQ(encode("ab/", 100, 5), "ab%2F");
  EXPECT_EQ(encode("abc", 100, 2), "ab");
}

TEST(UrlEncode, WideCharactersUseTheirLowByte) {
  const char16_t text[] = u"a b/c\u00e9\u0141";
  char out[64];
  const int n = url_encode_wide(text, 7, out, sizeof out);
  // U+0141 has the low byte 0x41, yet it comes out as "%41" and not as "A": a wide character above
  // the ASCII range is escaped even if its low byte is a letter.
  EXPECT_EQ(std::string(out, n), "a+b%2Fc%E9%41");
  EXPECT_EQ(std::string(out, url_encode_wide(text, 5, out, sizeof out)), "a+b%2Fc");
}

TEST(UrlDecode, TextFormWithItsLimits) {
  EXPECT_EQ(decode_text("a%41+b%zz", 100, 100), "aA b%zz");
  EXPECT_EQ(decode_text("a%4", 100, 100), "a%4");
  EXPECT_EQ(decode_text("a%41", 3, 100), "a%4");  // the escape needs two more characters
  // A decoded NUL is left out and decoding goes on behind it.
  EXPECT_EQ(decode_text("a%00b", 100, 100), "ab");
  EXPECT_EQ(decode_text("abcdef", 100, 3), "abc");
}

TEST(UrlDecode, InPlaceFormDropsALoneEscapeMark) {
  char text[] = "a%2bb%zz+%4";
  char* end = url_decode(text, text);
  // The marks of "%zz" and "%4" disappear while the characters behind them stay. That leaves seven
  // characters, and the returned pointer stands on the new terminator.
  EXPECT_STREQ(text, "a+bzz 4");
  EXPECT_EQ(end, text + 7);
}

TEST(HexValue, BothCases) {
  EXPECT_EQ(hex_value('0'), 0);
  EXPECT_EQ(hex_value('9'), 9);
  EXPECT_EQ(hex_value('A'), 10);
  EXPECT_EQ(hex_value('f'), 15);
  EXPECT_EQ(hex_value('g'), -1);
}

TEST(UrlEscape, ReportCharactersAndWholeEscapesOnly) {
  char out[64];
  // Eight escapes of three characters and four single ones make 28.
  EXPECT_EQ(url_escape("a b\r\n%+<>{}z", out, sizeof out), 28);
  EXPECT_STREQ(out, "a+b%0d%0a%25%2b%3c%3e%7b%7dz");
  // The room includes the terminator: "ab%3c" would fill all five places and leave none for it, so
  // the escape is left out whole.
  EXPECT_EQ(url_escape("ab<", out, 5), 2);
  EXPECT_STREQ(out, "ab");
}

// Python decodes what we encode; a missing python3 fails the test.
TEST(UrlEncode, EveryByteReadsBackThroughPython) {
  std::string text;
  // Starts at 1 because a zero byte would end the text.
  for (int byte = 1; byte < 256; ++byte) text.push_back(static_cast<char>(byte));
  std::string encoded(3 * text.size(), '\0');
  encoded.resize(url_encode_text(text.c_str(), 255, encoded.data(), static_cast<int>(encoded.size())));
  // Latin-1 maps each byte to one code point and back, so the bytes from 128 up return unchanged.
  // The single quotes hold because the encoder escapes a quote in the data.
  const std::string command =
      "python3 -c \"import sys, urllib.parse; sys.stdout.buffer.write("
      "urllib.parse.unquote_plus(sys.argv[1], encoding='latin-1').encode('latin-1'))\" '" +
      encoded + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string decoded;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) decoded.append(buffer, n);
  // popen succeeds as soon as a shell starts, so a missing interpreter shows only in this exit
  // status.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(decoded, text);
}

}  // namespace
