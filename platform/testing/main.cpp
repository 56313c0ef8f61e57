// GoogleTest main for every test program: a failed assertion of the system fails the running
// test instead of only being logged.
#include <gtest/gtest.h>

#include "platform/diag.h"

namespace {
void failTest(const char* file, int line, const char* expression, const char* message) {
  ADD_FAILURE_AT(file, line) << "assertion failed: " << expression << (message ? " (" : "")
                             << (message ? message : "") << (message ? ")" : "");
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::SetAssertionHandler(&failTest);
  // Tests read what the system wrote to the debugger output.
  platform::KeepDebugOutputEntries(true);
  return RUN_ALL_TESTS();
}
