// The machine key file: created private on first use, one key when processes start together,
// and a file that is not a private 32-byte key refused, never used or replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "platform/diag.h"
#include "protection_fixture.h"

namespace {

using namespace dpapi_test;
namespace fs = std::filesystem;

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(DataProtection, KeyFileIsCreatedPrivateOnFirstUse) {
  const mode_t previousMask = ::umask(0);  // a careless creation would leave the key open to all
  auto blob = protect(BytesOf(u"secret"));
  ::umask(previousMask);
  ASSERT_TRUE(blob) << "error " << GetLastError();

  struct stat st {};
  ASSERT_EQ(::stat(keyPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(filesIn(root_->path()), std::set<std::string>{"machine.key"}) << "no temporary file is left";

  const Bytes key = ReadFile(keyPath());
  ASSERT_TRUE(protect(BytesOf(u"more")));
  EXPECT_EQ(ReadFile(keyPath()), key) << "later uses keep the key";
  EXPECT_TRUE(unprotect(*blob));
}

TEST_F(DataProtection, MissingRootFolderIsCreatedForTheKey) {
  const std::string root = root_->path() + "/not/yet";
  ::setenv("BRENMOOR_ROOT", root.c_str(), 1);  // restored by the TempRoot
  auto blob = protect(BytesOf(u"secret"));
  ASSERT_TRUE(blob) << "error " << GetLastError();
  EXPECT_TRUE(fs::is_regular_file(root + "/machine.key"));
  EXPECT_TRUE(unprotect(*blob));
}

struct BadKeyFile {
  const char* name;
  std::function<void(const std::string& path)> make;
};

TEST_F(DataProtection, KeyFileThatIsNoPrivateKeyIsRefusedAndKept) {
  const Bytes key(32, 0xAB);
  const BadKeyFile cases[] = {
      {"readable by the group", [&](const std::string& p) { WriteFile(p, key, 0640); }},
      {"readable by all", [&](const std::string& p) { WriteFile(p, key, 0644); }},
      {"writable by others", [&](const std::string& p) { WriteFile(p, key, 0602); }},
      {"one byte short", [&](const std::string& p) { WriteFile(p, Bytes(31, 0xAB), 0600); }},
      {"one byte long", [&](const std::string& p) { WriteFile(p, Bytes(33, 0xAB), 0600); }},
      {"empty", [&](const std::string& p) { WriteFile(p, {}, 0600); }},
      {"a folder", [&](const std::string& p) { fs::create_directory(p); }},
      {"a link to a key",
       [&](const std::string& p) {
         WriteFile(p + ".real", key, 0600);
         fs::create_symlink(p + ".real", p);
       }},
  };
  const Bytes data = BytesOf(u"secret");
  for (const BadKeyFile& c : cases) {
    SCOPED_TRACE(c.name);
    switchMachine();
    c.make(keyPath());
    struct stat before {};
    ASSERT_EQ(::lstat(keyPath().c_str(), &before), 0);
    const Bytes content = fs::is_regular_file(fs::symlink_status(keyPath())) ? ReadFile(keyPath()) : Bytes();
    platform::ClearDebugOutput();

    EXPECT_FALSE(protect(data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEY_STATE));

    struct stat after {};
    ASSERT_EQ(::lstat(keyPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(ReadFile(keyPath()), content);
    }
    auto lines = platform::DebugOutputEntries();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::u16string& line) { return line.find(u"machine.key") != std::u16string::npos; }))
        << "the reason is told";
  }
}

// Processes that start together and protect at once, each finding no key yet, must all use the
// one key that ends up in the file: every blob opens afterwards.
TEST_F(DataProtection, ConcurrentFirstUseByProcessesAgreesOnOneKey) {
  constexpr int kProcesses = 8;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char ignored;
      (void)!::read(go[0], &ignored, 1);  // returns when the parent closes its end
      Bytes data = BytesOf(u"secret " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
      DATA_BLOB in = BlobOf(data);
      DATA_BLOB out{};
      if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) ::_exit(1);
      WriteFile(root_->path() + "/blob." + std::to_string(i), TakeBlob(out), 0600);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (pid_t pid : children) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
  }

  for (int i = 0; i < kProcesses; ++i) {
    SCOPED_TRACE(i);
    auto opened = unprotect(ReadFile(root_->path() + "/blob." + std::to_string(i)));
    ASSERT_TRUE(opened) << "made under another key";
    EXPECT_EQ(opened->data, BytesOf(u"secret " + std::u16string(1, static_cast<char16_t>(u'0' + i))));
  }
  std::set<std::string> expected{"machine.key"};
  for (int i = 0; i < kProcesses; ++i) expected.insert("blob." + std::to_string(i));
  EXPECT_EQ(filesIn(root_->path()), expected) << "no temporary file is left";
}

}  // namespace
