// The library's trace lines reach the process's trace function with their own text and in
// order, whatever an earlier line or a line traced from inside the trace function left in the
// thread's buffer.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "pbx_trace.h"
#include "platform/format.h"

namespace {

std::vector<std::u16string> g_lines;
bool g_traceFromInside = false;

void Capture(DWORD, LPCWSTR format, ...) {
  // Traces through the library itself before it reads the line it was handed.
  if (g_traceFromInside) {
    g_traceFromInside = false;
    pbxtrace::Trace(pbxtrace::kDetails, u"inner %d", 2);
  }
  va_list args;
  va_start(args, format);
  g_lines.push_back(platform::VFormatW(format, args));
  va_end(args);
}

// The typed output, as the provider's is: formats the line itself.
void CaptureArgs(DWORD, const platform::format_detail::FormatString<char16_t>& format,
                 const platform::format_detail::Arg* args, size_t count) {
  g_lines.push_back(u"typed: " + platform::format_detail::FormatArgs(format, args, count));
}

class PbxTrace : public testing::Test {
 protected:
  void SetUp() override {
    pbxtrace::Install(&Capture, 0xFFFFFFFF);
    g_lines.clear();
  }
};

TEST_F(PbxTrace, LinesKeepTheirTextAndOrder) {
  const std::u16string longText(6000, u'x');  // beyond what the thread's buffer keeps
  pbxtrace::Trace(pbxtrace::kOperations, u"SOAP::%d:%s: calling...", 3, u"UserHold");
  pbxtrace::Trace(pbxtrace::kDetails, u"long %s", longText);
  pbxtrace::Trace(pbxtrace::kWarnings, u"short");
  pbxtrace::Trace(pbxtrace::kDetails, u"call=0x%x user=%S", 0x2Au, "alice");
  const std::vector<std::u16string> expected = {u"SOAP::3:UserHold: calling...", u"long " + longText, u"short",
                                                u"call=0x2a user=alice"};
  EXPECT_EQ(g_lines, expected);
}

TEST_F(PbxTrace, ALineTracedFromInsideTheTraceFunctionLeavesTheOuterLineWhole) {
  g_traceFromInside = true;
  pbxtrace::Trace(pbxtrace::kDetails, u"outer %s", u"text");
  pbxtrace::Trace(pbxtrace::kDetails, u"after");
  const std::vector<std::u16string> expected = {u"inner 2", u"outer text", u"after"};
  EXPECT_EQ(g_lines, expected);
}

// With a typed output every Trace line goes there, formatted once, and so does a body dump, a
// text already made, with its length.
TEST_F(PbxTrace, ATypedOutputTakesEveryTraceLine) {
  pbxtrace::Install(&Capture, 0xFFFFFFFF, nullptr, &CaptureArgs);
  pbxtrace::Trace(pbxtrace::kOperations, u"Poll ok (user:%d/call:%d)", 0, 2);
  pbxtrace::Trace(pbxtrace::kDetails, u"found No type %s: %S", u"e164", "+4930");
  pbxtrace::Install(&Capture, pbxtrace::kDumpSwitch | pbxtrace::kDump, nullptr, &CaptureArgs);
  pbxtrace::DumpBuffer dump;
  pbxtrace::DumpSoapBody("<a/>", dump);
  const std::vector<std::u16string> expected = {u"typed: Poll ok (user:0/call:2)", u"typed: found No type e164: +4930",
                                                u"typed: SOAPDUMP::(((<a/>)))"};
  EXPECT_EQ(g_lines, expected);
}

// A dump shows the body's bytes one character each, passwords hidden, and ends at a zero byte
// as the trace function's C string did: through the typed output as through the trace function.
TEST_F(PbxTrace, ADumpReadsAlikeThroughEitherOutput) {
  struct Case {
    std::string body;
    std::u16string line;
  };
  const Case cases[] = {
      {"<a/>", u"SOAPDUMP::(((<a/>)))"},
      {"caf\xC3\xA9", u"SOAPDUMP::(((caf\u00C3\u00A9)))"},
      {"<u pwd=\"s\"/>", u"SOAPDUMP::(((<u pwd=\"<passwordhidden>\"/>)))"},
      {std::string("<a>\0</a>", 8), u"SOAPDUMP::(((<a>"},
      {std::string("\0", 1), u"SOAPDUMP::((("},
      {"", u"SOAPDUMP::((()))"},
      {std::string(3000, 'x'), u"SOAPDUMP::(((" + std::u16string(pbxtrace::kShownBodyLimit, u'x') + u")))"},
      // a zero that the hidden password pushes out of the part shown does not end the line
      {"<u pwd=\"s\"/>" + std::string(2026, 'x') + std::string("\0abc", 4),
       u"SOAPDUMP::(((<u pwd=\"<passwordhidden>\"/>" + std::u16string(pbxtrace::kShownBodyLimit - 27, u'x') + u")))"},
  };
  for (const bool typed : {false, true}) {
    pbxtrace::Install(&Capture, pbxtrace::kDumpSwitch | pbxtrace::kDump, nullptr, typed ? &CaptureArgs : nullptr);
    pbxtrace::DumpBuffer dump;  // one buffer for every case, as a link keeps it
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(typed ? "typed: " : "format: ") + c.body.substr(0, 20));
      g_lines.clear();
      pbxtrace::DumpSoapBody(c.body, dump);
      ASSERT_EQ(g_lines.size(), 1u);
      EXPECT_EQ(g_lines[0], (typed ? u"typed: " : u"") + c.line);
    }
  }
}

}  // namespace
