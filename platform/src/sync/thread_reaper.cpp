#include "thread_reaper.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace platform::sync_detail {

namespace {

// How long process exit waits for threads whose routines have already returned.
constexpr std::chrono::milliseconds kExitJoinBound{2000};

timespec RealtimeAfter(std::chrono::milliseconds bound) {
  timespec when{};
  clock_gettime(CLOCK_REALTIME, &when);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count() + when.tv_nsec;
  when.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
  when.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return when;
}

}  // namespace

ThreadReaper& ThreadReaper::Instance() {
  // Never destroyed: threads may still end while static objects go.
  static ThreadReaper* const reaper = [] {
    auto* created = new ThreadReaper;
    std::atexit([] { Instance().JoinAll(kExitJoinBound); });
    return created;
  }();
  return *reaper;
}

bool ThreadReaper::InOwnProcess() const { return ::getpid() == owner_; }

void ThreadReaper::Ended(pthread_t thread) {
  std::lock_guard lock(mutex_);
  ended_.push_back(thread);
}

void ThreadReaper::ReapExited() {
  if (!InOwnProcess()) return;
  std::lock_guard lock(mutex_);
  std::erase_if(ended_, [](pthread_t thread) { return pthread_tryjoin_np(thread, nullptr) == 0; });
}

bool ThreadReaper::JoinAll(std::chrono::milliseconds bound) {
  if (!InOwnProcess()) return true;
  const timespec deadline = RealtimeAfter(bound);
  for (;;) {
    std::vector<pthread_t> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(ended_);
    }
    if (batch.empty()) return true;
    // Joined outside the lock: a thread ending meanwhile must be able to name itself.
    std::vector<pthread_t> left;
    for (pthread_t thread : batch)
      if (pthread_timedjoin_np(thread, nullptr, &deadline) != 0) left.push_back(thread);
    if (!left.empty()) {
      std::lock_guard lock(mutex_);
      ended_.insert(ended_.end(), left.begin(), left.end());
      return false;
    }
  }
}

size_t ThreadReaper::Pending() const {
  std::lock_guard lock(mutex_);
  return ended_.size();
}

}  // namespace platform::sync_detail
