// RegKey and ProviderKey: typed reads that refuse another type, paths, a key that is not open,
// and enumeration that lets the callback remove what it visits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/diag.h"
#include "regkey.h"

namespace {

// Drives registry keys through typed writes, reads, opening and enumeration, and checks both the
// result and the text each operation leaves in the debugger output. That output is shared by the
// whole process, so the fixture clears it before each test and a match can only come from the
// current one. Raw writes let a test store type and size combinations that the typed reads must
// refuse, and a key subclass records what enumeration visits.
bool DebugOutputHas(std::u16string_view text) {
  for (const std::u16string& entry : platform::DebugOutputEntries())
    if (entry.find(text) != std::u16string::npos) return true;
  return false;
}

class RegKeyTest : public ::testing::Test {
 protected:
  // The body runs after root_ and key_ are constructed, so anything traced while opening them is
  // cleared too.
  RegKeyTest() { platform::ClearDebugOutput(); }

  void SetRaw(LPCWSTR name, DWORD type, const void* data, DWORD size) {
    // A failed assertion leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_TRUE(key_.writeValue(name, type, data, size));
  }

  // Declared before key_, so the root is in place when the key opens and goes only after the key
  // is destroyed.
  brenmoor_testing::TempRoot root_;
  ProviderKey key_;
};

struct ReadCase {
  const char* what;
  DWORD storedType;  // REG_NONE: not stored at all
  std::vector<BYTE> stored;
  DWORD requested;
  bool ok;
  const char16_t* message;  // expected on the debugger output when not ok
};

TEST_F(RegKeyTest, ReadsOnlyTheRequestedType) {
  // Each stored value is four bytes, the size of a DWORD, so only the type can cause a mismatch.
  // The string row holds a UTF-16 "7" and its terminator.
  const ReadCase cases[] = {
      {"dword as dword", REG_DWORD, {7, 0, 0, 0}, REG_DWORD, true, nullptr},
      {"binary as dword", REG_BINARY, {7, 0, 0, 0}, REG_DWORD, false, u"type mismatch (is 3, requested 4"},
      {"string as dword", REG_SZ, {'7', 0, 0, 0}, REG_DWORD, false, u"type mismatch (is 1, requested 4"},
      {"dword as string", REG_DWORD, {7, 0, 0, 0}, REG_SZ, false, u"type mismatch (is 4, requested 1"},
      {"missing", REG_NONE, {}, REG_DWORD, false, u"failed with 0x2"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the "missing" row would find the previous row's value. The first row has
    // nothing to remove, so the result is ignored.
    key_.removeValue(u"v");
    platform::ClearDebugOutput();
    if (c.storedType != REG_NONE) SetRaw(u"v", c.storedType, c.stored.data(), static_cast<DWORD>(c.stored.size()));
    BYTE buffer[8] = {};
    // In: the capacity, 8. Out: the bytes read, 4 for the row that succeeds.
    DWORD size = sizeof buffer;
    EXPECT_EQ(key_.readValue(u"v", c.requested, buffer, size), c.ok);
    if (c.ok) {
      EXPECT_EQ(size, c.stored.size());
      EXPECT_EQ(buffer[0], 7);
    } else {
      EXPECT_TRUE(DebugOutputHas(c.message));
      EXPECT_TRUE(DebugOutputHas(u"RegKey: readValue(v@Software\\morvaselkin\\morvaselkin PBX ZOR)"));
    }
  }
}

TEST_F(RegKeyTest, TypedReadsKeepTheCallersDefaultOnFailure) {
  const DWORD four = 4;
  SetRaw(u"ShowForwardStatus", REG_BINARY, &four, sizeof four);
  // The default 1 differs from the stored 4 and 5, so a refused read that still wrote would show.
  DWORD value = 1;
  EXPECT_FALSE(key_.readDword(u"ShowForwardStatus", value));
  EXPECT_EQ(value, 1u);
  // A DWORD value of another size is no DWORD.
  const BYTE two[2] = {5, 0};
  SetRaw(u"Short", REG_DWORD, two, sizeof two);
  EXPECT_FALSE(key_.readDword(u"Short", value));
  EXPECT_EQ(value, 1u);
}

TEST_F(RegKeyTest, StringsReadWithOrWithoutTheirTerminatorAndWithinTheLimit) {
  const char16_t bare[] = {u'a', u'b', u'c'};
  // Six bytes for three characters, with no terminator stored.
  SetRaw(u"bare", REG_SZ, bare, sizeof bare);
  ASSERT_TRUE(key_.writeString(u"full", u"hello"));
  std::u16string text;
  ASSERT_TRUE(key_.readString(u"bare", text, 512));
  EXPECT_EQ(text, u"abc");
  ASSERT_TRUE(key_.readString(u"full", text, 512));
  EXPECT_EQ(text, u"hello");
  // Longer than the limit: refused, not cut.
  EXPECT_FALSE(key_.readString(u"full", text, 6));
  // Still the previous read's result: a refused read leaves the caller's string alone.
  EXPECT_EQ(text, u"hello");
}

TEST_F(RegKeyTest, PathsUpTo127CharactersAreAccepted) {
  // Both names are below the registry's own 255-character limit for a key name, so the refusal of
  // 128 comes from RegKey's check.
  const std::u16string fits(127, u'k');
  const std::u16string tooLong(128, u'k');
  RegKey accepted;
  EXPECT_TRUE(accepted.regopen(key_.handle(), fits.c_str()));
  EXPECT_TRUE(accepted.isOpen());
  RegKey refused;
  EXPECT_FALSE(refused.regopen(key_.handle(), tooLong.c_str()));
  EXPECT_FALSE(refused.isOpen());
  EXPECT_TRUE(DebugOutputHas(u"cannot open: path too long"));
}

TEST_F(RegKeyTest, AKeyThatIsNotOpenRefusesEveryOperation) {
  RegKey closed;
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_FALSE(closed.readValue(u"x", REG_DWORD, &value, size));
  EXPECT_FALSE(closed.writeDword(u"x", 1));
  EXPECT_FALSE(closed.removeValue(u"x"));
  EXPECT_FALSE(closed.removeKey(u"x"));
  // A key never opened has an empty path, so nothing follows the @.
  EXPECT_TRUE(DebugOutputHas(u"RegKey: readValue(x@): key not open"));
  EXPECT_TRUE(DebugOutputHas(u"RegKey: writeValue(x@): key not open"));
  EXPECT_TRUE(DebugOutputHas(u"RegKey: removeValue(x@): key not open"));
  EXPECT_TRUE(DebugOutputHas(u"RegKey: removeKey(x@): key not open"));
  // open refuses a key that is open already.
  RegKey child(key_, u"child");
  EXPECT_FALSE(child.open(key_, u"other"));
  EXPECT_EQ(child.path(), u"child");
}

// Removes every value it visits and records the order.
class RemovingKey : public RegKey {
 public:
  RemovingKey(const RegKey& parent, LPCWSTR path) : RegKey(parent, path) {}
  bool OnValue(LPCWSTR name, DWORD, DWORD) override {
    visited.emplace_back(name);
    removeValue(name);
    // False continues the enumeration; true would end it.
    return false;
  }
  bool OnKey(LPCWSTR name, const FILETIME&) override {
    visited.emplace_back(name);
    // Keys are recorded but not removed, so a second pass sees them again. An empty stopAt matches
    // no key name and lets the pass run to its end.
    return name == stopAt;
  }
  std::vector<std::u16string> visited;
  std::u16string stopAt;
};

TEST_F(RegKeyTest, BackwardEnumerationVisitsEveryValueWhileTheyAreRemoved) {
  RemovingKey key(key_, u"values");
  for (LPCWSTR name : {u"a", u"b", u"c", u"d"}) ASSERT_TRUE(key.writeDword(name, 1));
  // Backward, removing index 3 leaves 0 to 2 in place. Forward, removing "a" would move "b" to
  // index 0, and the step to index 1 would skip it.
  EXPECT_FALSE(key.enumvalue(false));
  EXPECT_EQ(key.visited, (std::vector<std::u16string>{u"d", u"c", u"b", u"a"}));
  DWORD value = 0;
  EXPECT_FALSE(key.readDword(u"a", value));
}

TEST_F(RegKeyTest, KeyEnumerationStopsWhenTheCallbackSaysSo) {
  RemovingKey key(key_, u"keys");
  for (LPCWSTR name : {u"one", u"two", u"three"}) {
    RegKey created(key, name);
    ASSERT_TRUE(created.isOpen());
  }
  key.stopAt = u"two";
  EXPECT_TRUE(key.enumkey(true));
  EXPECT_EQ(key.visited, (std::vector<std::u16string>{u"one", u"two"}));
  key.visited.clear();
  key.stopAt.clear();
  EXPECT_FALSE(key.enumkey(true));
  EXPECT_EQ(key.visited.size(), 3u);
  EXPECT_TRUE(DebugOutputHas(u"RegEnumKey returned 0x0"));
}

TEST_F(RegKeyTest, InstalledProviderIsZeroUntilWritten) {
  EXPECT_EQ(key_.getInstalledProvider(), 0u);
  EXPECT_TRUE(key_.writeInstalledProvider(0x1234));
  // A separately opened key reads the number back, which shows it was stored and not just
  // remembered by key_.
  EXPECT_EQ(ProviderKey().getInstalledProvider(), 0x1234u);
  EXPECT_TRUE(DebugOutputHas(u"writeInstalledProvider: 0x1234"));
  EXPECT_TRUE(DebugOutputHas(u"getInstalledProvider: 0x1234"));
}

}  // namespace
