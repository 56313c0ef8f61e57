// The registry profile readers and writers the provider and the UI share: which values they
// take, and the defaults for everything else.
#include <gtest/gtest.h>

#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "regprofile.h"

namespace {

using tsplib::ProfileKey;
using tsplib::RegistryProfile;
using Bytes = std::vector<BYTE>;

// Non-zero, so the tests work in a "\Device12" key. No test creates the key of kDeviceId + 1,
// which serves as the missing one.
constexpr DWORD kDeviceId = 12;

// The profile member holds only the key name and opens nothing when constructed. Tests must not
// see each other's keys: the last one begins by expecting that Device12 does not exist.
class RegistryProfileTest : public ::testing::Test {
 protected:
  // Stores a value of any type and size directly, as another writer might have.
  void SetRaw(LPCWSTR pszName, DWORD dwType, const void* data, size_t cb) {
    const ProfileKey key = profile_.OpenKey(kDeviceId, ProfileKey::Mode::Create);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on to
    // its own checks.
    ASSERT_TRUE(key);
    ASSERT_TRUE(key.Set(pszName, dwType, data, static_cast<DWORD>(cb)));
  }

  brenmoor_testing::TempRoot root_;
  RegistryProfile profile_{u"brenmoor"};
};

TEST_F(RegistryProfileTest, KeyPathsLieBelowTheTelephonyKey) {
  EXPECT_EQ(profile_.KeyPath(0), u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\brenmoor");
  EXPECT_EQ(profile_.KeyPath(kDeviceId),
            u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\brenmoor\\Device12");
}

TEST_F(RegistryProfileTest, StringReaderTakesOnlyShortTextValues) {
  const std::u16string long512(511, u'x');  // 512 characters with the NUL: 1024 bytes
  // With the NUL this makes 513 characters or 1026 bytes, the first size of whole characters above
  // the 1024 byte limit.
  const std::u16string long513(512, u'y');
  // The explicit lengths in the table keep the embedded zeros, since a string built from a plain
  // pointer would stop at the first one.
  struct Case {
    const char* what;
    DWORD type;
    std::u16string stored;  // stored with its bytes as given (include NULs explicitly)
    std::u16string expected;
  } cases[] = {
      {"REG_SZ", REG_SZ, std::u16string(u"host\0", 5), u"host"},
      {"REG_SZ without NUL", REG_SZ, u"host", u"host"},
      {"REG_MULTI_SZ: its first string", REG_MULTI_SZ, std::u16string(u"a\0b\0\0", 5), u"a"},
      {"1024 bytes", REG_SZ, long512 + u'\0', long512},
      {"1026 bytes", REG_SZ, long513 + u'\0', u"default"},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, std::u16string(u"x\0", 2), u"default"},
      {"REG_BINARY", REG_BINARY, u"xy", u"default"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same value with its own type and size, so no case depends on what
    // the one before it stored.
    SetRaw(u"Text", c.type, c.stored.data(), c.stored.size() * sizeof(WCHAR));
    EXPECT_EQ(profile_.GetString(kDeviceId, u"Text", u"default"), c.expected) << c.what;
  }
  // Three ways to get a default: no such value, no such value with a null default (which becomes
  // empty text), and no key at all.
  EXPECT_EQ(profile_.GetString(kDeviceId, u"Missing", u"default"), u"default");
  EXPECT_EQ(profile_.GetString(kDeviceId, u"Missing", nullptr), u"");
  EXPECT_EQ(profile_.GetString(kDeviceId + 1, u"Text", u"no key"), u"no key");
}

TEST_F(RegistryProfileTest, DWordReaderTakesOnlyFourByteDWords) {
  const DWORD value = 0x12345678;
  const BYTE two[2] = {1, 2};
  // Each refused case breaks a single rule: the binary value has the right size but the wrong
  // type, the 2 byte one the right type but the wrong size. The default 99 differs from what is
  // stored, so a wrongly accepted value would show.
  struct Case {
    const char* what;
    DWORD type;
    const void* data;
    size_t cb;
    DWORD expected;
  } cases[] = {
      {"REG_DWORD", REG_DWORD, &value, 4, value},
      {"REG_BINARY of 4 bytes", REG_BINARY, &value, 4, 99},
      {"REG_DWORD of 2 bytes", REG_DWORD, two, 2, 99},
  };
  for (const Case& c : cases) {
    SetRaw(u"Number", c.type, c.data, c.cb);
    EXPECT_EQ(profile_.GetDWord(kDeviceId, u"Number", 99), c.expected) << c.what;
  }
  EXPECT_EQ(profile_.GetDWord(kDeviceId, u"Missing", 99), 99u);
  EXPECT_EQ(profile_.GetDWord(kDeviceId + 1, u"Number", 98), 98u);
}

TEST_F(RegistryProfileTest, BinaryReaderFillsTheBufferOrTellsTheSizeNeeded) {
  const Bytes stored{1, 2, 3, 4, 5};
  ASSERT_TRUE(profile_.SetBinary(kDeviceId, u"Blob", stored.data(), 5));

  // The buffer is larger than the 5 stored bytes, so dwSize has to come back changed from 8 to 5.
  Bytes buffer(8, 0xEE);
  DWORD dwSize = 8;
  ASSERT_TRUE(profile_.GetBinary(kDeviceId, u"Blob", buffer.data(), dwSize));
  EXPECT_EQ(dwSize, 5u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), stored);

  // dwSize is both input and output, so it is set again before each call. At 4 the value does not
  // fit, and the size needed, 5, comes back with false.
  dwSize = 4;
  EXPECT_FALSE(profile_.GetBinary(kDeviceId, u"Blob", buffer.data(), dwSize));
  EXPECT_EQ(dwSize, 5u);

  // "ab" takes 6 bytes with its NUL and would fit into 8, so only its type can make the reader
  // answer false.
  ASSERT_TRUE(profile_.SetString(kDeviceId, u"Text", u"ab"));
  dwSize = 8;
  EXPECT_FALSE(profile_.GetBinary(kDeviceId, u"Text", buffer.data(), dwSize));  // another type
  dwSize = 8;
  EXPECT_FALSE(profile_.GetBinary(kDeviceId, u"Missing", buffer.data(), dwSize));
}

TEST_F(RegistryProfileTest, WritersCreateTheKeysAndReadersNever) {
  // This has to come before the first write, while the key is still missing; otherwise the check
  // after the read would prove nothing.
  EXPECT_FALSE(profile_.OpenKey(kDeviceId, ProfileKey::Mode::Open));
  EXPECT_EQ(profile_.GetDWord(kDeviceId, u"LineCount", 5), 5u);
  EXPECT_FALSE(profile_.OpenKey(kDeviceId, ProfileKey::Mode::Open));  // the reader created nothing

  ASSERT_TRUE(profile_.SetDWord(kDeviceId, u"LineCount", 3));
  ASSERT_TRUE(profile_.SetString(kDeviceId, u"FQDN", u"pbx.example"));
  EXPECT_EQ(profile_.GetDWord(kDeviceId, u"LineCount", 0), 3u);
  EXPECT_EQ(profile_.GetString(kDeviceId, u"FQDN"), u"pbx.example");

  // REG_SZ with its NUL.
  Bytes raw;
  DWORD dwType = 0;
  // Query shows the stored bytes, which GetString cannot do: it gives the same text with or
  // without a NUL.
  ASSERT_TRUE(profile_.OpenKey(kDeviceId, ProfileKey::Mode::Open).Query(u"FQDN", dwType, raw, 1024));
  EXPECT_EQ(dwType, REG_SZ);
  // "pbx.example" has 11 characters; the NUL makes 12, or 24 bytes.
  EXPECT_EQ(raw.size(), 12u * sizeof(WCHAR));
}

}  // namespace
