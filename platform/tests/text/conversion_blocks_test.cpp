// The conversions take text sixteen bytes (or eight units) at a time and the Win32 forms a block
// of 4096 at a time: whatever falls across one of those edges, or at the end of the text, must
// convert as it would anywhere else. The plain decoders below are the yardstick: a byte, or a
// unit, at a time, as the rules read.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"

using namespace std::string_literals;

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
    return;
  }
  cp -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (cp >> 10));
  out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

// UTF-8 a byte at a time: a malformed sequence is one U+FFFD for its longest valid prefix, and
// the byte that broke it starts what follows.
std::u16string PlainUtf8Decode(std::string_view text, bool* malformed) {
  std::u16string out;
  *malformed = false;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned b = static_cast<unsigned char>(text[i]);
    int more = 0;
    unsigned lo = 0x80, hi = 0xBF;
    char32_t cp = b;
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2, cp = b & 0x0F, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3, cp = b & 0x07, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    } else if (b >= 0x80) {
      out += kReplacement, *malformed = true, ++i;
      continue;
    }
    size_t next = i + 1;
    int read = 0;
    for (; read < more && next < text.size(); ++read, ++next) {
      const unsigned c = static_cast<unsigned char>(text[next]);
      if (c < (read == 0 ? lo : 0x80) || c > (read == 0 ? hi : 0xBF)) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    i = next;
    if (read < more) {
      out += kReplacement, *malformed = true;
      continue;
    }
    AppendCodePoint(out, cp);
  }
  return out;
}

// UTF-16 a unit at a time: an unpaired surrogate is '?'.
std::string PlainUtf8Encode(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = '?';
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      out += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
  }
  return out;
}

// `piece` with `before` fillers ahead of it and `after` behind it.
template <class Char>
std::basic_string<Char> Surrounded(const Char* filler, std::basic_string_view<Char> piece, int before, int after) {
  std::basic_string<Char> text;
  for (int k = 0; k < before; ++k) text += filler;
  text += piece;
  for (int k = 0; k < after; ++k) text += filler;
  return text;
}

// What can meet an edge: each sequence whole, cut short after each of its bytes, and broken.
const char* const kUtf8Pieces[] = {
    "\xC3\xA9",          "\xE2\x82\xAC",     "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",  // whole
    "\xC3",              "\xE2",             "\xE2\x82",         "\xF0",              // cut short
    "\xF0\x9F",          "\xF0\x9F\x98",     "\xC0\xAF",         "\xE0\x80\xAF",      // overlong
    "\xED\xA0\x80",      "\xF4\x90\x80\x80", "\x80",             "\xBF\xBF",          // surrogate, too high, lone
    "\xFF",              "\xC3\xC3\xA9",     "\xE2\x82\xE2\x82\xAC",                  // no lead, lead then lead
    "\xE0\xA0\x80",      "\xED\x9F\xBF",     "\xEE\x80\x80",     "\xEF\xBF\xBF",      // three-byte bounds
    "\xE0\x9F\xBF",      "\xED\xBF\xBF",                                            // just outside them
};

// What stands around them: ASCII, a two-byte character, a three-byte one (such runs go two
// sequences at a time), a malformed byte.
const char* const kUtf8Fillers[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\x80"};

struct Utf8Result {
  std::u16string text;
  bool malformed;
};

Utf8Result Win32Decode(const std::string& text, DWORD flags) {
  const int length = static_cast<int>(text.size());
  const int needed = platform::MultiByteToWideChar(CP_UTF8, flags, text.data(), length, nullptr, 0);
  if (needed == 0) return {u"", true};
  std::u16string out(static_cast<size_t>(needed) + 1, u'#');
  EXPECT_EQ(platform::MultiByteToWideChar(CP_UTF8, flags, text.data(), length, out.data(), needed), needed);
  EXPECT_EQ(out.back(), u'#') << "wrote past the size the query gave";
  out.pop_back();
  return {out, false};
}

// Every road of UTF-8 to UTF-16 against the plain decoder: the string form, the Win32 form (whose
// size query counts without decoding: the count must be the length decoded), and the strict
// query and conversion.
void ExpectDecodedAsAByteAtATime(const std::string& text) {
  bool malformed = false;
  const std::u16string expected = PlainUtf8Decode(text, &malformed);
  ASSERT_EQ(platform::Utf8ToWide(text), expected);
  ASSERT_EQ(platform::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0),
            static_cast<int>(expected.size()));
  ASSERT_EQ(Win32Decode(text, 0).text, expected);
  const Utf8Result strict = Win32Decode(text, MB_ERR_INVALID_CHARS);
  ASSERT_EQ(strict.malformed, malformed);
  if (!malformed) {
    ASSERT_EQ(strict.text, expected);
  }
}

