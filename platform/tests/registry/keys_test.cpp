// Keys: creation and opening by path, case of names, enumeration, deletion, and what happens to
// handles whose key goes away or that lack the rights for an operation.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "registry_fixture.h"

namespace registry_test {
namespace {

using KeyTest = RegistryTest;

// The disposition speaks for the last component alone: a\b\d counts as new although a and b
// already exist.
TEST_F(KeyTest, CreateMakesEveryMissingComponentAndTellsWhetherTheLastWasNew) {
  DWORD disposition = 0;
  HKEY c = createKey(key_, u"a\\b\\c", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(c);

  HKEY again = createKey(key_, u"A\\B\\C", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);

  HKEY d = createKey(key_, u"a\\b\\d", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(d);

  HKEY b = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key_, u"a\\b", 0, KEY_READ, &b), ERROR_SUCCESS);
  // Two names, in creation order, also show that opening A\B\C did not add a second branch beside
  // a\b\c.
  EXPECT_EQ(subKeyNames(b), (std::vector<std::u16string>{u"c", u"d"}));
  RegCloseKey(b);
}

// Two handles, foo and same, are opened under different spellings of one key, so what is written
// through one must be readable through the other.
TEST_F(KeyTest, NamesAreCaseInsensitiveAndKeepTheCaseTheyWereCreatedWith) {
  HKEY foo = createKey(HKEY_LOCAL_MACHINE, u"Software\\foo");
  ASSERT_EQ(setValue(foo, u"MixedCase", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);

  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Foo", 0, KEY_ALL_ACCESS, &same), ERROR_SUCCESS);
  EXPECT_EQ(queryValue(same, u"mixedcase").data, (Bytes{1, 0, 0, 0}));
  // Setting it again under another case replaces the value and keeps its first name.
  ASSERT_EQ(setValue(same, u"MIXEDCASE", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(foo), (std::vector<std::u16string>{u"MixedCase"}));
  EXPECT_EQ(queryValue(foo, u"MixedCase").data, (Bytes{2, 0, 0, 0}));

  DWORD disposition = 0;
  // Only the disposition matters here, so the returned handle is closed at once.
  RegCloseKey(createKey(HKEY_LOCAL_MACHINE, u"software\\FOO", KEY_ALL_ACCESS, &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software", 0, KEY_READ, &software), ERROR_SUCCESS);
  // The key was addressed as foo, Foo and FOO, yet one sub-key is listed, under its first
  // spelling.
  EXPECT_EQ(subKeyNames(software), (std::vector<std::u16string>{u"foo"}));
  RegCloseKey(software);
  RegCloseKey(same);
  RegCloseKey(foo);
}

TEST_F(KeyTest, NonAsciiNamesFoldTooAndConvertInTheAnsiForms) {
  // "Größe" in Windows-1252.
  const char ansiName[] =
      "Gr\xF6\xDF"
      "e";
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExA(key_, ansiName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr), ERROR_SUCCESS);
  RegCloseKey(created);

  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key_, u"GR\u00D6\u00DFE", 0, KEY_READ, &opened), ERROR_SUCCESS);
  RegCloseKey(opened);

  char name[16];
  // On input this is the buffer size with room for the NUL; on success it becomes the name's
  // length without it, here 5.
  DWORD cch = sizeof(name);
  ASSERT_EQ(RegEnumKeyExA(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, cch), ansiName);
  EXPECT_EQ(subKeyNames(key_), (std::vector<std::u16string>{u"Gr\u00F6\u00DFe"}));
}

// One row of the path table: a path below the work key and the result that opening it must give.
struct PathCase {
  const char16_t* path;
  LONG expected;
};

// A trailing backslash is accepted and a leading one is a malformed path, which is reported
// differently from a key that is merely absent.
TEST_F(KeyTest, PathsAreCheckedAsWindowsDoes) {
  RegCloseKey(createKey(key_, u"x\\y"));
  const PathCase cases[] = {
      {u"x\\y", ERROR_SUCCESS},        {u"x\\y\\", ERROR_SUCCESS},         {u"X\\Y", ERROR_SUCCESS},
      {u"x\\z", ERROR_FILE_NOT_FOUND}, {u"missing", ERROR_FILE_NOT_FOUND}, {u"\\x", ERROR_BAD_PATHNAME},
  };
  for (const PathCase& c : cases) {
    // The row's index, 0 to 5, identifies the case in a failure message.
    SCOPED_TRACE(testing::Message() << "path #" << (&c - cases));
    // Starting from a non-null handle proves that a failed open writes nullptr to the output
    // instead of leaving it alone.
    HKEY k = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(key_, c.path, 0, KEY_READ, &k), c.expected);
    if (c.expected == ERROR_SUCCESS)
      RegCloseKey(k);
    else
      EXPECT_EQ(k, nullptr);
  }
  HKEY k = nullptr;
  // Creating needs a path, whereas opening accepts nullptr and then gives the key itself, as the
  // next test shows.
  EXPECT_EQ(RegCreateKeyExW(key_, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExW(key_, u"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

// A predefined key comes back as the same handle, while an ordinary key yields a second handle
// with a lifetime of its own.
TEST_F(KeyTest, AnEmptyPathGivesAnotherHandleToTheSameKey) {
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"", 0, KEY_READ, &root), ERROR_SUCCESS);
  EXPECT_EQ(root, HKEY_CURRENT_USER);

  HKEY second = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key_, nullptr, 0, KEY_ALL_ACCESS, &second), ERROR_SUCCESS);
  EXPECT_NE(second, key_);
  ASSERT_EQ(setValue(second, u"v", REG_BINARY, {7}), ERROR_SUCCESS);
  RegCloseKey(second);
  // The value was written through the second handle, which is closed by now; key_ still works and
  // sees it.
  EXPECT_EQ(queryValue(key_, u"v").data, Bytes{7});
}

// The names are chosen so that creation order differs from alphabetical order, which would put
// Alpha first.
TEST_F(KeyTest, EnumerationRunsInCreationOrderAndReportsShortBuffers) {
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) RegCloseKey(createKey(key_, name));
  EXPECT_EQ(subKeyNames(key_), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));

