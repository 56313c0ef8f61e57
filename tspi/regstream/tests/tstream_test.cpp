// The value readers and writers of the device stream, over a plain memory stream: exact bytes,
// round trips, and the errors of a short or damaged stream.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "largest_allocation.h"
#include "tstream.h"

namespace {

using tsplib::Long;
using tsplib::schema_error;
using tsplib::TStream;
using tsplib::UnsignedInt;
using Bytes = std::vector<BYTE>;

// Keeps the stream in a vector: writes append, reads advance their own position, so values can be
// written and read back in one object. It overrides only Read, Write and Readable; Open and Rewind
// stay those of TStream. Reads may go up to the very last byte, which lets the tests below demand
// that a stream is used up exactly.
class MemoryStream : public TStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(Bytes bytes) : bytes_(std::move(bytes)) {}

  bool Read(LPVOID lpBuffer, DWORD dwCount) override {
    // All or nothing: a read that is too long copies no bytes and leaves the position where it
    // was.
    if (dwCount > Readable()) return false;
    std::memcpy(lpBuffer, bytes_.data() + pos_, dwCount);
    pos_ += dwCount;
    return true;
  }
  bool Write(LPCVOID lpBuffer, DWORD dwCount) override {
    const auto* p = static_cast<const BYTE*>(lpBuffer);
    bytes_.insert(bytes_.end(), p, p + dwCount);
    return true;
  }
  // Cannot wrap below zero, because Read never moves pos_ past the end and bytes_ only grows.
  size_t Readable() const override { return bytes_.size() - pos_; }

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
};

// A writer that refuses everything, as a stream that cannot grow would.
class FullStream : public MemoryStream {
 public:
  // Returns false without keeping anything, which the value writers have to turn into a
  // schema_error.
  bool Write(LPCVOID, DWORD) override { return false; }
};

// Catches schema_error alone, so an exception of another type escapes to the test framework and
// fails the test. The text returned when nothing was thrown equals none of the expected names.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const schema_error& e) {
    return e.what();
  }
  return "(no schema_error)";
}

// ---- exact bytes ------------------------------------------------------------------------------

