// Write batches: several registry calls of one thread as one transaction of the store.
#include <atomic>
#include <cstring>
#include <thread>

#include "registry_fixture.h"

namespace registry_test {
namespace {

DWORD dwordOf(const Value& v) {
  DWORD d = 0;
  if (v.data.size() == sizeof d) std::memcpy(&d, v.data.data(), sizeof d);
  return d;
}

Bytes dword(DWORD d) {
  const auto* p = reinterpret_cast<const BYTE*>(&d);
  return Bytes(p, p + sizeof d);
}

class BatchTest : public RegistryTest {};

// Inside a batch the thread reads what it wrote; a call that fails in the middle undoes only
// its own part; a nested batch's end commits nothing early; everything is there afterwards.
TEST_F(BatchTest, WritesOfABatchAndItsNestedBatchesAllLandAndAFailedCallUndoesOnlyItself) {
  HKEY doomed = createKey(key_, u"doomed");
  ASSERT_NE(doomed, nullptr);
  ASSERT_EQ(RegDeleteKeyW(key_, u"doomed"), ERROR_SUCCESS);
  {
    platform::RegWriteBatch outer;
    HKEY entry = createKey(key_, u"entry");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(setValue(entry, u"id", REG_DWORD, dword(7)), ERROR_SUCCESS);
    {
      platform::RegWriteBatch inner;
      EXPECT_EQ(setValue(entry, u"active", REG_DWORD, dword(1)), ERROR_SUCCESS);
      HKEY below = nullptr;
      EXPECT_EQ(RegCreateKeyExW(doomed, u"below", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
                ERROR_KEY_DELETED);
      EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(dwordOf(queryValue(entry, u"active")), 1u);
    EXPECT_EQ(setValue(entry, u"cn", REG_SZ, bytesOf(std::u16string(u"anna\0", 5))), ERROR_SUCCESS);
    RegCloseKey(entry);
    EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(outer.Commit(), ERROR_SUCCESS) << "a second commit has nothing left to do";
  }
  RegCloseKey(doomed);

  HKEY entry = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key_, u"entry", 0, KEY_READ, &entry), ERROR_SUCCESS);
  EXPECT_EQ(dwordOf(queryValue(entry, u"id")), 7u);
  EXPECT_EQ(dwordOf(queryValue(entry, u"active")), 1u);
  EXPECT_EQ(queryValue(entry, u"cn").data, bytesOf(std::u16string(u"anna\0", 5)));
  RegCloseKey(entry);
}

// Another thread's call waits for the batch, so it sees all of the batch's writes or none.
TEST_F(BatchTest, ConcurrentReaderSeesAllOfABatchOrNothing) {
  constexpr int kValues = 20;
  std::atomic<bool> readerStarted{false};
  std::atomic<int> seen{-1};
  std::thread reader;
  {
    platform::RegWriteBatch batch;
    for (int i = 0; i < kValues; ++i) {
      const std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'a' + i));
      EXPECT_EQ(setValue(key_, name.c_str(), REG_DWORD, dword(static_cast<DWORD>(i))), ERROR_SUCCESS);
      if (i == kValues / 2) {
        reader = std::thread([&] {
          readerStarted = true;
          DWORD values = 0;
          if (RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr) == ERROR_SUCCESS)
            seen = static_cast<int>(values);
        });
        while (!readerStarted) std::this_thread::yield();
      }
    }
  }
  reader.join();
  EXPECT_EQ(seen.load(), kValues);
}

}  // namespace
}  // namespace registry_test
