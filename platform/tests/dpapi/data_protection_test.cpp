// CryptProtectData / CryptUnprotectData: round trips, and refusal of every blob that is not
// exactly one this machine made with the same entropy.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "protection_fixture.h"

namespace {

using namespace dpapi_test;

// 21 UTF-16 units of 2 bytes make 42 bytes. OtherEntropyIsRefused derives its near misses from
// these by byte offset.
const Bytes kEntropy = BytesOf(u"lower words 12, too!");  // 20 characters and the NUL, as the system's

struct RoundTrip {
  const char* name;
  Bytes data;
  // Null passes no entropy at all, which a pointer can tell apart from an empty value.
  const Bytes* entropy;
  const char16_t* description;
  DWORD flags;
};

TEST_F(DataProtection, RoundTripGivesBackTheDataAndDescription) {
  Bytes large(1 << 20);
  std::mt19937 random(7);
  // The fixed seed gives the same megabyte on every run, so a failure can be repeated.
  std::generate(large.begin(), large.end(), [&] { return static_cast<uint8_t>(random()); });
  const RoundTrip cases[] = {
      {"empty", {}, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN},
      {"empty with entropy", {}, &kEntropy, u"", CRYPTPROTECT_UI_FORBIDDEN},
      {"password as the UI stores it", BytesOf(u"s3cret p\u00e4ss"), &kEntropy, u"zor",
       CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE},
      {"no entropy", BytesOf(u"account"), nullptr, u"zor", CRYPTPROTECT_UI_FORBIDDEN},
      {"no flags", {0, 1, 2, 0}, nullptr, u"d\u00e9scription", 0},
      {"large", large, &kEntropy, u"large", CRYPTPROTECT_LOCAL_MACHINE},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    auto blob = protect(c.data, c.entropy, c.description, c.flags);
    ASSERT_TRUE(blob) << "error " << GetLastError();
    // Only the blob and the entropy go back in: the description has to come out of the blob
    // itself.
    auto opened = unprotect(*blob, c.entropy);
    ASSERT_TRUE(opened) << "error " << GetLastError();
    EXPECT_EQ(opened->data, c.data);
    // A null description reads back as an empty one, so the blob need not tell the two apart.
    EXPECT_EQ(opened->description, c.description ? c.description : u"");
  }
}

TEST_F(DataProtection, BlobHidesTheDataAndDiffersEachTime) {
  const Bytes data = BytesOf(u"a password that must not show");
  auto first = protect(data, &kEntropy);
  auto second = protect(data, &kEntropy);
  ASSERT_TRUE(first && second);
  // Equal input and entropy must still give different blobs, or an onlooker could tell that two
  // stored secrets are the same.
  EXPECT_NE(*first, *second);
  // The first 16 bytes are the 8 characters "a passwo"; std::search returns the end of the blob
  // when they appear nowhere in it.
  EXPECT_EQ(std::search(first->begin(), first->end(), data.begin(), data.begin() + 16), first->end());
}

TEST_F(DataProtection, EveryChangedByteIsRefused) {
  auto blob = protect(BytesOf(u"secret"), &kEntropy, u"zor");
  ASSERT_TRUE(blob);
  for (size_t position = 0; position < blob->size(); ++position) {
    // The lowest and the highest bit of each byte: an XOR with a nonzero value always changes it,
    // so no round tests the intact blob by accident.
    for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
      // As an int the mask prints as a number; a uint8_t would print as a character.
      SCOPED_TRACE(testing::Message() << "byte " << position << " ^ " << int{flip});
      Bytes changed = *blob;
      changed[position] ^= flip;
      EXPECT_FALSE(unprotect(changed, &kEntropy));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
  }
}

TEST_F(DataProtection, ShortenedOrLengthenedBlobIsRefused) {
  auto blob = protect(BytesOf(u"secret"), nullptr, u"zor");
  ASSERT_TRUE(blob);
  // Every proper prefix, from no bytes at all to the blob without its last byte.
  for (size_t size = 0; size < blob->size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(unprotect(Bytes(blob->begin(), blob->begin() + size)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  Bytes longer = *blob;
  longer.push_back(0);
  EXPECT_FALSE(unprotect(longer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

// Overwrites four bytes in little-endian order: 0xFFFFFFFE becomes FE FF FF FF. The caller keeps
// at + 4 within the blob, as the index is not checked.
void putU32(Bytes& blob, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) blob[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_F(DataProtection, GarbageIsRefused) {
  auto blob = protect(BytesOf(u"secret"), nullptr, u"zor");
  ASSERT_TRUE(blob);
  const uint32_t size = static_cast<uint32_t>(blob->size());
  std::vector<Bytes> garbage;
  // Sizes that overrun the blob, or that add up to its size only when the sum wraps at 32 bits
  // (description at offset 28, data at 32; 36 header bytes and 16 tag bytes around them).
  const std::pair<uint32_t, uint32_t> sizes[] = {
      {0xFFFFFFFEu, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}, {0xFFFFFFFEu, 0}, {0xFFFFFFFEu, size - 50}, {6, size - 57},
  };
  // Header and tag take 52 bytes. The pair 0xFFFFFFFE and size - 50 adds up to 2^32 + size, which
  // is exactly size in 32 bits, so only a wider sum or a check of each length catches it. The pair
  // 6 and size - 57 gives size + 1, one byte too many without any wrap.
  for (auto [descriptionBytes, dataBytes] : sizes) {
    Bytes crafted = *blob;
    putU32(crafted, 28, descriptionBytes);
    putU32(crafted, 32, dataBytes);
    garbage.push_back(crafted);
  }
  std::mt19937 random(11);
  // 51, 52 and 53 lie around the 52 bytes that header and tag need before any content.
  for (size_t length : {0, 1, 16, 51, 52, 53, 64, 100, 4096}) {
    Bytes noise(length);
    std::generate(noise.begin(), noise.end(), [&] { return static_cast<uint8_t>(random()); });
    garbage.push_back(noise);
    if (length >= 4) {  // with the right magic, so that the checks behind it are reached
      // The plain noise is already in the list as a copy, so overwriting its start here adds a
      // second case and leaves the first alone.
      std::copy_n(blob->begin(), std::min<size_t>(length, 8), noise.begin());
      garbage.push_back(noise);
    }
  }
  for (const Bytes& bytes : garbage) {
    SCOPED_TRACE(bytes.size());
    EXPECT_FALSE(unprotect(bytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
}

TEST_F(DataProtection, OtherEntropyIsRefused) {
  Bytes changed = kEntropy;
  // Byte 3 is the high half of the second character, so a comparison of low bytes alone would miss
  // the change.
  changed[3] ^= 1;
  Bytes longer = kEntropy;
  longer.push_back(0);
  // The two bytes dropped are the closing NUL: the visible text stays the same, yet the entropy
  // must count as different. Likewise the zero added to the longer one must not pass as padding.
  const Bytes shorter(kEntropy.begin(), kEntropy.end() - 2);
  const Bytes empty;
  struct Case {
    const char* name;
    const Bytes* protectedWith;
    const Bytes* openedWith;
  };
  const Case cases[] = {
      {"none given", &kEntropy, nullptr},  {"one bit changed", &kEntropy, &changed},
      {"one byte more", &kEntropy, &longer}, {"one character less", &kEntropy, &shorter},
      {"given, none used", nullptr, &kEntropy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto blob = protect(BytesOf(u"secret"), c.protectedWith);
    ASSERT_TRUE(blob);
    EXPECT_FALSE(unprotect(*blob, c.openedWith));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  // No entropy and empty entropy are the same.
  auto blob = protect(BytesOf(u"secret"), nullptr);
  ASSERT_TRUE(blob);
  // Callers may therefore switch between a null pointer and an empty value without losing what
  // they stored.
  EXPECT_TRUE(unprotect(*blob, &empty));
}

TEST_F(DataProtection, BlobFromAnotherMachineIsRefused) {
  auto blob = protect(BytesOf(u"secret"), &kEntropy);
  ASSERT_TRUE(blob);

  switchMachine();
  // The entropy is the right one, so the refusal can come only from the switch.
  EXPECT_FALSE(unprotect(*blob, &kEntropy));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(DataProtection, BlobOpensWhereverItsKeyIs) {
  auto blob = protect(BytesOf(u"secret"), &kEntropy);
  ASSERT_TRUE(blob);
  // Read before the switch, while the file still holds the key that made the blob.
  const Bytes key = ReadFile(keyPath());

  switchMachine();
  // keyPath() is asked again after the switch, so the key goes where it is looked for now. Nothing
  // but these bytes is carried over, which shows that the blob depends on the key and not on
  // anything else of the machine.
  WriteFile(keyPath(), key, 0600);
  auto opened = unprotect(*blob, &kEntropy);
  ASSERT_TRUE(opened) << "error " << GetLastError();
  EXPECT_EQ(opened->data, BytesOf(u"secret"));
}

TEST_F(DataProtection, BadArgumentsAreRefused) {
  Bytes data = BytesOf(u"secret");
  DATA_BLOB in = BlobOf(data);
  DATA_BLOB out{};
  // Claims 4 bytes but points to none.
  DATA_BLOB dangling{4, nullptr};
  struct Case {
    const char* name;
    DATA_BLOB* in;
    DATA_BLOB* entropy;
    DWORD flags;
    DATA_BLOB* out;
  };
  // Each row spoils one argument and keeps the others valid, so a refusal points to that one
  // check.
  const Case cases[] = {
      {"no input", nullptr, nullptr, 0, &out},
      {"no output", &in, nullptr, 0, nullptr},
      {"input without bytes", &dangling, nullptr, 0, &out},
      {"entropy without bytes", &in, &dangling, 0, &out},
      {"unknown flag", &in, nullptr, CRYPTPROTECT_UI_FORBIDDEN | 0x10, &out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CryptProtectData(c.in, nullptr, c.entropy, nullptr, nullptr, c.flags, c.out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The input here is plain text and no blob, yet the error must be about the parameter and not
    // the data: the arguments have to be checked before the blob is looked into.
    EXPECT_FALSE(CryptUnprotectData(c.in, nullptr, c.entropy, nullptr, nullptr, c.flags, c.out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

}  // namespace
