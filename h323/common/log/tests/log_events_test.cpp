// The LOG events as the engines build them (the text's prefix, the bound of a formatted text,
// the trace line) and log_split_port's reading of an HTTP path.
#include <gtest/gtest.h>

#include <string>

#include "log_events.h"
#include "log_module.h"
#include "packet.h"
#include "stack_test_host.h"

namespace {

using sdk_testing::StackTestHost;
using sdk_testing::TakeText;

std::string Traced() {
  // Only the newest captured line counts, so a test reads it right after the event it checks; with
  // nothing captured the answer is an empty string.
  const auto& lines = StackTestHost::instance().trace_lines();
  return lines.empty() ? "" : lines.back();
}

class LogEventsTest : public ::testing::Test {
 protected:
  // The host is one instance shared by the tests, so lines left by an earlier test would otherwise
  // show up in Traced and in the check for an empty trace.
  void SetUp() override { StackTestHost::instance().clear_captures(); }
};

TEST_F(LogEventsTest, PacketTextGetsNameAndClassInFrontAndIsTraced) {
  LOG_PACKET e("VOIP0", 3, new packet("hello", 5));
  EXPECT_EQ(e.flag, 0);
  EXPECT_EQ(Traced(), "LOG VOIP0 3 hello");
  EXPECT_EQ(TakeText(e.take_data()), "VOIP0 3 hello");
}

TEST_F(LogEventsTest, TraceShowsAtMost511CharactersOfALongText) {
  const std::string long_text(3000, 'z');
  LOG_PACKET e("H323", 65535, new packet(long_text.data(), static_cast<int>(long_text.size())));
  // The 511 characters include name and class but not "LOG ": "H323 65535 " takes 11, which leaves
  // 500 of the z's. The packet itself keeps the whole text.
  EXPECT_EQ(Traced(), "LOG " + ("H323 65535 " + long_text).substr(0, 511));
  EXPECT_EQ(TakeText(e.take_data()), "H323 65535 " + long_text);
}

TEST_F(LogEventsTest, FormattedTextIsCutAt999Characters) {
  const std::string long_text(2000, 'y');
  LOG_PACKET traced("RAS0", 1, "%s=%u", "calls", 7u);
  EXPECT_EQ(TakeText(traced.take_data()), "RAS0 1 calls=7");
  EXPECT_EQ(Traced(), "LOG RAS0 1 calls=7");

  LOG_PACKET cut("RAS0", 1, "%s", long_text.c_str());
  // The prefix counts towards the bound: "RAS0 1 " takes 7 characters, so 992 of the y's remain.
  EXPECT_EQ(TakeText(cut.take_data()), ("RAS0 1 " + long_text).substr(0, 999));
}

TEST_F(LogEventsTest, ArgumentListFormIsNotTraced) {
  auto make = [](const char* format, ...) {
    va_list args;
    va_start(args, format);
    LOG_PACKET e("Q931", 2, format, args);
    va_end(args);
    // The text is taken out here because the event ends with the lambda.
    return TakeText(e.take_data());
  };
  EXPECT_EQ(make("%s %i", "cause", 16), "Q931 2 cause 16");
  EXPECT_TRUE(StackTestHost::instance().trace_lines().empty());
}

TEST_F(LogEventsTest, EventsPrintTheirNamesAndAnUntakenTextIsDeleted) {
  char name[32];
  LOG_START start;
  start.print_name(name, sizeof name);
  EXPECT_STREQ(name, "LOG_START");
  EXPECT_EQ(start.code, 0xC00u);
  LOG_PACKET text(new packet("x", 1), 1);
  text.print_name(name, sizeof name);
  EXPECT_STREQ(name, "LOG_PACKET");
  EXPECT_EQ(text.code, 0xC01u);
  EXPECT_EQ(text.flag, 1);
  EXPECT_EQ(*text.packet_ref(), text.data);
  // Nobody took the text, so the event still owns it and discard has to clear the pointer as well.
  text.discard();
  EXPECT_EQ(text.data, nullptr);
}

TEST(LogSplitPort, PathMayCarryThePort) {
  const struct {
    const char* path;
    const char* rest;
    uint16_t port;
  } rows[] = {
      {":8080/syslog.cgi", "/syslog.cgi", 8080},
      {":0x50/x", "/x", 80},
      {":8080", "", 0},
      {"/plain", "/plain", 0},
      {":/x", "/x", 0},
      {":65535/x", "/x", 65535},
      // No number up to 65535 before the slash: port 0 (80), never a wrapped value.
      {":65536/x", "/x", 0},
      {":70000/x", "/x", 0},
      {":-1/x", "/x", 0},
      {":12x/x", "/x", 0},
      {": 7/x", "/x", 0},
      {":000000000000000080/x", "/x", 0},
  };
  for (const auto& row : rows) {
    // Starts at 0 for each row, so ":8080" and "/plain", which leave the port alone, also expect
    // 0. The long row of zeros does not fit the 16-byte word, so an empty word is read as the
    // port.
    uint16_t port = 0;
    EXPECT_STREQ(log_split_port(row.path, port), row.rest) << row.path;
    EXPECT_EQ(port, row.port) << row.path;
  }
}

}  // namespace
