#include <gtest/gtest.h>

#include <sys/stat.h>

#include "brenmoor_testing/temp_root.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

using brenmoor_testing::TempRoot;

struct PathCase {
  const char16_t* windows;
  const char* nativeBelowRoot;  // joined to the root; nullptr when `native` holds
  const char* native;
};

TEST(Paths, WindowsPathsMapBelowTheRootAndNeverClimbOut) {
  TempRoot root;
  const PathCase cases[] = {
      {u"c:\\zor.txt", "/c/zor.txt", nullptr},
      {u"C:\\Program Files\\zor\\x.log", "/c/Program Files/zor/x.log", nullptr},
      {u"d:/a/b", "/d/a/b", nullptr},
      {u"c:\\a\\.\\b\\..\\c", "/c/a/c", nullptr},
      {u"c:\\..\\..\\etc\\passwd", "/c/etc/passwd", nullptr},
      {u"c:", "/c", nullptr},
      {u"\\work\\build\\brenmoor.zor", nullptr, "/work/build/brenmoor.zor"},
      {u"\\..\\tmp", nullptr, "/tmp"},
      {u"sub\\file.txt", nullptr, "sub/file.txt"},
  };
  for (const auto& c : cases) {
    std::string expected = c.native ? c.native : root.path() + c.nativeBelowRoot;
    EXPECT_EQ(platform::ToNativePath(std::u16string_view(c.windows)), expected);
  }
}

TEST(Paths, NativePathsComeBackInWindowsForm) {
  TempRoot root;
  EXPECT_EQ(platform::ToWindowsPath(root.path() + "/c/zor.txt"), u"c:\\zor.txt");
  EXPECT_EQ(platform::ToWindowsPath(root.path() + "/c"), u"c:\\");
  EXPECT_EQ(platform::ToWindowsPath("/work/build/brenmoor.zor"), u"\\work\\build\\brenmoor.zor");
  // A folder below the root that is not a drive letter stays a native path.
  EXPECT_EQ(platform::ToWindowsPath(root.path() + "/cc/x")[0], u'\\');
  for (const char16_t* p : {u"c:\\a\\b.txt", u"\\opt\\x"})
    EXPECT_EQ(platform::ToWindowsPath(platform::ToNativePath(std::u16string_view(p))), p);
}

TEST(Paths, RootDefaultsWhenUnset) {
  TempRoot root;
  ::unsetenv("BRENMOOR_ROOT");
  EXPECT_EQ(platform::BrenmoorRoot(), "/var/lib/brenmoor");
  ::setenv("BRENMOOR_ROOT", "", 1);
  EXPECT_EQ(platform::BrenmoorRoot(), "/var/lib/brenmoor");
}

TEST(Files, CreateWriteFindAndDelete) {
  TempRoot root;
  ASSERT_TRUE(platform::CreateDirectories(u"c:\\a\\b"));
  struct stat st {};
  ASSERT_EQ(::stat((root.path() + "/c/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  FILE* f = platform::OpenFile(u"c:\\a\\b\\note.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("1234", f);
  std::fclose(f);
  EXPECT_TRUE(platform::FileExists(u"C:\\A\\..\\a\\b\\note.txt"));
  EXPECT_FALSE(platform::FileExists(u"c:\\a\\b"));  // a folder is not a file

  EXPECT_TRUE(DeleteFileW(u"c:\\a\\b\\note.txt"));
  EXPECT_FALSE(DeleteFileW(u"c:\\a\\b\\note.txt"));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platform::OpenFile(u"c:\\missing\\x", "r"), nullptr);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
