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

}  // namespace