TEST(Utf8Decoding, EveryPieceAtEveryOffsetDecodesAsAByteAtATime) {
  for (const char* filler : kUtf8Fillers) {
    for (const char* piece : kUtf8Pieces) {
      for (int before = 0; before <= 36; ++before) {
        // The piece inside the text, then at its very end.
        for (int after : {20, 0}) {
          const std::string text = Surrounded<char>(filler, piece, before, after);
          SCOPED_TRACE(::testing::Message() << "filler " << ::testing::PrintToString(std::string(filler)) << " piece "
                                            << ::testing::PrintToString(std::string(piece)) << " before "
                                            << before << " after " << after);
          ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAByteAtATime(text));
        }
      }
    }
  }
}

// Texts of every kind of byte mixed at random, so that sequences, their cut-short forms and
// malformed bytes meet each other across every sixteen-byte edge: a sequence that starts near the
// end of sixteen bytes hands the bytes it takes to the next sixteen.
TEST(Utf8Decoding, RandomMixesDecodeAsAByteAtATime) {
  // Each lead's bounds, the continuations' bounds and the bytes around them, and ASCII.
  const unsigned char kBytes[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                  0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(21);
  for (int round = 0; round < 20000; ++round) {
    std::string text(1 + random() % 72, '\0');
    // Continuations half the time, so that whole sequences of every length are common.
    for (char& c : text) c = static_cast<char>(random() % 2 ? 0x80 + random() % 0x40 : kBytes[random() % std::size(kBytes)]);
    SCOPED_TRACE(::testing::PrintToString(text));
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAByteAtATime(text));
  }
}

TEST(Utf8Encoding, EveryPieceAtEveryOffsetEncodesAsAUnitAtATime) {
  const std::u16string pieces[] = {
      u"\u00E9", u"\u20AC", u"\U0001F600", u"\xD800", u"\xDC00", u"\xDC00\xD800", u"\xD83D\xD83D\xDE00", u"\uFFFF",
      u"\u07FF", u"\u0800", u"\uD7FF", u"\uE000", u"\xDFFF",  // the bounds of three bytes and of the surrogates
  };
  for (const char16_t* filler : {u"a", u"\u00E9", u"\u4E2D"}) {
    for (const std::u16string& piece : pieces) {
      for (int before = 0; before <= 20; ++before) {
        for (int after : {10, 0}) {
          const std::u16string text = Surrounded<char16_t>(filler, piece, before, after);
          SCOPED_TRACE(::testing::Message() << "piece of " << piece.size() << " units, filler " << int(filler[0])
                                            << " before " << before << " after " << after);
          const std::string expected = PlainUtf8Encode(text);
          ASSERT_EQ(platform::WideToUtf8(text), expected);
          // The size queries count without encoding: the count must be what encoding writes.
          const int length = static_cast<int>(text.size());
          ASSERT_EQ(platform::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr),
                    static_cast<int>(expected.size()));
          const bool unpaired = expected.find('?') != std::string::npos;  // no text here holds one
          ASSERT_EQ(platform::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0,
                                                  nullptr, nullptr),
                    unpaired ? 0 : static_cast<int>(expected.size()));
        }
      }
    }
  }
}

