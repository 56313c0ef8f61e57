// Error reports, assertions, debug prints, description buffers and the hex dump.
#include "idebug.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diag.h"
#include "platform/text.h"
#include "plkernel.h"

namespace {

// Converts the stored wide entries to UTF-8, so that the tests can compare them with plain
// literals.
std::vector<std::string> DebugLines() {
  std::vector<std::string> lines;
  for (const auto& entry : platform::DebugOutputEntries()) lines.push_back(platform::WideToUtf8(entry));
  return lines;
}

// Owns copies of the strings: the text passed to the hook lies in a stack buffer of the report and
// is gone once error_print returns.
struct HookCall {
  std::string file;
  uint32_t line = 0;
  bool fatal = false;
  std::string text;
};
// The hook and the sink are plain function pointers without a context argument, so what they
// record has to be global.
std::vector<HookCall> g_hook_calls;
std::vector<std::string> g_traced;

void RecordHook(const char* file, uint32_t line, bool fatal, const char* text) {
  g_hook_calls.push_back({file, line, fatal, text});
}
void RecordTrace(const char* text) { g_traced.emplace_back(text); }

class ErrorReport : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearDebugOutput();
    g_hook_calls.clear();
    g_traced.clear();
  }
  // Hook and sink belong to the whole process; left installed, they would go on recording in later
  // tests.
  void TearDown() override {
    set_error_hook(nullptr);
    set_error_trace_sink(nullptr);
  }
};

TEST_F(ErrorReport, GoesToHookAndDebugOutputOnlyWhileNothingTraces) {
  set_error_hook(RecordHook);
  error_print(error_location("/src/h323/common/os/packet.cpp", 42, false, false), "bad %s %d", "len",
              7);
  ASSERT_EQ(g_hook_calls.size(), 1u);
  EXPECT_EQ(g_hook_calls[0].file, "packet.cpp");
  EXPECT_EQ(g_hook_calls[0].line, 42u);
  EXPECT_FALSE(g_hook_calls[0].fatal);
  // The hook's text has no line end, while the debug output below gets the same text with one.
  EXPECT_EQ(g_hook_calls[0].text, "bad len 7");
  EXPECT_EQ(DebugLines(), std::vector<std::string>{"bad len 7\n"});
  EXPECT_TRUE(g_traced.empty());
}

TEST_F(ErrorReport, TraceLineCarriesTheMarkFileAndLine) {
  set_error_trace_sink(RecordTrace);
  error_print(error_location("sockets.cpp", 9, false, false), "closed");
  EXPECT_EQ(g_traced, std::vector<std::string>{"@@*** ERROR *** (sockets.cpp 9) closed"});
}

TEST_F(ErrorReport, SystemErrorIsAppendedWithItsText) {
  set_error_hook(RecordHook);
  // Set before the location is built, because the constructor of error_location picks up the code.
  errno = 2;
  error_print(error_location("x/y.cpp", 1, true, false), "open failed");
  ASSERT_EQ(g_hook_calls.size(), 1u);
  EXPECT_EQ(g_hook_calls[0].text, "open failed (2:No such file or directory)");
}

TEST_F(ErrorReport, LongTextsAreCut) {
  set_error_hook(RecordHook);
  const std::string long_text(5000, 'a');
  error_print(error_location("a.cpp", 1, false, false), "%s", long_text.c_str());
  // The message buffer of 1024 bytes makes the cut, one byte being the terminator; the larger
  // report buffer is never filled here.
  EXPECT_EQ(g_hook_calls.at(0).text.size(), 1023u);
}

TEST(ErrorLocation, PathWithoutSeparatorIsKeptWhole) {
  EXPECT_STREQ(error_location("packet.cpp", 1, false, false).file, "packet.cpp");
  EXPECT_STREQ(error_location("a/b/packet.cpp", 1, false, false).file, "packet.cpp");
}

TEST(PlatformErrorText, KnownAndUnknownCodes) {
  char text[128];
  pl_error_text(2, text, sizeof text);
  EXPECT_STREQ(text, "No such file or directory");
  // pl_error_text is also expected to leave the code it was asked about as the last error.
  EXPECT_EQ(pl_last_error(), 2u);
  pl_error_text(987654, text, sizeof text);
  EXPECT_STREQ(text, "error 987654, class 'unknown' (see <unknown>)");
  EXPECT_EQ(pl_last_error(), 987654u);
  char small[8];
  pl_error_text(987654, small, sizeof small);
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(small, "error 9");
}

