// The line connection as TAPI sees it through the provider: a second lineOpen, the status
// messages TAPI asked for, and lineMakeCall with parameters whose offsets lie.
#include <gtest/gtest.h>

#include <cstring>

#include "dm_host_fixture.h"
#include "platform/tspi.h"

namespace dmtest {
namespace {

// Exercises one provider line through its exported TSPI functions and checks which results and
// events reach the host. SetUp starts the provider and opens the line, so a test begins with a
// live handle, which it reads from the host's line table, and ends by closing the line. Line
// states are pushed in through control_ and read back from the host's records; a LastRecord value
// taken before the push separates the new records from older ones.
class LineHost : public DMHostTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use at(0) and the
    // open handle unchecked.
    ASSERT_TRUE(Start(1));
    deviceId_ = host_.Lines().at(0).deviceId;
    ASSERT_EQ(host_.OpenLine(deviceId_), 0);
  }
  HDRVLINE LineHandle() const { return host_.Lines().at(0).hdLine; }

  // The LINE_LINEDEVSTATE states that reached TAPI since `after`.
  std::vector<DWORD_PTR> DevStates(uint64_t after) const {
    std::vector<DWORD_PTR> states;
    for (const tapihost::Record& r : host_.Records())
      if (r.seq > after && r.kind == tapihost::RecordKind::LineEvent && r.message == LINE_LINEDEVSTATE)
        states.push_back(r.param1);
    return states;
  }

  DWORD deviceId_ = 0;
};

// Passed as the event procedure of an open that must fail; any call to it fails the test.
void CALLBACK NeverCalled(HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  ADD_FAILURE() << "the refused open's event procedure was called";
}

TEST_F(LineHost, SecondOpenOfOneLineIsAllocated) {
  auto* open = TAPIHOST_EXPORT(host_.Module(), TSPI_lineOpen);
  ASSERT_NE(open, nullptr);
  // Starts non-null, so the nullptr check below proves that the refused open cleared the handle
  // itself.
  HDRVLINE hdSecond = reinterpret_cast<HDRVLINE>(0x1);
  EXPECT_EQ(open(deviceId_, reinterpret_cast<HTAPILINE>(0xBEEF), &hdSecond, host_.Lines().at(0).version,
                 &NeverCalled),
            static_cast<LONG>(0x80000001));
  EXPECT_EQ(hdSecond, nullptr);

  // The first open still holds: its events reach TAPI under its handle.
  auto* setStatus = TAPIHOST_EXPORT(host_.Module(), TSPI_lineSetStatusMessages);
  ASSERT_EQ(setStatus(LineHandle(), LINEDEVSTATE_OTHER, 0), 0);
  // Taken before the push: an event that arrives before the wait begins still counts as new.
  const uint64_t before = host_.LastRecord();
  ASSERT_EQ(control_->LineStatusChange(deviceId_, LINEDEVSTATE_OTHER), 0);
  auto event = host_.WaitForEvent(
      [](const tapihost::Record& r) { return r.message == LINE_LINEDEVSTATE; }, kWait, before);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->htLine, host_.Lines().at(0).htLine);
  EXPECT_EQ(host_.CloseLine(deviceId_), 0);
}