// Windows-1252 is widened sixteen bytes at once where none of them is 0x80-0x9F: every byte at
// every offset must widen as it does alone (a text of one byte is widened by the table).
TEST(Cp1252Decoding, EveryByteAtEveryOffsetWidensAsAlone) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::u16string alone = platform::AnsiToWide(std::string(1, static_cast<char>(byte)));
    ASSERT_EQ(alone.size(), 1u);
    for (const char* filler : {"a", "\xE9", "\x80"}) {
      for (int before = 0; before <= 20; ++before) {
        for (int after : {20, 0}) {
          SCOPED_TRACE(::testing::Message() << "byte " << byte << ", filler " << int(filler[0] & 0xFF) << " before "
                                            << before << " after " << after);
          const std::string text = Surrounded<char>(filler, std::string(1, static_cast<char>(byte)), before, after);
          const std::u16string fill = platform::AnsiToWide(filler);
          const std::u16string expected = Surrounded<char16_t>(fill.c_str(), alone, before, after);
          ASSERT_EQ(platform::AnsiToWide(text), expected);
          std::u16string out(text.size() + 1, u'#');
          ASSERT_EQ(platform::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                                  static_cast<int>(text.size())),
                    static_cast<int>(text.size()));
          ASSERT_EQ(out, expected + u"#");
        }
      }
    }
  }
}

// Windows-1252 a unit at a time, by the inverse of its decoding: a unit no byte decodes to, a
// pair or an unpaired surrogate is '?'.
std::string PlainCp1252Encode(std::u16string_view text) {
  std::string allBytes(256, '\0');
  for (int b = 0; b < 256; ++b) allBytes[b] = static_cast<char>(b);
  const std::u16string units = platform::AnsiToWide(allBytes);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const size_t byte = pair ? std::u16string::npos : units.find(text[i]);
    out += byte == std::u16string::npos ? '?' : static_cast<char>(byte);
    i += pair ? 1 : 0;
  }
  return out;
}

TEST(Cp1252Encoding, EveryPieceAtEveryOffsetEncodesAsAUnitAtATime) {
  // Latin-1 is written as itself eight units at a time, but for the C1 controls, of which 1252
  // keeps only five; so are units above it outside the spans that hold what 1252 maps (U+0152 to
  // U+2122), as the fallback, and unpaired surrogates; a pair is one code point and one fallback.
  const std::u16string pieces[] = {u"", u"", u"", u" ", u"ÿ", u"Ā",
                                   u"€", u"😀", u"Ü00",
                                   u"\u2122", u"\u2123", u"\uFFFF", u"\xD800", u"\xDC00", u"\xDBFF\xDFFF",
                                   // the bounds of the spans above Latin-1 that hold the units 1252 maps
                                   u"\u0151", u"\u0152", u"\u0192", u"\u0193", u"\u02C5", u"\u02C6", u"\u02DC",
                                   u"\u02DD", u"\u2012", u"\u2013", u"\u203A", u"\u203B", u"\u20AB", u"\u20AC",
                                   u"\u20AD", u"\u2121",
                                   // unpaired halves among what 1252 maps, and a pair after a lone high half
                                   u"\xD800\u20AC", u"\u0160\xDC00", u"\xD800\xD800\xDC00"};
  for (const char16_t* filler : {u"a", u"é", u"\u4E2D"}) {
    for (const std::u16string& piece : pieces) {
      for (int before = 0; before <= 20; ++before) {
        for (int after : {10, 0}) {
          const std::u16string text = Surrounded<char16_t>(filler, piece, before, after);
          SCOPED_TRACE(::testing::Message() << "piece " << int(piece[0]) << ", filler " << int(filler[0]) << " before "
                                            << before << " after " << after);
          const std::string expected = PlainCp1252Encode(text);
          bool lossy = false;
          ASSERT_EQ(platform::WideToAnsi(text, &lossy), expected);
          ASSERT_EQ(platform::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                                  nullptr, nullptr),
                    static_cast<int>(expected.size()));
          ASSERT_EQ(lossy, expected.find('?') != std::string::npos);  // no text here holds a '?' of its own
        }
      }
    }
  }
}

