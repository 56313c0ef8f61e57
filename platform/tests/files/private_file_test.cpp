// Files the system writes for itself: mode 0600 below the root, never through a link, never in
// a folder others may write to, never outside the root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "brenmoor_testing/temp_root.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

using brenmoor_testing::TempRoot;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool WriteThrough(std::u16string_view path, const char* mode, const char* text) {
  FILE* file = platform::OpenPrivateFile(path, mode);
  if (file == nullptr) return false;
  std::fputs(text, file);
  std::fclose(file);
  return true;
}

TEST(PrivateFile, NewFilesAndFoldersArePrivate) {
  TempRoot root;
  ASSERT_TRUE(WriteThrough(u"c:\\logs\\deep\\a.log", "w", "one"));
  EXPECT_EQ(ModeOf(root.path() + "/c/logs/deep/a.log"), 0600u);
  EXPECT_EQ(ModeOf(root.path() + "/c/logs/deep"), 0700u);
  EXPECT_EQ(ReadAll(root.path() + "/c/logs/deep/a.log"), "one");
}

TEST(PrivateFile, WriteEmptiesAppendAddsAndAnOpenFileIsNarrowed) {
  TempRoot root;
  ASSERT_TRUE(platform::CreateDirectories(u"c:\\"));
  const std::string native = root.path() + "/c/zor.txt";
  {
    std::ofstream(native) << "old text";
  }
  ::chmod(native.c_str(), 0644);
  ASSERT_TRUE(WriteThrough(u"c:\\zor.txt", "w", "new"));
  EXPECT_EQ(ReadAll(native), "new");
  EXPECT_EQ(ModeOf(native), 0600u);
  ASSERT_TRUE(WriteThrough(u"c:\\zor.txt", "ab", "+more"));
  EXPECT_EQ(ReadAll(native), "new+more");
}

struct RefusalCase {
  const char* what;
  std::function<std::u16string(const std::string& root)> prepare;  // gives the path to open
  const char* mode;
  DWORD error;
};

TEST(PrivateFile, RefusesWhatOthersCouldReachOrRedirect) {
  const RefusalCase cases[] = {
      {"outside the root",
       [](const std::string& root) { return platform::ToWindowsPath(root + "-elsewhere/x.log"); }, "w",
       ERROR_ACCESS_DENIED},
      {"a folder others may write to",
       [](const std::string& root) {
         platform::CreateDirectories(u"c:\\shared");
         ::chmod((root + "/c/shared").c_str(), 0777);
         return std::u16string(u"c:\\shared\\x.log");
       },
       "a", ERROR_ACCESS_DENIED},
      {"a folder in place of the file",
       [](const std::string&) {
         platform::CreateDirectories(u"c:\\dir.log");
         return std::u16string(u"c:\\dir.log");
       },
       "a", ERROR_ACCESS_DENIED},
      {"a reading mode", [](const std::string&) { return std::u16string(u"c:\\r.log"); }, "r",
       ERROR_INVALID_PARAMETER},
      {"an update mode", [](const std::string&) { return std::u16string(u"c:\\r.log"); }, "w+",
       ERROR_INVALID_PARAMETER},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempRoot root;
    const std::u16string path = c.prepare(root.path());
    platform::SetLastError(0);
    FILE* file = platform::OpenPrivateFile(path, c.mode);
    EXPECT_EQ(file, nullptr);
    if (file) std::fclose(file);
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(c.error));
  }
}

TEST(PrivateFile, ALinkIsNeitherFollowedNorItsTargetEmptied) {
  TempRoot root;
  ASSERT_TRUE(platform::CreateDirectories(u"c:\\"));
  const std::string target = root.path() + "/secret";
  std::ofstream(target) << "keep";
  ASSERT_EQ(::symlink(target.c_str(), (root.path() + "/c/zor.txt").c_str()), 0);
  platform::SetLastError(0);
  EXPECT_EQ(platform::OpenPrivateFile(u"c:\\zor.txt", "w"), nullptr);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadAll(target), "keep");
}

}  // namespace
