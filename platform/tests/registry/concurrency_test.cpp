// Writers in several processes and threads at once: every change is its own transaction, so
// none is lost and a key created by several writers at once is created exactly once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"

namespace registry_test {
namespace {

// Shared by the writers and the final check, which expects writers times this many values: 1000
// for two writers, 2000 for four. It has to stay at or below 100000, or the data of neighbouring
// writers would overlap.
constexpr int kValuesPerWriter = 500;

// The writer's number is part of the name, so no two writers set the same value: writer 1 and i 7
// give "w1-v7". Widening char by char is enough because the name is pure ASCII.
std::u16string valueName(int writer, int i) {
  std::string name = "w" + std::to_string(writer) + "-v" + std::to_string(i);
  return std::u16string(name.begin(), name.end());
}

// One writer's work: open the shared key, give it kValuesPerWriter values and a sub-key of its
// own. Returns false at the first failure.
bool writeShare(int writer, std::atomic<int>* createdShared = nullptr) {
  DWORD disposition = 0;
  HKEY shared = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared,
                      &disposition) != ERROR_SUCCESS)
    return false;
  // Forked children pass no counter, since an increment in a child's memory would not reach the
  // parent.
  if (createdShared && disposition == REG_CREATED_NEW_KEY) ++*createdShared;
  bool ok = true;
  // There is no batch around the loop, so the writers can interleave between any two values. The
  // first failure ends the loop and also skips the sub-key below.
  for (int i = 0; i < kValuesPerWriter && ok; ++i) {
    // The number is unique to writer and index, for example 300042 for writer 3 and i 42, so a
    // value stored under the wrong name shows up in the check.
    DWORD data = static_cast<DWORD>(writer * 100000 + i);
    ok = RegSetValueExW(shared, valueName(writer, i).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof(data)) == ERROR_SUCCESS;
  }
  std::u16string own = u"own" + valueName(writer, 0);
  HKEY sub = nullptr;
  ok = ok &&
       RegCreateKeyExW(shared, own.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) == ERROR_SUCCESS;
  if (sub) RegCloseKey(sub);
  RegCloseKey(shared);
  return ok;
}

// Counts are checked first, then the type and data of each value. Mismatches are summed into one
// number so that a broken run does not print a failure per value.
void expectAllValues(int writers) {
  HKEY shared = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Shared", 0, KEY_READ, &shared), ERROR_SUCCESS);
  DWORD values = 0, subKeys = 0;
  ASSERT_EQ(RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, static_cast<DWORD>(writers * kValuesPerWriter));
  EXPECT_EQ(subKeys, static_cast<DWORD>(writers));
  int wrong = 0;
  for (int w = 0; w < writers; ++w) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      DWORD data = 0, size = sizeof(data), type = 0;
      LONG rc =
          RegQueryValueExW(shared, valueName(w, i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
      if (rc != ERROR_SUCCESS || type != REG_DWORD || data != static_cast<DWORD>(w * 100000 + i)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  RegCloseKey(shared);
}

// Waits for a child with a bound; kills it when the bound passes. Returns its exit status or -1.
int waitForChild(pid_t pid, std::chrono::seconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 20 ms
    // until the deadline.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // A child ended by a signal has no exit status; -1 keeps it apart from the 0 and 1 the
    // children exit with.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST(RegistryConcurrent, ConcurrentProcessesWritingOneKeyLoseNoValue) {
  brenmoor_testing::TempRoot root;
  constexpr int kWriters = 2;
  // The pipe is a starting gate and carries no byte: a read returns only at end of file, when
  // every write end is closed. That is why each child first closes its own copy of start[1].
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it neither runs on into the rest of the test nor destroys
    // root.
    if (pid == 0) {
      // Both children start writing when the parent closes the pipe.
      ::close(start[1]);
      char c;
      (void)::read(start[0], &c, 1);
      ::_exit(writeShare(w) ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  // The bound counts from the start of each wait. EXPECT rather than ASSERT lets the second child
  // be reaped when the first has failed.
  for (pid_t pid : children) EXPECT_EQ(waitForChild(pid, std::chrono::seconds(90)), 0);
  expectAllValues(kWriters);
}

TEST(RegistryConcurrent, ConcurrentThreadsWritingOneKeyLoseNoValueAndCreateItOnce) {
  brenmoor_testing::TempRoot root;
  constexpr int kWriters = 4;
  std::atomic<int> created{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([w, &created, &failed] {
      if (!writeShare(w, &created)) ++failed;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(created.load(), 1);
  expectAllValues(kWriters);
}

// Success and ERROR_KEY_DELETED are both fine for the reader, whose timing is left open; the query
// after the join is the one that must see the deletion.
TEST(RegistryConcurrent, ConcurrentReadersSeeAKeyDeletedUnderThem) {
  brenmoor_testing::TempRoot root;
  HKEY key = createKey(HKEY_CURRENT_USER, u"Volatile");
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  // The reader borrows the handle, so key is closed only after the join; a closed handle would
  // give another error and be counted as unexpected.
  std::thread reader([&] {
    while (!stop) {
      DWORD data = 0, size = sizeof(data);
      LONG rc = RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
      if (rc != ERROR_SUCCESS && rc != ERROR_KEY_DELETED) ++unexpected;
      if (rc == ERROR_KEY_DELETED) return;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Volatile"), ERROR_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  reader.join();
  EXPECT_EQ(unexpected.load(), 0);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  RegCloseKey(key);
}

}  // namespace
}  // namespace registry_test