TEST(StreamValues, WritersGiveTheSharedLayoutByteForByte) {
  // The bytes all differ, so the expected row shows the layout: the first three fields are stored
  // low byte first, the last eight bytes in their own order.
  const GUID guid{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Text is stored as a 4-byte count followed by UTF-16. The count is in bytes and includes the
  // terminator, so "ab" gives (2 + 1) * 2 = 6. Empty and null text are a bare count of 0 without a
  // terminator.
  struct Case {
    const char* what;
    std::function<void(TStream&)> write;
    Bytes expected;
  } cases[] = {
      {"empty wide string", [](TStream& s) { s << u""; }, {0, 0, 0, 0}},
      {"null wide text", [](TStream& s) { s << static_cast<LPCWSTR>(nullptr); }, {0, 0, 0, 0}},
      {"ab", [](TStream& s) { s << std::u16string(u"ab"); }, {6, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}},
      // Windows-1252 above 0x7F: one wide character per byte, so the count is 2 x (bytes + 1).
      {"narrow 1252 text",
       [](TStream& s) { s << "\xFC\xDF\x80"; },
       {8, 0, 0, 0, 0xFC, 0x00, 0xDF, 0x00, 0xAC, 0x20, 0, 0}},
      {"unsigned long", [](TStream& s) { s << DWORD{0x11223344}; }, {0x44, 0x33, 0x22, 0x11}},
      {"int", [](TStream& s) { s << LONG{-2}; }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"unsigned int", [](TStream& s) { const DWORD v = 0x0102; s << UnsignedInt(v); }, {2, 1, 0, 0}},
      {"long", [](TStream& s) { const LONG v = -1; s << Long(v); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"flags", [](TStream& s) { s << true << false; }, {1, 0}},
      {"GUID",
       [&](TStream& s) { s << guid; },
       {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    // A new stream for each case, since writes append and the comparison covers the whole
    // contents.
    MemoryStream stream;
    c.write(stream);
    EXPECT_EQ(stream.bytes(), c.expected) << c.what;
  }
}

// A number of another width must not slip silently into the 'int' writer, nor a pointer into
// the flag writer.
template <typename T>
concept Writable = requires(TStream& s, T v) { s << v; };
// WORD is promoted to int by the language, so without a rule against it a 2-byte value would be
// stored as 4 bytes and the reader's side could no longer match its type.
static_assert(!Writable<WORD>);
static_assert(!Writable<size_t>);
// A pointer converts to bool implicitly, so this would otherwise compile and store a single flag
// byte.
static_assert(!Writable<const int*>);
// The counterpart of the refusals above: a concept that was false for all types would pass those,
// but not this.
static_assert(Writable<DWORD> && Writable<LONG> && Writable<bool> && Writable<LPCWSTR> && Writable<std::u16string>);

// ---- round trip -------------------------------------------------------------------------------

TEST(StreamValues, EveryValueReadsBackAsWritten) {
  const GUID guid{0xA1B2C3D4, 0xE5F6, 0x0718, {9, 8, 7, 6, 5, 4, 3, 2}};
  const DWORD port = 8080;
  const LONG delta = -40;
  MemoryStream stream;
  // The wide text includes a character outside the basic plane, stored as two UTF-16 units, so
  // characters and units must not be mixed up. The narrow text goes out as UTF-16 and has to come
  // back as the same Windows-1252 bytes.
  stream << DWORD{0xFFFFFFFF} << LONG{-7} << UnsignedInt(port) << Long(delta) << true << false << guid << u""
         << std::u16string(u"Gr\u00FC\u00DFe \u20AC \U0001F600") << "Caf\xE9 \x80";

  DWORD dw = 0, portRead = 0;
  LONG l = 0, deltaRead = 0;
  // Both flags start with the opposite of what is stored, and the string below that must end up
  // empty starts as "x", so a reader that does nothing is noticed.
  bool f1 = false, f2 = true;
  GUID guidRead{};
  std::u16string empty = u"x", wide;
  std::string narrow;
  // Reads in exactly the order of the writes, because the stream holds neither types nor names to
  // check against.
  stream >> dw >> l >> UnsignedInt(portRead) >> Long(deltaRead) >> f1 >> f2 >> guidRead >> empty >> wide >> narrow;

  EXPECT_EQ(dw, 0xFFFFFFFFu);
  EXPECT_EQ(l, -7);
  EXPECT_EQ(portRead, port);
  EXPECT_EQ(deltaRead, delta);
  EXPECT_TRUE(f1);
  EXPECT_FALSE(f2);
  EXPECT_TRUE(guidRead == guid);
  EXPECT_EQ(empty, u"");
  EXPECT_EQ(wide, u"Gr\u00FC\u00DFe \u20AC \U0001F600");
  EXPECT_EQ(narrow, "Caf\xE9 \x80");
  // Nothing left over means that each reader took just as many bytes as its writer produced.
  EXPECT_EQ(stream.Readable(), 0u);
}

TEST(StreamValues, StringReaderStopsAtTheFirstZeroWithinTheCount) {
  // The count says how many bytes belong to the value, the first zero character where the text
  // ends. A count of 3 gives 3 / 2 = 1 whole character, and the odd byte is consumed and dropped.
  struct Case {
    const char* what;
    Bytes stored;
    std::u16string expected;
  } cases[] = {
      {"no terminator stored", {4, 0, 0, 0, 'a', 0, 'b', 0}, u"ab"},
      {"zero inside", {6, 0, 0, 0, 'a', 0, 0, 0, 'b', 0}, u"a"},
      {"odd count: whole characters only", {3, 0, 0, 0, 'a', 0, 'b'}, u"a"},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.stored);
    std::u16string text;
    stream >> text;
    EXPECT_EQ(text, c.expected) << c.what;
    EXPECT_EQ(stream.Readable(), 0u) << c.what;  // exactly the count was consumed
  }
  // Bytes after the count belong to the next value.
  MemoryStream stream(Bytes{4, 0, 0, 0, 'a', 0, 0, 0, 0x2A, 0, 0, 0});
  std::u16string text;
  DWORD next = 0;
  // The string takes its count and 4 bytes, though its text ends after the first character. The
  // number must then start at 0x2A; stopping at the zero instead of at the count would shift it.
  stream >> text >> next;
  EXPECT_EQ(text, u"a");
  EXPECT_EQ(next, 42u);
}

// The writer produces only 1 and 0, but the reader accepts 0x02 and 0xFF as true as well. The
// variables start with the opposite values.
TEST(StreamValues, FlagReaderTakesAnyNonZeroByteAsTrue) {
  MemoryStream stream(Bytes{0x02, 0x00, 0xFF});
  bool a = false, b = true, c = false;
  stream >> a >> b >> c;
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_TRUE(c);
}

// ---- short and damaged streams ---------------------------------------------------------------

TEST(StreamValues, ShortStreamThrowsNamingTheReader) {
  // Each stream ends too early for its reader, for example 15 bytes for a 16-byte GUID, or a count
  // of 6 with only 2 bytes of text behind it. The error text tells which reader failed, and a wide
  // string is called "string" where a narrow one is called "CString".
  struct Case {
    Bytes stored;
    std::function<void(TStream&)> read;
    const char* expected;
  } cases[] = {
      {{1, 2, 3}, [](TStream& s) { DWORD v; s >> v; }, "operator>>(unsigned long)"},
      {{1, 2, 3}, [](TStream& s) { LONG v; s >> v; }, "operator>>(int)"},
      {{1, 2, 3}, [](TStream& s) { DWORD v; s >> UnsignedInt(v); }, "operator>>(unsigned int)"},
      {{1, 2, 3}, [](TStream& s) { LONG v; s >> Long(v); }, "operator>>(long)"},
      {{}, [](TStream& s) { bool v; s >> v; }, "operator>>(bool)"},
      {Bytes(15), [](TStream& s) { GUID v; s >> v; }, "operator>>(GUID)"},
      {{1, 0}, [](TStream& s) { std::u16string v; s >> v; }, "operator>>(string)"},       // count cut
      {{6, 0, 0, 0, 'a', 0}, [](TStream& s) { std::u16string v; s >> v; }, "operator>>(string)"},  // text cut
      {{6, 0, 0, 0, 'a', 0}, [](TStream& s) { std::string v; s >> v; }, "operator>>(CString)"},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.stored);
    EXPECT_EQ(ErrorOf([&] { c.read(stream); }), c.expected);
  }
}

TEST(StreamValues, HugeStoredCountThrowsBeforeAllocatingForIt) {
  // The first count is so near the top of 32 bits that adding 2 for a terminator would wrap to 0
  // and slip past a size check. The last is just 1 MiB, to show that moderate counts are checked
  // against the stream too.
  for (const DWORD count : {0xFFFFFFFEu, 0x7FFFFFFFu, 0x00100000u}) {
    Bytes stored(sizeof(DWORD));
    std::memcpy(stored.data(), &count, sizeof(count));
    // 64 bytes of text follow the count, so the reader fails on the length and not because the
    // stream is empty.
    stored.resize(stored.size() + 64, 'x');
    MemoryStream stream(stored);
    // Called after the test data has been built, so its own allocations do not count.
    largest_allocation::Reset();
    EXPECT_EQ(ErrorOf([&] {
                std::u16string text;
                stream >> text;
              }),
              "operator>>(string)")
        << count;
    // Leaves room for small allocations such as the error text but lies far below the smallest
    // count tried, 1048576.
    EXPECT_LT(largest_allocation::Largest(), 4096u) << count;
  }
}

TEST(StreamValues, FailedWriteThrowsNamingTheWriter) {
  const GUID guid{};
  const DWORD dw = 1;
  const LONG l = 1;
  // Writers have their own names in the errors: wide text is reported as "wstring" here, while its
  // reader says "string".
  struct Case {
    std::function<void(TStream&)> write;
    const char* expected;
  } cases[] = {
      {[](TStream& s) { s << DWORD{1}; }, "operator<<(unsigned long)"},
      {[](TStream& s) { s << LONG{1}; }, "operator<<(int)"},
      {[&](TStream& s) { s << UnsignedInt(dw); }, "operator<<(unsigned int)"},
      {[&](TStream& s) { s << Long(l); }, "operator<<(long)"},
      {[](TStream& s) { s << true; }, "operator<<(bool)"},
      {[&](TStream& s) { s << guid; }, "operator<<(GUID)"},
      {[](TStream& s) { s << u"ab"; }, "operator<<(wstring)"},
      {[](TStream& s) { s << "ab"; }, "operator<<(CString)"},
  };
  for (const Case& c : cases) {
    // The first Write is refused, so each operator has to check its result and throw; ignoring it
    // would lose the value silently.
    FullStream stream;
    EXPECT_EQ(ErrorOf([&] { c.write(stream); }), c.expected);
  }
}

// Four bytes have been read, so stepping back by four would be possible in principle. The base
// class refuses it all the same, and a stream that supports Rewind has to override it. Open in the
// base class simply succeeds.
TEST(StreamValues, BaseStreamCannotStepBack) {
  MemoryStream stream(Bytes{1, 2, 3, 4});
  DWORD v = 0;
  stream >> v;
  EXPECT_FALSE(stream.Rewind(4));
  EXPECT_TRUE(stream.Open());
}

}  // namespace
