// Installing the crash handlers from a thread that ends afterwards.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/crash.h"

namespace {

LONG KeepSearching(platform::EXCEPTION_POINTERS*) { return platform::EXCEPTION_CONTINUE_SEARCH; }

stack_t CurrentAlternateStack() {
  stack_t current;
  std::memset(&current, 0, sizeof current);
  ::sigaltstack(nullptr, &current);
  return current;
}

// A thread that already has an alternate stack keeps it: its owner frees it when the thread ends
// (a sanitizer's runtime does so), and must not find our stack in its place. Installing from a
// thread that then ends leaves the process running; under AddressSanitizer it aborted here.
TEST(CrashHandlers, InstalledByAThreadThatEndsKeepTheThreadsOwnAlternateStack) {
  std::vector<char> own(256 * 1024);
  void* seen = nullptr;
  std::thread installer([&] {
    stack_t before = CurrentAlternateStack();
    if (before.ss_flags & SS_DISABLE) {
      stack_t stack;
      std::memset(&stack, 0, sizeof stack);
      stack.ss_sp = own.data();
      stack.ss_size = own.size();
      ASSERT_EQ(::sigaltstack(&stack, nullptr), 0);
      before = CurrentAlternateStack();
    }
    const auto previous = platform::SetUnhandledExceptionFilter(KeepSearching);
    seen = CurrentAlternateStack().ss_sp;
    EXPECT_EQ(seen, before.ss_sp);
    platform::SetUnhandledExceptionFilter(previous);
    if (before.ss_sp == own.data()) {
      stack_t off;
      std::memset(&off, 0, sizeof off);
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
  });
  installer.join();
  EXPECT_NE(seen, nullptr);
  std::thread later([] {});
  later.join();
}

}  // namespace
