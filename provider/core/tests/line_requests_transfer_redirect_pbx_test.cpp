// lineRedirect, linePark and lineUnpark against the test PBX: a call sent on to a number or to
// the device's park line, what the PBX is asked, and the refusals that ask it nothing.
#include <cstring>

#include "line_requests_transfer_fixture.h"
#include "request.h"
#include "rt_callctl.h"
#include "rt_dial.h"

namespace {

using namespace transfer_testing;

// The result also picks the checks: a row with 0 goes on to the request body and the legs, while
// any other row ends once the call is found in the state it had before.
struct RedirectCase {
  const char* name;
  bool answered;  // the call is CONNECTED, no longer offered
  bool withNumber;
  bool pbxFault;
  LONG result;
  size_t redirects;  // UserRedirect requests the PBX receives
};

// A count of 0 with an error means the provider refused by itself. PbxFailure has 1 because its
// request does reach the PBX and only the answer is a fault.
const RedirectCase kRedirects[] = {
    {"OfferedCallGoesOn", false, true, false, 0, 1},
    {"ConnectedCallIsNotRedirected", true, true, false, LINEERR_OPERATIONUNAVAIL, 0},
    {"NoAddress", false, false, false, LINEERR_INVALADDRESS, 0},
    {"PbxFailure", false, true, true, LINEERR_OPERATIONFAILED, 1},
};

class RedirectTest : public TransferRequestsTest, public testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, RedirectSendsOnlyAnOfferedCallOnAsTheNumberStands) {
  const RedirectCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef call = Keep(c.answered ? ConnectedCall(anna_, "anna") : RingingCall(anna_, "anna"));
  ASSERT_NE(call.Get(), nullptr);
  // Taken before the request is queued, so the refusal rows can compare against it whether the
  // call was offered or already connected.
  const DWORD dwStateBefore = call.Get()->GetCallState();
  // Set before Queue, since the request may run as soon as it is queued.
  if (c.pbxFault) pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserRedirect"});
  DialStringList numbers;
  if (c.withNumber) numbers.push_back(DialStringEntry{u"203", {}, {}, false});
  const DRV_REQUESTID id = Queue(anna_, new RTRedirect(call.Get(), NextRequestId(), numbers, 0));

  EXPECT_EQ(ResultOf(id), std::optional<LONG>(c.result));
  // Counted only after the result is known, when the request has had its chance to reach the PBX.
  EXPECT_EQ(pbx_.RequestCount("UserRedirect"), c.redirects);
  if (c.result != 0) {
    EXPECT_EQ(call.Get()->GetCallState(), dwStateBefore);
    return;
  }
  const std::vector<std::string> bodies = Bodies("UserRedirect");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(ElementText(bodies[0], "call"), std::to_string(call.Get()->GetPBXCallHandle()));
  EXPECT_EQ(ElementText(bodies[0], "e164"), "203");
  // The call leaves the line when the PBX reports its leg gone; cora's phone rings.
  EXPECT_TRUE(WaitForState(call.Get(), LINECALLSTATE_IDLE));
  EXPECT_TRUE(pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "cora" && l.peer.e164 == "0301"; },
                              std::chrono::milliseconds(kBound)));
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectTest, testing::ValuesIn(kRedirects),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- park ----

constexpr char16_t kParkNumber[] = u"299";

// The PBX gets its park user in the constructor, before a test body connects. The device's park
// line is a separate step, so a test can have the user on the PBX and still no park line on the
// device.
class ParkTest : public TransferRequestsTest {
 protected:
  ParkTest() { pbx_.AddUser(testpbx::User{.cn = "_PARK_", .e164 = "299", .type = "waiting"}); }
  // The park user's line: the device's park line.
  void AddParkLine() {
    AddLine(u"_PARK_", kParkNumber, u"waiting");
    ASSERT_NE(device_->GetParkLine(), nullptr);
  }
};

struct ParkRefusal {
  const char* name;
  bool parkLine;
  DWORD mode;
  bool pbxFault;
  LONG result;
  size_t redirects;
};

// Each row has one reason to fail: NoParkLine asks for the mode that the other tests park with,
// and Directed has its park line in place, so only the mode can be refused.
const ParkRefusal kParkRefusals[] = {
    {"NoParkLine", false, LINEPARKMODE_NONDIRECTED, false, LINEERR_RESOURCEUNAVAIL, 0},
    {"Directed", true, LINEPARKMODE_DIRECTED, false, LINEERR_INVALPARKMODE, 0},
    {"PbxFailure", true, LINEPARKMODE_NONDIRECTED, true, LINEERR_OPERATIONFAILED, 1},
};

class ParkRefusalTest : public ParkTest, public testing::WithParamInterface<ParkRefusal> {};