TEST_F(LineHost, StatusMessagesFilterTheLineStates) {
  auto* setStatus = TAPIHOST_EXPORT(host_.Module(), TSPI_lineSetStatusMessages);
  ASSERT_NE(setStatus, nullptr);
  struct Case {
    DWORD dwAsked;
    std::vector<DWORD_PTR> expected;  // of RINGING, BATTERY, SIGNAL reported in that order
  } const cases[] = {
      {0, {}},
      {LINEDEVSTATE_RINGING, {LINEDEVSTATE_RINGING}},
      {LINEDEVSTATE_BATTERY | LINEDEVSTATE_SIGNAL, {LINEDEVSTATE_BATTERY, LINEDEVSTATE_SIGNAL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dwAsked);
    // OTHER joins every mask so that the closing marker gets through. With dwAsked 0 the mask is
    // OTHER alone, and without it the wait below would time out.
    ASSERT_EQ(setStatus(LineHandle(), c.dwAsked | LINEDEVSTATE_OTHER, 0), 0);
    const uint64_t before = host_.LastRecord();
    for (DWORD dwState : {LINEDEVSTATE_RINGING, LINEDEVSTATE_BATTERY, LINEDEVSTATE_SIGNAL})
      ASSERT_EQ(control_->LineStatusChange(deviceId_, dwState), 0);
    // OTHER closes the round: once it is in, every earlier state has had its chance.
    ASSERT_EQ(control_->LineStatusChange(deviceId_, LINEDEVSTATE_OTHER), 0);
    ASSERT_TRUE(host_
                    .WaitForEvent(
                        [](const tapihost::Record& r) {
                          return r.message == LINE_LINEDEVSTATE && r.param1 == LINEDEVSTATE_OTHER;
                        },
                        kWait, before)
                    .has_value());
    // The marker is recorded too, so it ends each expected list: asking for RINGING gives RINGING,
    // OTHER.
    std::vector<DWORD_PTR> expected = c.expected;
    expected.push_back(LINEDEVSTATE_OTHER);
    EXPECT_EQ(DevStates(before), expected);
  }
  EXPECT_EQ(host_.CloseLine(deviceId_), 0);
}

// A caller's LINECALLPARAMS with an originating address behind the fixed part.
struct CallParamsBuffer {
  // The alignment makes the cast in Get() valid, and the 32 extra bytes are the room for the
  // address text.
  alignas(LINECALLPARAMS) BYTE bytes[sizeof(LINECALLPARAMS) + 32] = {};
  LINECALLPARAMS* Get() { return reinterpret_cast<LINECALLPARAMS*>(bytes); }
  CallParamsBuffer() {
    LINECALLPARAMS* p = Get();
    p->dwTotalSize = sizeof(bytes);
    p->dwBearerMode = LINEBEARERMODE_VOICE;
    p->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    p->dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
    p->dwOrigAddressOffset = sizeof(LINECALLPARAMS);
    // In bytes: three UTF-16 characters and the terminator, 4 * 2 = 8.
    p->dwOrigAddressSize = 8;
    std::memcpy(bytes + sizeof(LINECALLPARAMS), u"201", 8);
  }
};

TEST_F(LineHost, MakeCallWithAnOriginatingAddressOutsideItsStructureIsRefused) {
  auto* make = TAPIHOST_EXPORT(host_.Module(), TSPI_lineMakeCall);
  ASSERT_NE(make, nullptr);
  // The block is sizeof(LINECALLPARAMS) + 32 bytes. In the second case the text ends at sizeof +
  // 38, 6 bytes too far. In the third, offset plus size wraps in 32 bits to sizeof - 2, which a
  // plain comparison of the sum with the total would accept.
  struct Case {
    const char* what;
    DWORD dwOffset, dwSize;
  } const cases[] = {
      {"offset past the end", 0x00100000, 8},
      {"text running past the end", sizeof(LINECALLPARAMS) + 30, 8},
      {"offset and size wrapping around", sizeof(LINECALLPARAMS), 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh valid block for each case, so that the two fields changed next are the only reason
    // to refuse it.
    CallParamsBuffer params;
    params.Get()->dwOrigAddressOffset = c.dwOffset;
    params.Get()->dwOrigAddressSize = c.dwSize;
    const uint64_t before = host_.LastRecord();
    HDRVCALL hdCall = nullptr;
    const tapihost::AsyncRequest request = host_.Async("TSPI_lineMakeCall", [&](DRV_REQUESTID id) {
      return make(id, LineHandle(), reinterpret_cast<HTAPICALL>(0xCA11), &hdCall, u"300", 0, params.Get());
    });
    // The error is the immediate return value, so there is no completion to wait for.
    EXPECT_EQ(request.returned, LINEERR_INVALCALLPARAMS);
    EXPECT_EQ(hdCall, nullptr);
    for (const tapihost::Record& r : host_.Records()) EXPECT_FALSE(r.seq > before && r.message == LINE_NEWCALL);
  }
  EXPECT_EQ(host_.CloseLine(deviceId_), 0);
}

}  // namespace
}  // namespace dmtest