  WCHAR name[8];
  DWORD cch = 5;  // "Alpha" needs 6 with its NUL
  EXPECT_EQ(RegEnumKeyExW(key_, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(cch, 5u);
  cch = 6;
  FILETIME written{};
  ASSERT_EQ(RegEnumKeyExW(key_, 1, name, &cch, nullptr, nullptr, nullptr, &written), ERROR_SUCCESS);
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(std::u16string(name), u"Alpha");
  // A FILETIME counts 100 ns steps from 1601, so its upper half is nonzero for any present-day
  // time; zero would mean that the call left the field unfilled.
  EXPECT_NE(written.dwHighDateTime, 0u);

  // The count is both input and output, so it is set again before each call. Index 3 is one past
  // the last of the three keys.
  cch = 8;
  EXPECT_EQ(RegEnumKeyExW(key_, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// Name lengths are in characters without the NUL, data lengths in bytes. The two value maxima come
// from different values: "longername" has 10 characters, while "v" holds the 100 bytes.
TEST_F(KeyTest, QueryInfoCountsSubKeysAndValuesWithTheirLongestNames) {
  RegCloseKey(createKey(key_, u"short"));
  RegCloseKey(createKey(key_, u"muchlonger"));
  ASSERT_EQ(setValue(key_, u"v", REG_BINARY, Bytes(100)), ERROR_SUCCESS);
  ASSERT_EQ(setValue(key_, u"longername", REG_BINARY, Bytes(3)), ERROR_SUCCESS);

  DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxNameLen = 0, maxValueLen = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, &values, &maxNameLen,
                             &maxValueLen, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(maxSubKeyLen, 10u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxNameLen, 10u);
  EXPECT_EQ(maxValueLen, 100u);

  // This opens the existing key, which has neither sub-keys nor values.
  HKEY empty = createKey(key_, u"short");
  ASSERT_EQ(RegQueryInfoKeyW(empty, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, &values, &maxNameLen,
                             &maxValueLen, nullptr, nullptr),
            ERROR_SUCCESS);
  // The variables still held the nonzero results of the first query, so a zero sum shows that the
  // second call overwrote each of them.
  EXPECT_EQ(subKeys + maxSubKeyLen + values + maxNameLen + maxValueLen, 0u);
  RegCloseKey(empty);
}

TEST_F(KeyTest, DeleteKeyRefusesAKeyWithSubKeysAndDeleteTreeTakesAll) {
  HKEY c = createKey(key_, u"a\\b\\c");
  ASSERT_EQ(setValue(c, u"deep", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(c);

  // The plain delete takes only a leaf: a still contains b and is refused, whereas a\b\c goes,
  // whatever the case of its path.
  EXPECT_EQ(RegDeleteKeyW(key_, u"a"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(key_, u"a\\B\\c"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(key_, u"a\\b\\c"), ERROR_FILE_NOT_FOUND);

  // The parents a and a\b survived the leaf's deletion, so this makes only c again and gives the
  // tree deletion three levels to remove.
  RegCloseKey(createKey(key_, u"a\\b\\c"));
  EXPECT_EQ(RegDeleteTreeW(key_, u"A"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key_, u"a", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(key_, u"a"), ERROR_FILE_NOT_FOUND);

  // A key made again under the old name starts empty.
  HKEY again = createKey(key_, u"a\\b\\c");
  // The value "deep" belonged to the first a\b\c and must not come back with the name.
  EXPECT_EQ(queryValue(again, u"deep").rc, ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
}

// With a null path the contents go but the key stays. The last write goes through the same handle,
// which would report ERROR_KEY_DELETED if the key itself had been removed.
TEST_F(KeyTest, DeleteTreeWithoutPathEmptiesTheKeyAndKeepsIt) {
  RegCloseKey(createKey(key_, u"a\\b"));
  ASSERT_EQ(setValue(key_, u"v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(key_, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(subKeyNames(key_).empty());
  EXPECT_TRUE(valueNames(key_).empty());
  EXPECT_EQ(setValue(key_, u"still", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
}

// An empty path means the predefined key itself, so both deletions are refused. Closing reports
// success without effect: it can be repeated, and the handle still enumerates the Software key
// that the fixture made.
TEST_F(KeyTest, PredefinedKeysAreNeitherDeletedNorClosed) {
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(subKeyNames(HKEY_CURRENT_USER), (std::vector<std::u16string>{u"Software"}));
}

// Every operation a handle can make, each reporting its result.
struct HandleOperation {
  // Printed when an expectation fails, to tell which operation of the list it was.
  const char* name;
  // The handle is the only input, so one list serves for deleted, closed, unknown and null handles
  // alike.
  std::function<LONG(HKEY)> run;
};

// The callers expect each operation to be refused, so outputs are dropped and a sub-key handle
// would not be closed if one were returned. RegCloseKey is left out because its result differs: it
// succeeds on a deleted key's handle and fails on a closed one.
std::vector<HandleOperation> everyOperation() {
  return {
      {"QueryValue",
       [](HKEY k) {
         DWORD size = 0;
         return RegQueryValueExW(k, u"v", nullptr, nullptr, nullptr, &size);
       }},
      {"SetValue",
       [](HKEY k) {
         return setValue(k, u"v", REG_DWORD, {1, 0, 0, 0});
       }},
      {"DeleteValue", [](HKEY k) { return RegDeleteValueW(k, u"v"); }},
      {"EnumKey",
       [](HKEY k) {
         WCHAR n[16];
         DWORD cch = 16;
         return RegEnumKeyExW(k, 0, n, &cch, nullptr, nullptr, nullptr, nullptr);
       }},
      {"EnumValue",
       [](HKEY k) {
         WCHAR n[16];
         DWORD cch = 16;
         return RegEnumValueW(k, 0, n, &cch, nullptr, nullptr, nullptr, nullptr);
       }},
      {"QueryInfo",
       [](HKEY k) {
         DWORD n = 0;
         return RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
       }},
      {"OpenSubKey",
       [](HKEY k) {
         HKEY s = nullptr;
         return RegOpenKeyExW(k, u"sub", 0, KEY_READ, &s);
       }},
      {"CreateSubKey",
       [](HKEY k) {
         HKEY s = nullptr;
         return RegCreateKeyExW(k, u"sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr);
       }},
      {"DeleteSubKey", [](HKEY k) { return RegDeleteKeyW(k, u"sub"); }},
      {"DeleteTree", [](HKEY k) { return RegDeleteTreeW(k, nullptr); }},
      {"Flush", [](HKEY k) { return RegFlushKey(k); }},
  };
}

TEST_F(KeyTest, HandlesOnADeletedKeyFailWithKeyDeleted) {
  HKEY doomed = createKey(key_, u"parent\\doomed");
  ASSERT_EQ(setValue(doomed, u"v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(key_, u"parent"), ERROR_SUCCESS);
  // A new key of the same name is another key: the old handle does not reach it.
  RegCloseKey(createKey(key_, u"parent\\doomed\\sub"));

  // The new key has a sub-key named sub, so OpenSubKey would succeed if the old handle were
  // resolved by path. Closing remains valid, as the handle outlives its key.
  for (const HandleOperation& op : everyOperation()) EXPECT_EQ(op.run(doomed), ERROR_KEY_DELETED) << op.name;
  EXPECT_EQ(RegCloseKey(doomed), ERROR_SUCCESS);
}

TEST_F(KeyTest, ClosedAndUnknownHandlesAreInvalid) {
  HKEY closed = createKey(key_, u"k");
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  // The test relies on this number not being a handle that the registry has given out.
  HKEY unknown = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345678));
  for (HKEY handle : {closed, unknown, static_cast<HKEY>(nullptr)}) {
    for (const HandleOperation& op : everyOperation()) EXPECT_EQ(op.run(handle), ERROR_INVALID_HANDLE) << op.name;
    // For the first of the three handles this is a second close, which must be reported and not
    // quietly accepted.
    EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
  }
  // The key itself is still there.
  HKEY reopened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key_, u"k", 0, KEY_READ, &reopened), ERROR_SUCCESS);
  RegCloseKey(reopened);
}

TEST_F(KeyTest, AHandleOpenedForReadRefusesWrites) {
  HKEY sub = createKey(key_, u"ro\\existing");
  ASSERT_EQ(setValue(sub, u"v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(sub);
  HKEY ro = nullptr;
  // KEY_WOW64_64KEY selects a registry view and is no access right, so combining it with KEY_READ
  // must not open the way to writes.
  ASSERT_EQ(RegOpenKeyExW(key_, u"ro", 0, KEY_READ | KEY_WOW64_64KEY, &ro), ERROR_SUCCESS);
  ASSERT_EQ(setValue(key_, u"x", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);

  HKEY out = nullptr;
  EXPECT_EQ(setValue(ro, u"v", REG_DWORD, {2, 0, 0, 0}), ERROR_ACCESS_DENIED);
  // The value v lives in ro\existing and not in ro, so ERROR_ACCESS_DENIED instead of
  // ERROR_FILE_NOT_FOUND shows that rights are checked before the name is looked up.
  EXPECT_EQ(RegDeleteValueW(ro, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(ro, u"new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(ro, u"existing"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(ro, u"existing"), ERROR_ACCESS_DENIED);

  // Nothing changed; opening an existing key needs no right on the parent.
  EXPECT_EQ(subKeyNames(ro), (std::vector<std::u16string>{u"existing"}));
  // The create call only opens here, and the new handle gets full access although its parent
  // handle is read-only: rights belong to a handle and are not inherited.
  ASSERT_EQ(RegCreateKeyExW(ro, u"existing", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(queryValue(out, u"v").data, (Bytes{1, 0, 0, 0}));
  RegCloseKey(out);

  HKEY wo = nullptr;
  // KEY_WRITE includes neither querying values nor enumerating sub-keys, so the refusal works in
  // this direction too.
  ASSERT_EQ(RegOpenKeyExW(key_, u"ro", 0, KEY_WRITE, &wo), ERROR_SUCCESS);
  EXPECT_EQ(queryValue(wo, u"v").rc, ERROR_ACCESS_DENIED);
  WCHAR name[16];
  DWORD cch = 16;
  EXPECT_EQ(RegEnumKeyExW(wo, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(wo);
  RegCloseKey(ro);
}

// BRENMOOR_REGISTRY is changed while a handle is open. Calls then go to the newly named store, and
// a handle from the earlier store is refused there instead of reaching some key of the wrong file.
TEST(RegistryStore, FollowsTheNamedFileAndRefusesHandlesIntoAnotherOne) {
  brenmoor_testing::TempRoot root;
  HKEY inRoot = createKey(HKEY_CURRENT_USER, u"InRoot");
  ASSERT_EQ(setValue(inRoot, u"v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(root.path() + "/registry.db"));

  // The test does not create the elsewhere folder itself; the file check below therefore also
  // covers the making of missing folders.
  std::string other = root.path() + "/elsewhere/other.db";
  ::setenv("BRENMOOR_REGISTRY", other.c_str(), 1);
  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"InRoot", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(queryValue(inRoot, u"v").rc, ERROR_INVALID_HANDLE);
  RegCloseKey(createKey(HKEY_CURRENT_USER, u"InOther"));
  EXPECT_TRUE(std::filesystem::exists(other));

  ::unsetenv("BRENMOOR_REGISTRY");
  // Without the variable the first store is back with its content intact, and InOther did not leak
  // into it. The old handle is accepted again, so it can be closed.
  EXPECT_EQ(subKeyNames(HKEY_CURRENT_USER), (std::vector<std::u16string>{u"InRoot"}));
  EXPECT_EQ(RegCloseKey(inRoot), ERROR_SUCCESS);
}

}  // namespace
}  // namespace registry_test
