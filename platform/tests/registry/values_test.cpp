// Values: exact bytes of every type, string values with and without their NUL, short buffers
// and size queries, the default value, enumeration, deletion and the ANSI forms.
#include <cstring>
#include <string>

#include "registry_fixture.h"

namespace registry_test {
namespace {

using ValueTest = RegistryTest;

// Buffers are filled with this byte before a call. It differs from the data these tests expect, so
// a byte that still holds it was not written.
constexpr BYTE kFill = 0xCC;

TEST_F(ValueTest, RegSzKeepsItsUtf16BytesWithTheNul) {
  const WCHAR text[] = u"abc";
  // Eight bytes are four UTF-16 units of two bytes each: three letters and the NUL.
  ASSERT_EQ(RegSetValueExW(key_, u"s", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 8), ERROR_SUCCESS);

  Value v = queryValue(key_, u"s");
  EXPECT_EQ(v.rc, ERROR_SUCCESS);
  EXPECT_EQ(v.type, REG_SZ);
  EXPECT_EQ(v.data, (Bytes{'a', 0, 'b', 0, 'c', 0, 0, 0}));

  char ansi[16];
  std::memset(ansi, kFill, sizeof(ansi));
  DWORD type = 0, size = sizeof(ansi);
  // The ANSI form finds the value under another case and converts its text, so the 8 stored bytes
  // come back as 4.
  ASSERT_EQ(RegQueryValueExA(key_, "S", nullptr, &type, reinterpret_cast<BYTE*>(ansi), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);
  // The explicit length 4 brings the NUL into the comparison, which a plain "abc" would leave out.
  EXPECT_EQ(std::string(ansi, 4), std::string("abc", 4));
}

// The text is stored as 6 bytes without a NUL. Whether the reader gets one depends on the room in
// its buffer, and the reported size stays 6 either way.
TEST_F(ValueTest, AStringSetWithoutNulReadsBackAsStoredAndGetsANulWhenThereIsRoom) {
  ASSERT_EQ(setValue(key_, u"s", REG_SZ, bytesOf(u"abc")), ERROR_SUCCESS);

  BYTE buffer[10];
  std::memset(buffer, kFill, sizeof(buffer));
  DWORD size = sizeof(buffer);
  ASSERT_EQ(RegQueryValueExW(key_, u"s", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  // Bytes 6 and 7 are the added NUL, and byte 8 is still the fill: exactly one UTF-16 unit is
  // appended, not the whole rest of the buffer.
  EXPECT_EQ(Bytes(buffer, buffer + 9), (Bytes{'a', 0, 'b', 0, 'c', 0, 0, 0, kFill}));

  // A buffer of exactly the stored size is never written past.
  std::memset(buffer, kFill, sizeof(buffer));
  size = 6;
  ASSERT_EQ(RegQueryValueExW(key_, u"s", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  // The call succeeds without a terminator here, so a caller cannot take success as proof that the
  // string ends in a NUL.
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{'a', 0, 'b', 0, 'c', 0, kFill, kFill}));

  // Binary data is never terminated.
  ASSERT_EQ(setValue(key_, u"b", REG_BINARY, {1, 2}), ERROR_SUCCESS);
  std::memset(buffer, kFill, sizeof(buffer));
  size = sizeof(buffer);
  ASSERT_EQ(RegQueryValueExW(key_, u"b", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, kFill}));
}

TEST_F(ValueTest, ShortBuffersAndSizeQueriesReportTheSizeNeeded) {
  // Length 4 takes the literal's NUL into the view, which makes 8 bytes.
  ASSERT_EQ(setValue(key_, u"s", REG_SZ, bytesOf(std::u16string_view(u"abc", 4))), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(key_, u"s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, REG_SZ);

  BYTE buffer[8];
  std::memset(buffer, kFill, sizeof(buffer));
  // One byte too few: the call fails but puts the full 8 into size, so the caller can retry with a
  // larger buffer.
  size = 7;
  EXPECT_EQ(RegQueryValueExW(key_, u"s", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  // This byte lies just beyond the 7 that were offered.
  EXPECT_EQ(buffer[7], kFill);

  type = 0;
  // With neither buffer nor size the call still tells the type. A buffer without a size, as in the
  // next check, is refused because its length is unknown.
  EXPECT_EQ(RegQueryValueExW(key_, u"s", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(RegQueryValueExW(key_, u"s", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);

  // The ANSI form needs the size of the converted text.
  size = 3;
  // "abc" and its NUL take 4 bytes after conversion, so the size asked for is 4 and not the 8 that
  // are stored.
  EXPECT_EQ(RegQueryValueExA(key_, "s", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  size = 0;
  EXPECT_EQ(RegQueryValueExA(key_, "s", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
}

TEST_F(ValueTest, MissingValuesAndKeysAreNotFound) {
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key_, u"none", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(key_, "none", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key_, u"none"), ERROR_FILE_NOT_FOUND);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key_, u"none", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(key_, u"none"), ERROR_FILE_NOT_FOUND);
}

struct RoundTrip {
  // Names the row in failure messages.
  const char* what;
  DWORD type;
  Bytes data;
};

// The rows share one value name, so each write also replaces data of another type or length, such
// as five bytes by none. The final count of 1 shows that replacing never added a second value.
TEST_F(ValueTest, EveryTypeKeepsItsExactBytes) {
  // Strings with inner NULs need an explicit length, or the view would stop at "one": 3 + 1 + 3 +
  // 1 + 1 makes 9 units. The big-endian number is expected back in the byte order given, and
  // %ROOT% unexpanded.
  const RoundTrip cases[] = {
      {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"dword big endian", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"multi sz", REG_MULTI_SZ, bytesOf(std::u16string_view(u"one\0two\0\0", 9))},
      {"expand sz", REG_EXPAND_SZ, bytesOf(std::u16string_view(u"%ROOT%\\x\0", 9))},
      {"binary with zeros", REG_BINARY, {0, 0xFF, 0, 0x80, 0}},
      {"empty binary", REG_BINARY, {}},
      {"empty string", REG_SZ, {}},
      {"none", REG_NONE, {9}},
      {"large binary", REG_BINARY, Bytes(5000, 0xA5)},
  };
  for (const RoundTrip& c : cases) {
    ASSERT_EQ(setValue(key_, u"value", c.type, c.data), ERROR_SUCCESS) << c.what;
    Value v = queryValue(key_, u"value");
    EXPECT_EQ(v.rc, ERROR_SUCCESS) << c.what;
    EXPECT_EQ(v.type, c.type) << c.what;
    EXPECT_EQ(v.data, c.data) << c.what;
  }
  EXPECT_EQ(valueNames(key_).size(), 1u);
}

// nullptr and "" are tried in both directions, writing with one and reading with the other, and
// they must reach the same value. It is enumerated under an empty name.
TEST_F(ValueTest, TheDefaultValueHasTheEmptyOrNullName) {
  ASSERT_EQ(setValue(key_, nullptr, REG_DWORD, {5, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(queryValue(key_, u"").data, (Bytes{5, 0, 0, 0}));
  ASSERT_EQ(setValue(key_, u"", REG_DWORD, {6, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(queryValue(key_, nullptr).data, (Bytes{6, 0, 0, 0}));
  EXPECT_EQ(valueNames(key_), (std::vector<std::u16string>{u""}));
  EXPECT_EQ(RegDeleteValueW(key_, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(queryValue(key_, u"").rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(ValueTest, EnumerationKeepsFirstInsertionOrderAndReportsShortBuffers) {
  for (const char16_t* name : {u"first", u"second", u"third"})
    ASSERT_EQ(setValue(key_, name, REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  // Setting "first" again with another type and size must replace it in place and not move it to
  // the end.
  ASSERT_EQ(setValue(key_, u"first", REG_BINARY, {1, 2, 3, 4, 5, 6}), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(key_), (std::vector<std::u16string>{u"first", u"second", u"third"}));

  WCHAR name[8];
  BYTE data[8];
  DWORD cch = 5, type = 0, size = sizeof(data);  // "first" needs 6 with its NUL
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(cch, 5u);

  cch = 6;
  // Now the name fits but 4 bytes are too few for the 6 of data. Name, type and needed size are
  // still filled in although the call reports ERROR_MORE_DATA.
  size = 4;
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(std::u16string(name), u"first");
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 6u);

  cch = 8;
  size = sizeof(data);
  ASSERT_EQ(RegEnumValueW(key_, 0, name, &cch, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(Bytes(data, data + size), (Bytes{1, 2, 3, 4, 5, 6}));

  cch = 8;
  EXPECT_EQ(RegEnumValueW(key_, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // The deletion ignores case, and the values after the gap move up, so "third" is then found at
  // index 1.
  ASSERT_EQ(RegDeleteValueW(key_, u"SECOND"), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(key_), (std::vector<std::u16string>{u"first", u"third"}));
}

TEST_F(ValueTest, AnsiFormsConvertNamesAndStrings) {
  // "Grüße" and "é" in Windows-1252, with the string's NUL.
  const char text[] =
      "Gr\xFC\xDF"
      "e";
  // No split literal is needed here as in text above: t is not a hexadecimal digit, whereas the e
  // there would be read as part of the escape.
  const char name[] = "\xE9t\xE9";
  ASSERT_EQ(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)), ERROR_SUCCESS);
  // Only string types are converted; the four bytes of a REG_DWORD must pass through the ANSI form
  // unchanged.
  ASSERT_EQ(RegSetValueExA(key_, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\x01\x02\x03\x04"), 4),
            ERROR_SUCCESS);

  Value wide = queryValue(key_, u"\u00C9T\u00C9");
  EXPECT_EQ(wide.type, REG_SZ);
  EXPECT_EQ(wide.data, bytesOf(std::u16string_view(u"Gr\u00FC\u00DFe", 6)));
  EXPECT_EQ(queryValue(key_, u"n").data, (Bytes{1, 2, 3, 4}));

  char nameOut[8];
  char dataOut[8];
  DWORD cch = sizeof(nameOut), type = 0, size = sizeof(dataOut);
  ASSERT_EQ(RegEnumValueA(key_, 0, nameOut, &cch, nullptr, &type, reinterpret_cast<BYTE*>(dataOut), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(nameOut, cch), name);
  // The size counts the NUL, 6 in all, whereas cch above gives the 3 characters of the name
  // without one.
  EXPECT_EQ(size, sizeof(text));
  EXPECT_EQ(std::string(dataOut, size), std::string(text, sizeof(text)));

  EXPECT_EQ(RegDeleteValueA(key_, "\xC9T\xC9"), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(key_), (std::vector<std::u16string>{u"n"}));
}

}  // namespace
}  // namespace registry_test
