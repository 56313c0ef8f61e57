// A provider that breaks one of TAPI's rules: the host must name the broken rule.
#include <functional>

#include "host_fixture.h"

namespace tapihost {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The violation is a part of the expected text, not all of it, because handles and request ids
// differ from run to run.
struct Breach {
  const char* name;
  // Makes the provider break the rule and waits until it has.
  std::function<void(Host&, TestProvider&)> provoke;
  const char* violation;
};

// Test names and failure messages show the case's name.
void PrintTo(const Breach& c, std::ostream* os) { *os << c.name; }

// The base already derives from gtest's Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RuleBreach : public StartedHost, public ::testing::WithParamInterface<Breach> {};

// Shutdown comes before the check because a request left open is reported only then. Contains, not
// an exact list, since one breach may lead to further violations.
TEST_P(RuleBreach, IsReported) {
  GetParam().provoke(host_, *provider_);
  host_.Shutdown();
  EXPECT_THAT(host_.Violations(), Contains(HasSubstr(GetParam().violation)));
}

// A lineMakeCall on line 0 after the provider was told to misbehave.
MakeCallResult MakeCall(Host& host, TestProvider& provider, int misbehaviour) {
  // The misbehaviour is set before the request, as the provider may complete the call before
  // MakeCall even returns.
  provider.Misbehave(misbehaviour);
  return host.MakeCall(0, u"201");
}

// A failed ASSERT returns from this helper only. The test is marked as failed, but the case that
// called it carries on.
void WaitFor(Host& host, const RecordFilter& filter) { ASSERT_TRUE(host.WaitForEvent(filter, kWait)); }

// The count is shared through a pointer because copying a std::function copies its captures, and
// each copy would otherwise count alone. Only matching completions are counted: with n = 2 the
// first gives false and the second true. This relies on each record being shown to the filter
// once.
RecordFilter IsNthCompletion(DRV_REQUESTID id, int n) {
  auto seen = std::make_shared<int>(0);
  return [id, n, seen](const Record& r) { return IsCompletion(id)(r) && ++*seen == n; };
}

const Breach kBreaches[] = {
    {"CompletionTwice",
     [](Host& host, TestProvider& provider) {
       MakeCallResult made = MakeCall(host, provider, kCompleteTwice);
       WaitFor(host, IsNthCompletion(made.request.id, 2));
     },
     "completed twice"},
    {"CompletionForUnknownId",
     [](Host& host, TestProvider& provider) {
       MakeCallResult made = MakeCall(host, provider, kCompleteUnknownId);
       // The bogus completion carries the real id plus 100000, so it can be awaited by number
       // although no request was made under it.
       WaitFor(host, IsCompletion(made.request.id + 100000));
     },
     "that TAPI never made"},
    {"CompletionAfterSynchronousError",
     [](Host& host, TestProvider& provider) {
       MakeCallResult made = MakeCall(host, provider, kCompleteAfterError);
       // The function has already reported failure, which ends the request, yet a completion with
       // the same id still follows. Waiting for it makes sure the breach has happened before
       // shutdown.
       EXPECT_EQ(made.request.returned, LINEERR_OPERATIONFAILED);
       WaitFor(host, IsCompletion(made.request.id));
     },
     "its function returned"},
    {"RequestNeverCompleted",
     [](Host& host, TestProvider& provider) { MakeCall(host, provider, kNeverComplete); },
     "never completed"},
    {"EventAfterLineClose",
     [](Host& host, TestProvider& provider) {
       // Must be set before the close, so that the provider has an event to keep; SendKeptEvent
       // then delivers it once CloseLine has returned.
       provider.Misbehave(kEventAfterClose);
       ASSERT_EQ(host.CloseLine(0), 0);
       provider.SendKeptEvent();
       WaitFor(host, IsMessage(LINE_LINEDEVSTATE));
     },
     "LINE_LINEDEVSTATE for line"},
    {"CallStateBeforeNewCall",
     [](Host& host, TestProvider& provider) {
       provider.Misbehave(kEventForUnknownCall);
       ASSERT_EQ(provider.IncomingCall(0), 0);
       WaitFor(host, IsMessage(LINE_NEWCALL));
     },
     "LINE_CALLSTATE for call 0xbad that TAPI does not know"},
    {"CallStateAfterCloseCall",
     [](Host& host, TestProvider& provider) {
       MakeCallResult made = host.MakeCall(0, u"201");
       // The call must be connected before it is closed, so its ordinary state events are out of
       // the way and the later IDLE is the kept one.
       WaitFor(host, IsCallState(made.htCall, LINECALLSTATE_CONNECTED));
       provider.Misbehave(kEventAfterCloseCall);
       ASSERT_EQ(host.CloseCall(made.hdCall), 0);
       provider.SendKeptEvent();
       WaitFor(host, IsCallState(made.htCall, LINECALLSTATE_IDLE));
     },
     "LINE_CALLSTATE for call"},
    {"TempIdReusedWhilePending",
     [](Host& host, TestProvider& provider) {
       provider.Misbehave(kReuseTempId);
       DWORD_PTR tempId = provider.CreateLine();
       WaitFor(host, IsLineCreated(tempId));
     },
     "LINE_CREATE reuses temporary id"},
    {"MalformedLineName",
     [](Host& host, TestProvider& provider) {
       provider.Malform(kMalformOddTextSize);
       VarBuffer caps;
       // The provider itself returns 0, and the host passes that on. The bad structure shows up
       // only among the violations: wide text takes two bytes a character, so a size of 11 cannot
       // be right.
       EXPECT_EQ(host.GetDevCaps(0, caps), 0);
     },
     "TSPI_lineGetDevCaps(0): LINEDEVCAPS.dwLineNameSize 11 is odd for wide text"},
    {"UsedSizeAboveTotal",
     [](Host& host, TestProvider& provider) {
       provider.Malform(kMalformUsedAboveTotal);
       VarBuffer caps;
       EXPECT_EQ(host.GetDevCaps(1, caps), 0);
     },
     "TSPI_lineGetDevCaps(1): LINEDEVCAPS.dwUsedSize"},
};

INSTANTIATE_TEST_SUITE_P(Breaches, RuleBreach, ::testing::ValuesIn(kBreaches),
                         [](const auto& info) { return std::string(info.param.name); });

// Needs the provider after providerShutdown: outside the table.
TEST_F(StartedHost, CallbackAfterShutdownIsReported) {
  ASSERT_EQ(host_.Shutdown(), 0);
  // The provider's code is called after Shutdown, so the module has to be still loaded then. The
  // violation is recorded as the callback arrives, with no further step to bring it out.
  provider_->LateCompletion();
  EXPECT_THAT(host_.Violations(), Contains(HasSubstr("after providerShutdown returned")));
}

TEST_F(StartedHost, WellFormedCapsAfterAMalformedOneAreAccepted) {
  // The malformed structure is reported once; the provider's next answer is fine.
  provider_->Malform(kMalformInFixedPart);
  VarBuffer caps;
  ASSERT_EQ(host_.GetDevCaps(0, caps), 0);
  ASSERT_EQ(host_.GetDevCaps(0, caps), 0);
  host_.Shutdown();
  // ElementsAre asks for exactly one violation, so a second report for the good answer would fail
  // the test. Variable data must start behind the fixed structure, which offset 16 does not.
  EXPECT_THAT(host_.Violations(),
              ::testing::ElementsAre(HasSubstr("LINEDEVCAPS.dwLineNameOffset 16 lies inside the fixed part")));
}

}  // namespace
}  // namespace tapihost
