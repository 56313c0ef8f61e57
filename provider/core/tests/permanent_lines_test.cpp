// Permanent line ids: new ids from the provider id and a sequence, ids that survive a reload,
// the old registry layout converted, active flags and the scan cursor, the end of the sequence,
// GUIDs that may not name a registry key and the run-time ids of users without a usable GUID.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "permanent_lines.h"
#include "reg_guids.h"
#include "regkey.h"
#include "tracelog.h"

namespace {

// GUIDs as the PBX writes them, in the table's (text) order.
constexpr char16_t kHex[] = u"0123456789abcdef";

std::u16string Guid(int n, int m = 0) {
  std::u16string guid(32, u'0');
  guid[0] = kHex[n];
  guid[1] = kHex[m];
  return guid;
}

class PermanentLinesTest : public ::testing::Test {
 protected:
  // The registry entry of a GUID, as RegGuids wrote it; nullopt when there is none.
  struct Stored {
    DWORD id = 0;
    DWORD active = 0;
    std::u16string cn;
  };
  static std::optional<Stored> Read(const std::u16string& guid) {
    RegKey guids(ProviderKey(), u"lineGUIDs");
    HKEY probe = nullptr;
    if (RegOpenKeyExW(guids.handle(), guid.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) return std::nullopt;
    RegCloseKey(probe);
    RegKey entry(guids, guid.c_str());
    Stored stored;
    entry.readDword(u"permanentLineID", stored.id);
    entry.readDword(u"active", stored.active);
    entry.readString(u"cn", stored.cn, 512);
    return stored;
  }
  static void WriteEntry(const std::u16string& guid, DWORD id, DWORD active, const std::u16string& cn) {
    PermLineTable unused;
    ASSERT_TRUE(RegGuids(unused).WriteGuid(guid, PermLineRecord{id, active, cn}));
  }
  static void WriteOldStyle(const std::u16string& name, DWORD type, DWORD value) {
    RegKey guids(ProviderKey(), u"lineGUIDs");
    ASSERT_TRUE(guids.writeValue(name.c_str(), type, &value, sizeof value));
  }
  static bool OldStyleExists(const std::u16string& name) {
    RegKey guids(ProviderKey(), u"lineGUIDs");
    BYTE data[8];
    DWORD size = sizeof data;
    return RegQueryValueExW(guids.handle(), name.c_str(), nullptr, nullptr, data, &size) == ERROR_SUCCESS;
  }

  brenmoor_testing::TempRoot root_;
  PermanentLines lines_{GlobalLockObject()};
};

TEST_F(PermanentLinesTest, NewIdsCarryTheProviderIdAndASequenceFromOne) {
  lines_.Scan(5);
  const auto first = lines_.Get(Guid(1), 1, u"Alice");
  const auto second = lines_.Get(Guid(2), 1, u"Bob");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->permanentLineId, 0x00010005u);
  EXPECT_EQ(second->permanentLineId, 0x00020005u);
  const auto stored = Read(Guid(2));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, 0x00020005u);
  EXPECT_EQ(stored->active, 1u);
  EXPECT_EQ(stored->cn, u"Bob");
}

TEST_F(PermanentLinesTest, AReloadKeepsTheIdsAndStartsInactive) {
  lines_.Scan(5);
  const DWORD alice = lines_.Get(Guid(1), 1, u"Alice")->permanentLineId;
  const DWORD bob = lines_.Get(Guid(2), 1, u"Bob")->permanentLineId;

  PermanentLines reloaded(GlobalLockObject());
  reloaded.Scan(5);
  EXPECT_EQ(reloaded.Count(), 2u);
  EXPECT_EQ(reloaded.ActiveCount(), 0u);
  EXPECT_EQ(reloaded.Get(Guid(2), 1, u"Bob")->permanentLineId, bob);
  EXPECT_EQ(reloaded.Get(Guid(1), 1, u"Alice")->permanentLineId, alice);
  EXPECT_EQ(reloaded.Get(Guid(3), 1, u"Carol")->permanentLineId, 0x00030005u);
}