using AssertionDeathTest = ErrorReport;

// The alias reuses the fixture under a suite name ending in DeathTest, which googletest runs ahead
// of the other suites.
TEST_F(AssertionDeathTest, ReportsConditionAndLabelThenEnds) {
  const char* queue = "queued";
  // EXPECT_DEATH runs the statement in a child process and matches its standard error, so this
  // relies on the copy that fatal reports write there. The pattern leaves the line number open.
  EXPECT_DEATH(SDK_ASSERT(!queue, "~packet"),
               "@@\\*\\*\\* ERROR \\*\\*\\* \\(idebug_test.cpp [0-9]+\\) assertion <!queue> "
               "failed: ~packet");
  EXPECT_DEATH(SDK_FAIL("MAX_BUSY_TICKS"), "assertion <false> failed: MAX_BUSY_TICKS");
}

TEST(DebugPrint, TracedWithTheirPrefixesAndLineEnds) {
  platform::ClearDebugOutput();
  g_traced.clear();
  set_error_trace_sink(RecordTrace);
  dbg_printf("one %d", 1);
  dbg_print("two %d", 2);
  // This test does not use the fixture, so it has to remove the sink itself.
  set_error_trace_sink(nullptr);
  EXPECT_EQ(g_traced, (std::vector<std::string>{"dbg: one 1", "dbg two 2"}));
  EXPECT_EQ(DebugLines(), (std::vector<std::string>{"one 1\n", "two 2"}));
}

TEST(DebugPrint, LongLinesAreCutToTheirLimits) {
  platform::ClearDebugOutput();
  const std::string long_text(3000, 'b');
  dbg_printf("%s", long_text.c_str());
  dbg_print("%s", long_text.c_str());
  const auto lines = DebugLines();
  ASSERT_EQ(lines.size(), 2u);
  // 2045 characters of text and the line feed; dbg_print adds none and so may keep 2047.
  EXPECT_EQ(lines[0].size(), 2045u + 1);
  EXPECT_EQ(lines[1].size(), 2047u);
}

TEST(FormatBuffer, FormatsAppendsAndCuts) {
  char buffer[FORMAT_BUFFER_SIZE];
  EXPECT_EQ(format_buffer(buffer, "%s=%d", "n", 5), buffer);
  EXPECT_STREQ(buffer, "n=5");
  format_buffer_append(buffer, ", %s", "more");
  EXPECT_STREQ(buffer, "n=5, more");

  const std::string full(600, 'c');
  format_buffer(buffer, "%s", full.c_str());
  EXPECT_EQ(std::strlen(buffer), 511u);
  // The buffer already holds 511 characters, so the append has to return without touching it.
  format_buffer_append(buffer, "x");
  EXPECT_EQ(std::strlen(buffer), 511u);
  EXPECT_EQ(buffer[510], 'c');

  EXPECT_STREQ(unknown_text(buffer), "[unknown]");
}

TEST(PrintableChar, OnlyVisibleAsciiStays) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const char expected = byte >= 33 && byte <= 126 ? static_cast<char>(byte) : '.';
    EXPECT_EQ(printable_char(static_cast<uint8_t>(byte)), expected) << byte;
  }
}

TEST(Hexdump, ShortLastLineIsPaddedToTheColumns) {
  // Ten bytes give one full line and one of two bytes. They include both a blank and 0x7f, which
  // must print as dots, and '~', the last character shown as itself.
  const uint8_t bytes[10] = {'A', 0x00, 0x7f, 0xff, 'z', ' ', '0', '~', 0x12, 'q'};
  testing::internal::CaptureStdout();
  hexdump(bytes, 10);
  // Null data and length 0 must print nothing, so the expected text is that of the first call
  // alone.
  hexdump(nullptr, 4);
  hexdump(bytes, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string indent(15, ' ');
  // The six missing bytes of the second line are padded with 6 * 3 = 18 blanks in the hex column
  // and 6 * 2 = 12 in the character column.
  EXPECT_EQ(out, indent + "| 41 00 7f ff 7a 20 30 7e  | A . . . z . 0 ~  | \n" + indent +
                     "| 12 71 " + std::string(18, ' ') + " | . q " + std::string(12, ' ') +
                     " | \n");
}

}  // namespace
