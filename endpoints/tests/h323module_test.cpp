// The endpoints' host interface: the process's trace host and starting without an endpoint client.
#include "h323module.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/format.h"

namespace {

class RecordingHost : public h323module {
 public:
  void trace(DWORD dwMask, LPCWSTR pszFormat, ...) override {
    va_list args;
    va_start(args, pszFormat);
    std::u16string line = platform::VFormatW(pszFormat, args);
    va_end(args);
    std::lock_guard lock(m_mtx);
    m_lines.push_back({dwMask, std::move(line)});
  }
  struct Line {
    DWORD mask;
    std::u16string text;
  };
  std::vector<Line> Lines() {
    std::lock_guard lock(m_mtx);
    return m_lines;
  }
  void Start() { startH323(u"http-user", u"secret", u"ep-user", u"127.0.0.1", 80, u"ZOR EP", "<epconfig/>"); }
  void Stop() { startH323(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr); }

 private:
  std::mutex m_mtx;
  std::vector<Line> m_lines;
};

TEST(H323Module, StopWithoutStartDoesNothing) {
  RecordingHost host;
  host.Stop();
  EXPECT_TRUE(host.Lines().empty());
  EXPECT_EQ(h323module::TraceHost(), nullptr);
  EXPECT_EQ(host.Client(), nullptr);
  EXPECT_EQ(host.EndpointPBX(), nullptr);
}

// This build has no endpoint client: starting says so at the configuration-error level, holds
// nothing, and never shows the password.
TEST(H323Module, StartReportsThatNoEndpointsAreAvailable) {
  RecordingHost host;
  host.Start();
  const std::vector<RecordingHost::Line> lines = host.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].mask, 0x800000u);
  EXPECT_NE(lines[0].text.find(u"virtual endpoints are not available"), std::u16string::npos);
  EXPECT_EQ(lines[0].text.find(u"secret"), std::u16string::npos);
  EXPECT_EQ(host.Client(), nullptr);
  EXPECT_EQ(host.EndpointPBX(), nullptr);
  host.Stop();
  EXPECT_EQ(host.Lines().size(), 1u);  // stopping has nothing to report
}

TEST(H323Module, TheHostStartedLastIsTheTraceHostUntilItGoes) {
  auto first = std::make_unique<RecordingHost>();
  RecordingHost second;
  first->Start();
  EXPECT_EQ(h323module::TraceHost(), first.get());
  second.Start();
  EXPECT_EQ(h323module::TraceHost(), &second);
  first.reset();  // not the trace host: changes nothing
  EXPECT_EQ(h323module::TraceHost(), &second);
  auto third = std::make_unique<RecordingHost>();
  third->Start();
  third.reset();  // the trace host goes: no host is left to dangle
  EXPECT_EQ(h323module::TraceHost(), nullptr);
}

}  // namespace
