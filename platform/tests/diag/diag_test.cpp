/*
 * Checks the debugger output, the system's message texts, message boxes and failed assertions.
 * Most results are read back from one shared list of debug output entries, so a test clears the
 * list before it writes what it will count. That list fills only while keeping is switched on,
 * which the test program's main does before the tests run. The listener, that switch and the
 * assertion handler are shared too, so a test that changes one sets it back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diag.h"

namespace {

TEST(DebugOutput, KeepsWhatWasWrittenNarrowAsWindows1252) {
  platform::ClearDebugOutput();
  OutputDebugStringW(u"wide \u20ac\n");
  OutputDebugStringA("narrow \x80\xe4\n");  // euro sign and a-umlaut in Windows-1252
  auto entries = platform::DebugOutputEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], u"wide \u20ac\n");
  EXPECT_EQ(entries[1], u"narrow \u20ac\u00e4\n");
}

TEST(DebugOutput, ListenerSeesEveryEntryAndMayWriteItself) {
  platform::ClearDebugOutput();
  std::u16string seen;
  platform::SetDebugOutputListener([&](std::u16string_view text) {
    // Appended before the nested write, which gives the order "pingpong". The nested call brings
    // "pong", which no longer matches, so the recursion ends there.
    seen += text;
    if (text == u"ping") OutputDebugStringW(u"pong");  // must not deadlock
  });
  OutputDebugStringW(u"ping");
  // The listener refers to the local text above and must be gone before that is destroyed.
  platform::SetDebugOutputListener(nullptr);
  EXPECT_EQ(seen, u"pingpong");
}

// A process where nothing reads the debugger output stores nothing; a listener alone still sees
// every entry. (stderr output, when BRENMOOR_DEBUG_OUTPUT is set, counts as a reader.)
TEST(DebugOutput, NothingIsKeptWhenNobodyReads) {
  if (std::getenv("BRENMOOR_DEBUG_OUTPUT")) GTEST_SKIP() << "stderr reads the debugger output";
  platform::ClearDebugOutput();
  platform::KeepDebugOutputEntries(false);
  EXPECT_FALSE(platform::IsDebugOutputRead());
  OutputDebugStringW(u"unread");
  std::u16string seen;
  platform::SetDebugOutputListener([&](std::u16string_view text) { seen += text; });
  EXPECT_TRUE(platform::IsDebugOutputRead());
  OutputDebugStringA("heard");
  platform::SetDebugOutputListener(nullptr);
  // Switched on again only after "heard" was written, so the list is still empty below and "kept"
  // is its first entry.
  platform::KeepDebugOutputEntries(true);
  EXPECT_EQ(seen, u"heard");
  EXPECT_TRUE(platform::DebugOutputEntries().empty());
  OutputDebugStringW(u"kept");
  EXPECT_EQ(platform::DebugOutputEntries(), std::vector<std::u16string>{u"kept"});
}

TEST(FormatMessage, SystemTextsEndInCrLfAndUnknownCodesFail) {
  char narrow[256];
  DWORD n = FormatMessageA(platform::FORMAT_MESSAGE_FROM_SYSTEM | platform::FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           ERROR_FILE_NOT_FOUND, 0, narrow, sizeof narrow, nullptr);
  EXPECT_STREQ(narrow, "The system cannot find the file specified.\r\n");
  // The count leaves out the terminating zero.
  EXPECT_EQ(n, std::strlen(narrow));

  LPWSTR allocated = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer to fill
  // in, hence the cast. The text then belongs to the caller, who frees it with LocalFree.
  n = FormatMessageW(platform::FORMAT_MESSAGE_FROM_SYSTEM | platform::FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                     ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated, n), u"Access is denied.\r\n");
  LocalFree(allocated);

  EXPECT_EQ(FormatMessageA(platform::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345, 0, narrow, sizeof narrow, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(platform::ERROR_MR_MID_NOT_FOUND));

  char tiny[4];
  // A buffer too small for the text gives zero and an error, not a shortened text.
  EXPECT_EQ(FormatMessageA(platform::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, tiny, sizeof tiny, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(MessageBox, BecomesDebugOutputAndNeverTakesTheDestructiveChoice) {
  platform::ClearDebugOutput();
  // A question is answered No, while a box with only an OK button returns IDOK.
  EXPECT_EQ(MessageBoxW(nullptr, u"End the telephony service?", u"zor", platform::MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "failed", "ASSERTION FAILURE", platform::MB_OK | platform::MB_SERVICE_NOTIFICATION), IDOK);
  auto entries = platform::DebugOutputEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], u"MessageBox [zor]: End the telephony service?\n");
  EXPECT_EQ(entries[1], u"MessageBox [ASSERTION FAILURE]: failed\n");
}

// The handler is a plain function and can capture nothing, so what it saw is kept in static
// members.
struct Caught {
  static inline int count = 0;
  static inline std::string expression;
  static void handler(const char*, int, const char* expr, const char*) {
    ++count;
    expression = expr;
  }
};

TEST(Assertions, GoToTheInstalledHandlerAndOtherwiseToTheLog) {
  // Replaces the handler from main, which would turn the deliberate failure below into a failure
  // of this test.
  auto previous = platform::SetAssertionHandler(&Caught::handler);
  int one = 1;
  BRENMOOR_ASSERT(one == 2);
  BRENMOOR_ASSERT(one == 1);
  EXPECT_EQ(Caught::count, 1);
  EXPECT_EQ(Caught::expression, "one == 2");

  platform::SetAssertionHandler(nullptr);  // the default: a log line, nothing else
  platform::ClearDebugOutput();
  BRENMOOR_ASSERT_MSG(one == 3, "why");
  auto entries = platform::DebugOutputEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find(u"Assertion failed: one == 3 (why)"), std::u16string::npos);
  // Without this, failed assertions in later tests would only be logged.
  platform::SetAssertionHandler(previous);
}

}  // namespace
