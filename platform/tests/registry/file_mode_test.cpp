// The store's files are private to their user whatever the umask of the process that creates
// them: the store keeps protected passwords and the settings the provider trusts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "registry_fixture.h"

namespace registry_test {
namespace {

// The process's umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// The registry store named for one scope.
class ScopedStore {
 public:
  explicit ScopedStore(std::string path) : path_(std::move(path)) { ::setenv("BRENMOOR_REGISTRY", path_.c_str(), 1); }
  ~ScopedStore() { ::unsetenv("BRENMOOR_REGISTRY"); }
  ScopedStore(const ScopedStore&) = delete;
  ScopedStore& operator=(const ScopedStore&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << path << " is missing";
    return 0;
  }
  return st.st_mode & 07777;
}

// A write keeps the store, its write-ahead log and its shared-memory index on disk while the
// connection stays open.
void writeSomething() {
  HKEY key = createKey(HKEY_CURRENT_USER, u"Software\\Mode");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(setValue(key, u"v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(key);
}

void expectModes(const std::string& store, mode_t expected) {
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_EQ(modeOf(store + suffix), expected) << "file " << store << suffix;
}

TEST(RegistryStoreFiles, ANewStoreAndItsLogAndIndexAre0600WhateverTheUmask) {
  brenmoor_testing::TempRoot root;
  // Permissive, the usual one, and one that would leave the owner without write access.
  for (mode_t mask : {mode_t{0000}, mode_t{0022}, mode_t{0277}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ScopedStore store(root.path() + "/store-" + std::to_string(mask) + ".db");
    {
      ScopedUmask umask(mask);
      writeSomething();
    }
    expectModes(store.path(), 0600);
  }
}

TEST(RegistryStoreFiles, AnExistingStoreKeepsItsModeAndItsNewFilesTakeIt) {
  brenmoor_testing::TempRoot root;
  ScopedStore store(root.path() + "/shared.db");
  const int fd = ::open(store.path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
  ASSERT_GE(fd, 0);
  ::fchmod(fd, 0640);
  ::close(fd);
  {
    ScopedUmask umask(0);
    writeSomething();
  }
  expectModes(store.path(), 0640);
}

}  // namespace
}  // namespace registry_test