// UTF-16 of every kind of unit mixed at random, so that pairs, unpaired halves and units of every
// width meet across the edges of the eight units weighed at once: the sizes the queries give
// must be what the conversions write, and 1252 must write what a unit at a time gives.
TEST(Utf8Encoding, RandomMixesEncodeAndCountAsAUnitAtATime) {
  const char16_t kUnits[] = {u'a',   0x7F,   0x80,   0x81,   0xFF,   0x152,  0x153,  0x7FF,  0x800,  0x2013, 0x2122,
                             0x2123, 0x4E2D, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  std::mt19937 random(21);
  for (int round = 0; round < 20000; ++round) {
    std::u16string text(1 + random() % 40, u'\0');
    for (char16_t& u : text) u = kUnits[random() % std::size(kUnits)];
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const std::string expected = PlainUtf8Encode(text);
    ASSERT_EQ(platform::WideToUtf8(text), expected);
    const int length = static_cast<int>(text.size());
    ASSERT_EQ(platform::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr),
              static_cast<int>(expected.size()));
    const bool unpaired = expected.find('?') != std::string::npos;  // no unit here is '?' itself
    ASSERT_EQ(platform::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr,
                                            nullptr),
              unpaired ? 0 : static_cast<int>(expected.size()));
    // Windows-1252 writes a byte a code point.
    const std::string cp1252 = PlainCp1252Encode(text);
    ASSERT_EQ(platform::WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr),
              static_cast<int>(cp1252.size()));
    ASSERT_EQ(platform::WideToAnsi(text), cp1252);
  }
}

// The Win32 forms convert 4096 bytes or units at a time: a sequence or a pair across that edge.
constexpr int kBlock = 4096;

TEST(Win32Conversions, SequenceAcrossABlockEdgeConvertsWhole) {
  for (const char* piece : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xE2\x82"}) {
    for (int before = kBlock - 4; before <= kBlock + 1; ++before) {
      const std::string text = std::string(static_cast<size_t>(before), 'a') + piece + "b";
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(std::string(piece)) << " after " << before);
      bool malformed = false;
      const std::u16string expected = PlainUtf8Decode(text, &malformed);
      EXPECT_EQ(Win32Decode(text, 0).text, expected);
      EXPECT_EQ(Win32Decode(text, MB_ERR_INVALID_CHARS).malformed, malformed);
    }
  }
}

TEST(Win32Conversions, PairAcrossABlockEdgeIsOneCodePoint) {
  for (int before = kBlock - 2; before <= kBlock + 1; ++before) {
    SCOPED_TRACE(before);
    const std::u16string text = std::u16string(static_cast<size_t>(before), u'a') + u"\U0001F600b";
    const int length = static_cast<int>(text.size());
    std::string utf8(static_cast<size_t>(before) + 5, '#');
    EXPECT_EQ(platform::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(),
                                            static_cast<int>(utf8.size()), nullptr, nullptr),
              before + 5);
    EXPECT_EQ(utf8, std::string(static_cast<size_t>(before), 'a') + "\xF0\x9F\x98\x80" "b");

    std::string ansi(static_cast<size_t>(before) + 2, '#');
    BOOL used = FALSE;
    EXPECT_EQ(platform::WideCharToMultiByte(CP_ACP, 0, text.data(), length, ansi.data(),
                                            static_cast<int>(ansi.size()), nullptr, &used),
              before + 2);
    EXPECT_EQ(ansi, std::string(static_cast<size_t>(before), 'a') + "?b");
    EXPECT_TRUE(used);
  }
}

