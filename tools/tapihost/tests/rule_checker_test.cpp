// The rule checker on its own, fed the sequences a host sees: what is allowed must stay quiet,
// each broken rule must be named. The host tests run the same rules against a real provider.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tapihost/rule_checker.h"

namespace tapihost {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// These handles point at nothing: they serve as identities, and the expected texts print them as
// 0x100 and 0x200.
const auto kLine = reinterpret_cast<HTAPILINE>(uintptr_t{0x100});
const auto kCall = reinterpret_cast<HTAPICALL>(uintptr_t{0x200});

// Each case gets a fresh checker, so request ids, handles and temporary ids can repeat from one
// case to the next.
struct Sequence {
  const char* name;
  std::function<void(RuleChecker&)> run;
  const char* violation;  // nullptr: none expected
};

// Test names and failure messages show the case's name.
void PrintTo(const Sequence& c, std::ostream* os) { *os << c.name; }

class RuleSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(RuleSequence, GivesTheExpectedVerdict) {
  RuleChecker rules;
  GetParam().run(rules);
  // Finish is what turns a request still open into a violation, so it has to run before the
  // verdict is read. A faulty sequence must give exactly one violation: a second report for the
  // same mistake fails the case too.
  rules.Finish();
  if (GetParam().violation == nullptr)
    EXPECT_THAT(rules.Violations(), IsEmpty());
  else
    EXPECT_THAT(rules.Violations(), ElementsAre(HasSubstr(GetParam().violation)));
}

// Opening takes two steps because events are allowed from the first one on; the flag tells whether
// the open succeeded.
void OpenLine(RuleChecker& r) {
  r.LineOpening(kLine);
  r.LineOpened(kLine, true);
}

const Sequence kSequences[] = {
    // Requests.
    {"CompletionAfterReturn", [](RuleChecker& r) {
       r.RequestIssued(1, "TSPI_lineDrop");
       // The second argument is what the function returned. Equal to the request id it means
       // accepted, and a completion is then owed.
       r.RequestReturned(1, 1);
       r.Completion(1, 0);
     }, nullptr},
    {"CompletionBeforeReturn", [](RuleChecker& r) {
       r.RequestIssued(1, "TSPI_lineDrop");
       // A provider may complete on another thread before its function has returned, so this order
       // is as good as the usual one.
       r.Completion(1, 0);
       r.RequestReturned(1, 1);
     }, nullptr},
    {"SecondCompletion", [](RuleChecker& r) {
       r.RequestIssued(1, "TSPI_lineDrop");
       r.RequestReturned(1, 1);
       r.Completion(1, 0);
       // The two results differ on purpose, to show that the text gives the first and then the
       // second.
       r.Completion(1, LINEERR_OPERATIONFAILED);
     }, "request 1 (TSPI_lineDrop) completed twice (0, then LINEERR_OPERATIONFAILED)"},
    {"SecondCompletionBeforeReturn", [](RuleChecker& r) {
       r.RequestIssued(1, "TSPI_lineDrop");
       r.Completion(1, 0);
       r.Completion(1, 0);
       // The request must be remembered as completed even though its return is still to come;
       // otherwise the second completion would pass for the first.
       r.RequestReturned(1, 1);
     }, "completed twice"},
    {"UnknownId", [](RuleChecker& r) { r.Completion(7, 0); }, "completion (0) for request 7 that TAPI never made"},
    {"CompletionAfterErrorReturn", [](RuleChecker& r) {
       r.RequestIssued(1, "TSPI_lineHold");
       // An error return closes the request, so the completion that follows has nothing left to
       // answer.
       r.RequestReturned(1, LINEERR_INVALCALLHANDLE);
       r.Completion(1, 0);
     }, "request 1 (TSPI_lineHold) completed with 0 after its function returned an error"},
    {"CompletionBeforeErrorReturn", [](RuleChecker& r) {
       r.RequestIssued(1, "TSPI_lineHold");
       r.Completion(1, 0);
       // At the time of the completion nothing was wrong yet. The breach is known only when the
       // error return arrives, so it is reported from here and in other words than the opposite
       // order.
       r.RequestReturned(1, LINEERR_OPERATIONFAILED);
     }, "completed with 0 although its function returned LINEERR_OPERATIONFAILED"},
    {"ErrorReturnWithoutCompletion", [](RuleChecker& r) {
       r.RequestIssued(1, "TSPI_lineHold");
       // With an error returned, no completion is owed and Finish has nothing to report.
       r.RequestReturned(1, LINEERR_OPERATIONFAILED);
     }, nullptr},
    {"ReturnNeitherIdNorError", [](RuleChecker& r) {
       r.RequestIssued(5, "TSPI_lineHold");
       // Zero means success in other functions, but an asynchronous one must return its id, here
       // 5, or an error. The request counts as settled after this report, so Finish does not add a
       // "never completed" to it.
       r.RequestReturned(5, 0);
     }, "request 5 (TSPI_lineHold) returned 0, neither its request id nor an error"},
    {"NeverCompleted", [](RuleChecker& r) {
       r.RequestIssued(3, "TSPI_lineMakeCall");
       r.RequestReturned(3, 3);
     }, "request 3 (TSPI_lineMakeCall) never completed"},
    // Lines.
    {"EventWhileOpeningAndClosing", [](RuleChecker& r) {
       r.LineOpening(kLine);
       // Events are accepted between LineOpening and LineOpened, and again between LineClosing and
       // LineClosed, because the provider may send them while its own function is still running.
       r.LineEvent(kLine, nullptr, LINE_LINEDEVSTATE, 0, 0);
       r.LineOpened(kLine, true);
       r.LineClosing(kLine);
       r.LineEvent(kLine, nullptr, LINE_LINEDEVSTATE, 0, 0);
       r.LineClosed(kLine);
     }, nullptr},
    {"EventAfterClose", [](RuleChecker& r) {
       OpenLine(r);
       r.LineClosing(kLine);
       r.LineClosed(kLine);
       r.LineEvent(kLine, nullptr, LINE_LINEDEVSTATE, 0, 0);
     }, "LINE_LINEDEVSTATE for line 0x100 after its lineClose returned"},
    {"EventAfterFailedOpen", [](RuleChecker& r) {
       r.LineOpening(kLine);
       // A failed open leaves the line in the same state as a closed one, which is why the text
       // speaks of lineClose although none was made.
       r.LineOpened(kLine, false);
       r.LineEvent(kLine, nullptr, LINE_LINEDEVSTATE, 0, 0);
     }, "after its lineClose returned"},
    {"EventForUnopenedLine", [](RuleChecker& r) { r.LineEvent(kLine, nullptr, LINE_CLOSE, 0, 0); },
     "LINE_CLOSE for line 0x100 that TAPI never opened"},
    // Calls.
    {"CallEventsWhileKnown", [](RuleChecker& r) {
       OpenLine(r);
       // LINE_NEWCALL comes without a call handle, since TAPI has yet to give one. The last
       // argument is the place where the handle is to be written, so it must not be 0.
       r.LineEvent(kLine, nullptr, LINE_NEWCALL, 0x55, 0x66);
       r.CallKnown(kCall);
       r.LineEvent(kLine, kCall, LINE_CALLSTATE, LINECALLSTATE_OFFERING, 0);
     }, nullptr},
    {"CallEventBeforeNewCall", [](RuleChecker& r) {
       OpenLine(r);
       // The line is open, so only the call handle can be at fault: nothing has made it known.
       r.LineEvent(kLine, kCall, LINE_CALLSTATE, LINECALLSTATE_OFFERING, 0);
     }, "LINE_CALLSTATE for call 0x200 that TAPI does not know"},
    {"CallEventAfterCloseCall", [](RuleChecker& r) {
       OpenLine(r);
       r.CallKnown(kCall);
       // A call that was let go is remembered, which allows a different text from that for a
       // handle never known.
       r.CallGone(kCall);
       r.LineEvent(kLine, kCall, LINE_CALLINFO, 0, 0);
     }, "LINE_CALLINFO for call 0x200 after TAPI let it go"},
    {"CallEventWithoutCall", [](RuleChecker& r) {
       OpenLine(r);
       // Call events need a handle even on an open line; a null one is reported by itself and not
       // looked up as an unknown call.
       r.LineEvent(kLine, nullptr, LINE_CALLSTATE, LINECALLSTATE_IDLE, 0);
     }, "LINE_CALLSTATE without a call handle"},
    {"NewCallWithoutPlace", [](RuleChecker& r) {
       OpenLine(r);
       r.LineEvent(kLine, nullptr, LINE_NEWCALL, 0x55, 0);
     }, "LINE_NEWCALL without a place for TAPI's call handle"},
    // Devices.
    {"TempIdReusedWhilePending", [](RuleChecker& r) {
       // The arguments are the provider handle the event names, the handle expected, and the
       // temporary id. The handles agree here, so the repeated id is the only breach.
       r.LineCreate(0x10, 0x10, 0x3);
       r.LineCreate(0x10, 0x10, 0x3);
     }, "LINE_CREATE reuses temporary id 0x3"},
    {"TempIdReusedAfterAnswer", [](RuleChecker& r) {
       r.LineCreate(0x10, 0x10, 0x3);
       // The answer frees the temporary id, so the provider may use the same value for its next
       // line.
       r.LineCreateAnswered(0x3);
       r.LineCreate(0x10, 0x10, 0x3);
     }, nullptr},
    {"CreateWithWrongProvider", [](RuleChecker& r) { r.LineCreate(0x11, 0x10, 0x3); },
     "LINE_CREATE names provider handle 0x11 instead of 0x10"},
    {"RemoveUnknownDevice", [](RuleChecker& r) {
       // Device 0 is made known so that the checker has a list to search, and device 4 is then
       // missing from it.
       r.DeviceKnown(0);
       r.LineRemove(4);
     }, "LINE_REMOVE for device 4 TAPI does not know"},
    // Versions, structures, shutdown.
    {"VersionOutsideRange", [](RuleChecker& r) { r.Negotiated("negotiate", 0x10003, 0x30000, 0x30001); },
     "negotiate agreed on version 0x00030001 outside 0x00010003..0x00030000"},
    {"StructureFindings", [](RuleChecker& r) { r.Structure("TSPI_lineGetDevCaps(0)", {"LINEDEVCAPS.x"}); },
     "TSPI_lineGetDevCaps(0): LINEDEVCAPS.x"},
    {"CallbackAfterShutdown", [](RuleChecker& r) {
       // The same kind of callback is fine before shutdown and a breach after it; only the second
       // text may appear.
       r.Callback("before");
       r.ShutdownReturned();
       r.Callback("completion of request 9");
     }, "completion of request 9 after providerShutdown returned"},
};

INSTANTIATE_TEST_SUITE_P(Rules, RuleSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// Callbacks run on the provider's hot paths: their text is built for a violation only.
TEST(RuleChecker, CallbackDescribesItselfOnlyForAViolation) {
  RuleChecker rules;
  int described = 0;
  // Counting the calls shows when the text is built. Callback takes a function here, while the
  // table above passes it finished text.
  const auto describe = [&described] {
    ++described;
    return std::string("LINE_CALLSTATE");
  };
  rules.Callback(describe);
  EXPECT_EQ(described, 0);
  rules.ShutdownReturned();
  rules.Callback(describe);
  EXPECT_EQ(described, 1);
  EXPECT_THAT(rules.Violations(), ElementsAre("LINE_CALLSTATE after providerShutdown returned"));
}

}  // namespace
}  // namespace tapihost