// A provider started again in the same process scans into the table it already holds: the ids
// stay, but only the users the PBX shows again are active (no line for a user gone meanwhile).
TEST_F(PermanentLinesTest, ASecondScanInOneProcessKeepsTheIdsAndStartsInactive) {
  lines_.Scan(5);
  const DWORD alice = lines_.Get(Guid(1), 1, u"Alice")->permanentLineId;
  ASSERT_TRUE(lines_.Get(Guid(2), 1, u"Bob"));

  lines_.Scan(5);
  EXPECT_EQ(lines_.Count(), 2u);
  EXPECT_EQ(lines_.ActiveCount(), 0u);
  EXPECT_EQ(lines_.Get(Guid(1), 1, u"Alice")->permanentLineId, alice);
  EXPECT_EQ(lines_.ActiveCount(), 1u);
}

TEST_F(PermanentLinesTest, TheNextSequenceFollowsTheHighestWhateverTheGaps) {
  WriteEntry(Guid(1), 0x00010005, 1, u"A");
  WriteEntry(Guid(2), 0x00020005, 0, u"B");
  WriteEntry(Guid(3), 0x00070005, 1, u"C");
  lines_.Scan(5);
  EXPECT_EQ(lines_.HighestSequence(), 7u);
  EXPECT_EQ(lines_.GetId(Guid(9)), 0x00080005u);
}

TEST_F(PermanentLinesTest, OldStyleValuesAreConvertedOrRemoved) {
  WriteOldStyle(Guid(1), REG_DWORD, 0x00030002);  // not converted yet
  WriteOldStyle(Guid(2), REG_DWORD, 0);           // converted earlier
  WriteOldStyle(Guid(3), REG_SZ, 0x31);           // not ours
  lines_.Scan(2);

  const auto converted = Read(Guid(1));
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->id, 0x00030002u);
  EXPECT_EQ(converted->active, 0u);
  EXPECT_EQ(converted->cn, u"unknown line name");
  EXPECT_FALSE(OldStyleExists(Guid(1)));
  EXPECT_FALSE(OldStyleExists(Guid(2)));
  EXPECT_FALSE(Read(Guid(2)));
  EXPECT_TRUE(OldStyleExists(Guid(3)));
  EXPECT_EQ(lines_.Count(), 1u);
  EXPECT_EQ(lines_.HighestSequence(), 3u);
}

TEST_F(PermanentLinesTest, AnOldStyleValueIsConvertedOverAnExistingSubkey) {
  WriteEntry(Guid(1), 0x00040002, 1, u"A");
  WriteOldStyle(Guid(1), REG_DWORD, 0x00030002);
  lines_.Scan(2);
  EXPECT_FALSE(OldStyleExists(Guid(1)));
  EXPECT_EQ(Read(Guid(1))->id, 0x00030002u);
  EXPECT_EQ(lines_.GetId(Guid(1)), 0x00030002u);
}

TEST_F(PermanentLinesTest, AKnownRecordIsRewrittenOnlyWhenItChanges) {
  lines_.Scan(5);
  lines_.Get(Guid(1), 1, u"Alice");
  // A mark in the registry shows whether the next call writes.
  RegKey(RegKey(ProviderKey(), u"lineGUIDs"), Guid(1).c_str()).writeString(u"cn", u"mark");

  lines_.Get(Guid(1), 1, u"Alice");
  EXPECT_EQ(Read(Guid(1))->cn, u"mark");
  lines_.Get(Guid(1), 1, u"");  // no name: a lookup
  EXPECT_EQ(Read(Guid(1))->cn, u"mark");

  const auto renamed = lines_.Get(Guid(1), 0, u"Alice B.");
  EXPECT_EQ(renamed->active, 0u);
  EXPECT_EQ(Read(Guid(1))->cn, u"Alice B.");
  EXPECT_EQ(Read(Guid(1))->active, 0u);
}