// A size query counts the units of a long text in 16-bit lanes that are summed before they can
// overflow: a text of hundreds of thousands of units of each width must count every one.
TEST(Win32Conversions, SizeQueryOfALongTextCountsEveryUnit) {
  constexpr size_t kUnits = 200'000;
  const struct {
    std::u16string unit;
    size_t utf8Bytes;
  } cases[] = {{u"a", 1}, {u"\u00E9", 2}, {u"\uFFFF", 3}, {u"\U0001F600", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit[0]));
    std::u16string text;
    for (size_t k = 0; k < kUnits / c.unit.size(); ++k) text += c.unit;
    const size_t codePoints = text.size() / c.unit.size();
    const int length = static_cast<int>(text.size());
    EXPECT_EQ(platform::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr),
              static_cast<int>(codePoints * c.utf8Bytes));
    EXPECT_EQ(platform::WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr),
              static_cast<int>(codePoints));
  }
}

// A buffer that is full long before the end of the text: what fits is written and nothing past
// it, and what the answer still depends on is read to the end.
TEST(Win32Conversions, BufferFullEarlyStillAnswersForTheWholeText) {
  const std::string ascii(3 * kBlock, 'a');
  const std::u16string wide(3 * kBlock, u'a');
  constexpr int kRoom = 8;
  struct Case {
    const char* name;
    bool toWide;
    UINT codePage;
    DWORD flags;
    std::string narrowTail;
    std::u16string wideTail;
    bool askUsedDefault;
    LONG error;
    BOOL usedDefault;
  } cases[] = {
      {"utf-8 too small", true, CP_UTF8, 0, "\xFF", u"", false, ERROR_INSUFFICIENT_BUFFER, FALSE},
      {"utf-8 malformed blocks later refused", true, CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", u"", false,
       ERROR_NO_UNICODE_TRANSLATION, FALSE},
      {"1252 too small", true, CP_ACP, 0, "\x80", u"", false, ERROR_INSUFFICIENT_BUFFER, FALSE},
      {"to utf-8 too small", false, CP_UTF8, 0, "", u"\xD800", false, ERROR_INSUFFICIENT_BUFFER, FALSE},
      {"to utf-8 lone surrogate blocks later refused", false, CP_UTF8, WC_ERR_INVALID_CHARS, "", u"\xD800", false,
       ERROR_NO_UNICODE_TRANSLATION, FALSE},
      {"to 1252 default char blocks later reported", false, CP_ACP, 0, "", u"\u4E2D", true,
       ERROR_INSUFFICIENT_BUFFER, TRUE},
      {"to 1252 no default char", false, CP_ACP, 0, "", u"b", true, ERROR_INSUFFICIENT_BUFFER, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetLastError(0);
    if (c.toWide) {
      const std::string text = ascii + c.narrowTail;
      std::u16string buf(kRoom + 1, u'#');
      EXPECT_EQ(platform::MultiByteToWideChar(c.codePage, c.flags, text.data(), static_cast<int>(text.size()),
                                              buf.data(), kRoom),
                0);
      EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(c.error));
      if (c.error == ERROR_INSUFFICIENT_BUFFER) {
        EXPECT_EQ(buf, std::u16string(kRoom, u'a') + u"#");
      }
      EXPECT_EQ(buf[kRoom], u'#') << "wrote past the buffer";
    } else {
      const std::u16string text = wide + c.wideTail;
      std::string buf(kRoom + 1, '#');
      BOOL used = 7;
      EXPECT_EQ(platform::WideCharToMultiByte(c.codePage, c.flags, text.data(), static_cast<int>(text.size()),
                                              buf.data(), kRoom, nullptr, c.askUsedDefault ? &used : nullptr),
                0);
      EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(c.error));
      if (c.error == ERROR_INSUFFICIENT_BUFFER) {
        EXPECT_EQ(buf, std::string(kRoom, 'a') + "#");
      }
      EXPECT_EQ(buf[kRoom], '#') << "wrote past the buffer";
      if (c.askUsedDefault) {
        EXPECT_EQ(used, c.usedDefault);
      }
    }
  }
}

}  // namespace