TEST_P(ParkRefusalTest, ParkThatCannotHappenFailsOnItsFirstRun) {
  const ParkRefusal& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect());
  if (c.parkLine) AddParkLine();
  const CallRef call = Keep(ConnectedCall(anna_, "anna"));
  ASSERT_NE(call.Get(), nullptr);
  if (c.pbxFault) pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserRedirect"});
  // Zeroed apart from its total size, so the string size of 0 checked at the end shows that a
  // failed park reports no number.
  VARSTRING address{};
  address.dwTotalSize = sizeof(VARSTRING);
  const DRV_REQUESTID id = NextRequestId();
  // The directed row brings an address too, so its refusal can't come from a missing one.
  const std::u16string directed = c.mode == LINEPARKMODE_DIRECTED ? u"0399" : u"";
  Queue(anna_, new RTPark(call.Get(), id, c.mode, directed, &address));
  // Park runs on the thread that queued it.
  ASSERT_TRUE(Completed(id));
  EXPECT_EQ(ResultOf(id), std::optional<LONG>(c.result));
  EXPECT_EQ(pbx_.RequestCount("UserRedirect"), c.redirects);
  EXPECT_EQ(address.dwStringSize, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParkRefusalTest, testing::ValuesIn(kParkRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Park takes two runs: the first, inside Queue, sends the redirect and leaves the request pending;
// the second, started by OnTimer, fills in the address and completes it.
TEST_F(ParkTest, ParkSendsTheCallToTheParkLineAndTellsItsNumberOnTheNextRun) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  AddParkLine();
  // A structure with room for the number, and one with room for its fixed part only.
  for (const DWORD dwTotal : {static_cast<DWORD>(sizeof(VARSTRING) + 64), static_cast<DWORD>(sizeof(VARSTRING))}) {
    SCOPED_TRACE(dwTotal);
    // Without this the second pass would also find the first pass's redirect, and the check for
    // exactly one body would fail.
    pbx_.ClearLog();
    const CallRef call = Keep(ConnectedCall(anna_, "anna"));
    ASSERT_NE(call.Get(), nullptr);
    // The filler makes untouched fields visible: a size of 0 or an exact length below can only
    // come from the request. The buffer has to live until the second run, which writes to it.
    std::vector<BYTE> buffer(dwTotal, 0xCD);
    auto* pAddress = reinterpret_cast<LPVARSTRING>(buffer.data());
    pAddress->dwTotalSize = dwTotal;
    const DRV_REQUESTID id = NextRequestId();
    Queue(anna_, new RTPark(call.Get(), id, LINEPARKMODE_NONDIRECTED, u"", pAddress));
    // Read without waiting, because the redirect has already been sent when Queue returns.
    const std::vector<std::string> bodies = Bodies("UserRedirect");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(ElementText(bodies[0], "call"), std::to_string(call.Get()->GetPBXCallHandle()));
    EXPECT_EQ(ElementText(bodies[0], "e164"), "299");
    EXPECT_FALSE(Completed(id));

    anna_->OnTimer();
    EXPECT_EQ(ResultOf(id), std::optional<LONG>(0));
    // Counts the terminating null: three digits and the null are 4 characters of 2 bytes, so 8.
    // With a fixed part of 24 bytes the needed size is 32, which fits the first total of 88 but
    // not the second of 24.
    const DWORD dwText = sizeof(kParkNumber);
    EXPECT_EQ(pAddress->dwNeededSize, sizeof(VARSTRING) + dwText);
    if (dwTotal >= pAddress->dwNeededSize) {
      EXPECT_EQ(pAddress->dwUsedSize, pAddress->dwNeededSize);
      EXPECT_EQ(pAddress->dwStringFormat, STRINGFORMAT_UNICODE);
      // Fatal on a mismatch, so the comparison below never runs over a text of another length. The
      // offset counts from the start of the structure.
      ASSERT_EQ(pAddress->dwStringSize, dwText);
      EXPECT_EQ(std::memcmp(buffer.data() + pAddress->dwStringOffset, kParkNumber, dwText), 0);
    } else {
      // Too little room isn't an error: the request still completes with 0, gives no text, and
      // leaves the needed size for the caller to come back with.
      EXPECT_EQ(pAddress->dwStringSize, 0u);
      EXPECT_EQ(pAddress->dwUsedSize, sizeof(VARSTRING));
    }
    // The park user's phone now holds the outside caller; anna's call is gone.
    EXPECT_TRUE(pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "_PARK_" && l.peer.e164 == "0301"; },
                                std::chrono::milliseconds(kBound)));
    EXPECT_TRUE(WaitForState(call.Get(), LINECALLSTATE_IDLE));
  }
}

// The park line is present, so the refusal doesn't hang on a missing one. The call is a bare
// appearance made for the unpark, with no leg set up for it on the PBX.
TEST_F(ParkTest, UnparkIsRefusedWithoutAPbxOperation) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  AddParkLine();
  CTSPICallAppearance* pCall = anna_->GetAddress(0)->CreateCallAppearance(NextTapiCall(), 0, LINECALLORIGIN_UNKNOWN,
                                                                          LINECALLREASON_UNPARK);
  ASSERT_NE(pCall, nullptr);
  const DRV_REQUESTID id = Queue(anna_, new RTUnpark(pCall, NextRequestId(), {DialStringEntry{kParkNumber, {}, {}, false}}));
  EXPECT_EQ(ResultOf(id), std::optional<LONG>(LINEERR_INVALCALLPRIVILEGE));
  EXPECT_EQ(pbx_.RequestCount("UserRedirect"), 0u);
  EXPECT_EQ(pbx_.RequestCount("UserPickup"), 0u);
}

}  // namespace