// The initial user list writes through runs that end when full and at the end of each answer:
// every record must reach the registry, whether its run ended full or not, and a run opened
// inside another leaves the writes to the outer one.
TEST_F(PermanentLinesTest, WriteRunsStoreEveryRecord) {
  lines_.Scan(5);
  constexpr int kRecords = PermanentLines::WriteRun::kRecordsPerCommit + 3;
  std::optional<PermanentLines::WriteRun> run;
  for (int i = 0; i < kRecords; ++i) {
    if (!run) run.emplace(lines_);
    {
      PermanentLines::WriteRun inner(lines_);
      ASSERT_TRUE(lines_.Get(Guid(i / 16, i % 16), 1, u"user"));
    }
    if (run->Full()) run.reset();
  }
  run.reset();
  for (int i = 0; i < kRecords; ++i) {
    const auto stored = Read(Guid(i / 16, i % 16));
    ASSERT_TRUE(stored) << i;
    EXPECT_EQ(stored->id, static_cast<DWORD>(((i + 1) << 16) | 5)) << i;
    EXPECT_EQ(stored->cn, u"user") << i;
  }
}

TEST_F(PermanentLinesTest, ALookupOfAnUnknownGuidCreatesAnInactiveUnnamedEntry) {
  lines_.Scan(5);
  const DWORD id = lines_.GetId(Guid(4));
  EXPECT_EQ(id, 0x00010005u);
  const auto stored = Read(Guid(4));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, id);
  EXPECT_EQ(stored->active, 0u);
  EXPECT_EQ(stored->cn, u"");
  EXPECT_EQ(lines_.GetId(Guid(4)), id);
}

TEST_F(PermanentLinesTest, TheCursorVisitsTheActiveRecordsInGuidOrder) {
  lines_.Scan(5);
  for (int n = 1; n <= 5; ++n) lines_.Get(Guid(n), (n == 2 || n == 4) ? 1 : 0, u"user");
  std::u16string guid;
  EXPECT_FALSE(lines_.NextActive(guid));  // not rewound yet: at the end
  lines_.RewindCursor();
  std::vector<std::u16string> seen;
  while (lines_.NextActive(guid)) seen.push_back(guid);
  EXPECT_EQ(seen, (std::vector<std::u16string>{Guid(2), Guid(4)}));
}

struct BadGuidCase {
  const char* what;
  std::u16string guid;
};

TEST_F(PermanentLinesTest, OnlyGuidsOf32HexDigitsNameARegistryKey) {
  const BadGuidCase cases[] = {
      {"empty", u""},
      {"dashed", u"0123abcd-0000-4000-8000-0123456789ab"},
      {"31 digits", std::u16string(31, u'a')},
      {"33 digits", std::u16string(33, u'a')},
      {"path separator", u"0123456789abcdef\\123456789abcdef"},
      {"not hex", u"0123456789abcdefg123456789abcdef"},
  };
  lines_.Scan(5);
  for (const BadGuidCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(lines_.Get(c.guid, 1, u"x"));
    EXPECT_EQ(lines_.GetId(c.guid), 0u);
  }
  EXPECT_EQ(lines_.Count(), 0u);
  RegKey guids(ProviderKey(), u"lineGUIDs");
  DWORD subkeys = 99;
  ASSERT_EQ(RegQueryInfoKeyW(guids.handle(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  // Upper-case hex is hex.
  EXPECT_TRUE(IsPbxGuid(u"0123456789ABCDEF0123456789abcdef"));
}

// A user whose GUID cannot name a key is known by its cn: one id per cn, drawn from the same
// sequence as the GUIDs' (so no GUID gets it, also after another scan), and stored nowhere.
TEST_F(PermanentLinesTest, UsersWithoutAUsableGuidHaveRunTimeIdsByName) {
  WriteEntry(Guid(1), 0x00030005, 0, u"A");
  lines_.Scan(5);
  const DWORD noGuid = lines_.GetRunTimeId(u"Erin");
  EXPECT_EQ(noGuid, 0x00040005u);
  EXPECT_EQ(lines_.GetRunTimeId(u"Erin"), noGuid);
  EXPECT_EQ(lines_.GetRunTimeId(u"Fred"), 0x00050005u);
  EXPECT_EQ(lines_.GetId(Guid(2)), 0x00060005u);
  lines_.Scan(5);
  EXPECT_EQ(lines_.GetRunTimeId(u"Erin"), noGuid);
  EXPECT_EQ(lines_.GetId(Guid(3)), 0x00070005u);
  EXPECT_EQ(lines_.Count(), 3u);
  EXPECT_FALSE(Read(u"Erin"));

  PermLineTable full;
  full.BeginLoad(5);
  full.Add(Guid(1), PermLineRecord{0xFFFF0005, 0, u"last"});
  EXPECT_EQ(full.RunTimeId(u"Erin"), 0u);
}

TEST_F(PermanentLinesTest, TheScanSkipsEntriesNotNamedByAGuid) {
  {
    RegKey guids(ProviderKey(), u"lineGUIDs");
    RegKey bad(guids, u"not-a-guid");
    ASSERT_TRUE(bad.writeDword(u"permanentLineID", 0x00090005));
  }
  WriteOldStyle(u"old-not-a-guid", REG_DWORD, 0x00080005);
  WriteEntry(Guid(1), 0x00010005, 0, u"A");
  lines_.Scan(5);
  EXPECT_EQ(lines_.Count(), 1u);
  EXPECT_EQ(lines_.HighestSequence(), 1u);
  EXPECT_FALSE(Read(u"old-not-a-guid"));
}

TEST_F(PermanentLinesTest, NoIdIsHandedOutAfterTheLastSequenceNumber) {
  WriteEntry(Guid(1), 0xFFFE0005, 1, u"next to last");
  lines_.Scan(5);
  EXPECT_EQ(lines_.GetId(Guid(2)), 0xFFFF0005u);
  EXPECT_EQ(lines_.GetId(Guid(3)), 0u);
  EXPECT_FALSE(lines_.Get(Guid(4), 1, u"late"));
  EXPECT_FALSE(Read(Guid(3)));
  EXPECT_EQ(lines_.Count(), 2u);
  // Known GUIDs keep working.
  EXPECT_EQ(lines_.Get(Guid(1), 1, u"renamed")->permanentLineId, 0xFFFE0005u);
}

TEST_F(PermanentLinesTest, TheTableCountsAndSkipsLikeTheScanExpects) {
  PermLineTable table;
  table.BeginLoad(3);
  table.Add(Guid(1), PermLineRecord{0x00050003, 1, u"a"});
  table.Add(Guid(1), PermLineRecord{0x00090003, 0, u"b"});  // known: kept, sequence still raised
  EXPECT_EQ(table.Find(Guid(1))->permanentLineId, 0x00050003u);
  EXPECT_EQ(table.HighestSequence(), 9u);
  EXPECT_EQ(table.AddNew(Guid(2), 0, u"c")->permanentLineId, 0x000A0003u);
  EXPECT_EQ(table.ActiveCount(), 1u);
}

TEST_F(PermanentLinesTest, ConcurrentLookupsHandOutDistinctIds) {
  lines_.Scan(1);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 8;
  std::vector<DWORD> ids(kThreads * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        ids[t * kPerThread + i] = lines_.GetId(Guid(t, i));
      }
    });
  for (auto& thread : threads) thread.join();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(ids.front(), 0x00010001u);
  EXPECT_EQ(ids.back(), static_cast<DWORD>(kThreads * kPerThread) << 16 | 1u);
}

}  // namespace
