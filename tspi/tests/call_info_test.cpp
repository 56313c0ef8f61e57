// The call information and status TAPI reads (sizes by version, the variable part, values an
// older application does not know), the parties and the LINE_CALLINFO reports.
#include <algorithm>

#include "call_fixture.h"

namespace call_test {
namespace {

// Bytes in the fixed part of LINECALLINFO for TAPI 1.4, 2.0 and 3.0. The variable part starts
// right behind it, so the same number is both the smallest buffer accepted for a version and the
// lowest offset a block may have.
constexpr DWORD kInfo13 = 296;
constexpr DWORD kInfo20 = 324;
constexpr DWORD kInfo30 = 344;

// One block of a variable part: where it is and whether it must be a terminated text.
struct Block {
  const char* name;
  // Zero means the block is absent; CheckBlocks then ignores its offset.
  DWORD dwSize;
  DWORD dwOffset;
  bool fText;
};

// What is wrong with the blocks: outside [fixed, dwUsedSize), overlapping, unterminated text.
std::vector<std::string> CheckBlocks(const BYTE* lpStruct, DWORD dwFixed, std::vector<Block> blocks) {
  // TAPI's variable-size structures begin with the same total, needed and used sizes, so this view
  // reads dwUsedSize without knowing which structure it has been given.
  const auto* header = reinterpret_cast<const VARSTRUCT_HEADER*>(lpStruct);
  std::vector<std::string> findings;
  // Absent blocks go first. This also guarantees a size of at least one below, where the index of
  // the last character would otherwise wrap around.
  blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.dwSize == 0; }),
               blocks.end());
  // Once sorted by offset, a block needs comparing only with the end of the one before it,
  // whatever order the structure was filled in.
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.dwOffset < b.dwOffset; });
  // Starting at the end of the fixed part makes a block that reaches into it count as an overlap.
  // With dwFixed 344, a block at 344 of 10 bytes moves the end to 354, and a next one at 350 is
  // reported.
  DWORD dwEnd = dwFixed;
  for (const Block& b : blocks) {
    if (b.dwOffset < dwEnd) findings.push_back(std::string(b.name) + " overlaps");
    // The sum is made in 64 bits, since a wild offset plus size could wrap in 32 and look small.
    // The continue keeps the text check from reading characters beyond the used part.
    if (static_cast<uint64_t>(b.dwOffset) + b.dwSize > header->dwUsedSize) {
      findings.push_back(std::string(b.name) + " past dwUsedSize");
      continue;
    }
    // An odd size cannot be UTF-16 text and is caught before the last character is read. For
    // "4711" the size is 10 with its terminator, and the character at index 4 must be zero.
    if (b.fText && (b.dwSize % 2 != 0 || reinterpret_cast<const WCHAR*>(lpStruct + b.dwOffset)[b.dwSize / 2 - 1] != 0))
      findings.push_back(std::string(b.name) + " is not a terminated text");
    dwEnd = b.dwOffset + b.dwSize;
  }
  return findings;
}

// Lists the blocks that exist in every version tested here. Call data is left out on purpose: a
// 1.4 structure has no such fields, and reading them would pick up bytes of the variable part.
// Tests for newer versions append it themselves.
std::vector<Block> BlocksOf(const LINECALLINFO& i) {
  return {{"caller", i.dwCallerIDSize, i.dwCallerIDOffset, true},
          {"caller name", i.dwCallerIDNameSize, i.dwCallerIDNameOffset, true},
          {"called", i.dwCalledIDSize, i.dwCalledIDOffset, true},
          {"called name", i.dwCalledIDNameSize, i.dwCalledIDNameOffset, true},
          {"connected", i.dwConnectedIDSize, i.dwConnectedIDOffset, true},
          {"connected name", i.dwConnectedIDNameSize, i.dwConnectedIDNameOffset, true},
          {"redirection", i.dwRedirectionIDSize, i.dwRedirectionIDOffset, true},
          {"redirection name", i.dwRedirectionIDNameSize, i.dwRedirectionIDNameOffset, true},
          {"redirecting", i.dwRedirectingIDSize, i.dwRedirectingIDOffset, true},
          {"redirecting name", i.dwRedirectingIDNameSize, i.dwRedirectingIDNameOffset, true},
          {"terminal modes", i.dwTerminalModesSize, i.dwTerminalModesOffset, false},
          {"user-user info", i.dwUserUserInfoSize, i.dwUserUserInfoOffset, false},
          {"charging", i.dwChargingInfoSize, i.dwChargingInfoOffset, false},
          {"low-level", i.dwLowLevelCompSize, i.dwLowLevelCompOffset, false},
          {"high-level", i.dwHighLevelCompSize, i.dwHighLevelCompOffset, false}};
}

// ---- fixed sizes by version ----

struct SizeCase {
  // Major version in the high word, minor in the low one: 0x00010004 is 1.4.
  DWORD dwVersion;
  DWORD dwInfoSize;
  DWORD dwStatusSize;
};

class CallStructSizeTest : public CallTest, public ::testing::WithParamInterface<SizeCase> {};

// The call has a state but no parties or data, so its variable part is empty and used, needed and
// total size must all equal the fixed size of the negotiated version.
TEST_P(CallStructSizeTest, ExactFixedSizeFitsAndOneWordLessIsRefusedWithTheNeededSize) {
  const SizeCase& c = GetParam();
  line_->SetVersion(c.dwVersion);
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallState(LINECALLSTATE_OFFERING);

  CallerBuffer exact(c.dwInfoSize);
  ASSERT_EQ(pCall->FillCallInfo(exact.As<LINECALLINFO>()), 0);
  EXPECT_EQ(exact.As<LINECALLINFO>()->dwUsedSize, c.dwInfoSize);
  EXPECT_EQ(exact.As<LINECALLINFO>()->dwNeededSize, c.dwInfoSize);
  EXPECT_EQ(exact.As<LINECALLINFO>()->dwTotalSize, c.dwInfoSize);
  EXPECT_TRUE(exact.GuardIntact());

  // Four bytes short with a guard of four: for 1.4 that is 292 + 4 = 296. A fill that wrote the
  // whole structure regardless would damage the guard but stay inside the allocation, so the test
  // reports it instead of crashing.
  CallerBuffer small(c.dwInfoSize - 4, 4);
  EXPECT_EQ(pCall->FillCallInfo(small.As<LINECALLINFO>()), LINEERR_STRUCTURETOOSMALL);
  // Even a refusal has to name the size needed, because that is what the application allocates for
  // its next attempt; dwUsedSize 0 says that nothing else in the buffer is valid.
  EXPECT_EQ(small.As<LINECALLINFO>()->dwNeededSize, c.dwInfoSize);
  EXPECT_EQ(small.As<LINECALLINFO>()->dwUsedSize, 0u);
  EXPECT_TRUE(small.GuardIntact());

  CallerBuffer status(c.dwStatusSize);
  ASSERT_EQ(pCall->FillCallStatus(status.As<LINECALLSTATUS>()), 0);
  EXPECT_EQ(status.As<LINECALLSTATUS>()->dwUsedSize, c.dwStatusSize);
  EXPECT_EQ(status.As<LINECALLSTATUS>()->dwCallState, LINECALLSTATE_OFFERING);
  EXPECT_TRUE(status.GuardIntact());
  // The same boundary for the status structure, which grows from 36 to 56 bytes with version 2.0
  // and stays there.
  CallerBuffer smallStatus(c.dwStatusSize - 4, 4);
  EXPECT_EQ(pCall->FillCallStatus(smallStatus.As<LINECALLSTATUS>()), LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(smallStatus.As<LINECALLSTATUS>()->dwNeededSize, c.dwStatusSize);
  EXPECT_TRUE(smallStatus.GuardIntact());
}

// 2.2 shares the sizes of 2.0, so a minor version alone must not change the layout. The generated
// names join major and minor, as in Version14.
INSTANTIATE_TEST_SUITE_P(Versions, CallStructSizeTest,
                         ::testing::Values(SizeCase{0x00010004, kInfo13, 36}, SizeCase{0x00020000, kInfo20, 56},
                                           SizeCase{0x00020002, kInfo20, 56}, SizeCase{0x00030000, kInfo30, 56}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return "Version" + std::to_string(info.param.dwVersion >> 16) +
                                  std::to_string(info.param.dwVersion & 0xFFFF);
                         });

TEST_F(CallTest, TinyBufferIsRefusedWithoutAnAssertion) {
  CTSPICallAppearance* pCall = NewCall();
  // With 4 bytes there is room for dwTotalSize and nothing more, so even writing dwNeededSize
  // would land in the guard. The test therefore checks the return value and the guard, and reads
  // no field back.
  for (DWORD dwTotal : {4u, 8u, 12u, 100u}) {
    CallerBuffer buffer(dwTotal, 16);
    EXPECT_EQ(pCall->FillCallInfo(buffer.As<LINECALLINFO>()), LINEERR_STRUCTURETOOSMALL);
    EXPECT_TRUE(buffer.GuardIntact()) << dwTotal;
  }
}

// ---- the variable part ----

class CallInfoFillTest : public CallTest {
 protected:
  // Fills nearly every kind of block but sets no state, because the state decides whether the
  // connected party is shown; each test picks its own. The redirection party stays unset, two
  // user-user blocks are queued to show which one is reported, and the two terminal modes make 2 *
  // 4 = 8 bytes.
  CTSPICallAppearance* CallWithEverything() {
    CTSPICallAppearance* pCall = NewCall();
    pCall->SetCallerID(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, u"4711", u"Alice");
    pCall->SetCalledID(LINECALLPARTYID_ADDRESS, u"200", nullptr);
    pCall->SetConnectedID(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, u"4712", u"Bob");
    pCall->SetRedirectingID(LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS, u"300", u"Desk");
    pCall->SetTerminalModeList({LINETERMMODE_BUTTONS, LINETERMMODE_LAMPS});
    pCall->AddUserUserInfo("hello", 5);
    pCall->AddUserUserInfo("later", 5);
    pCall->SetChargingInfo("fee", 3);
    pCall->SetCallData("data", 4);
    return pCall;
  }
};

TEST_F(CallInfoFillTest, EveryBlockIsInsideTheStructureAndHoldsItsValue) {
  CTSPICallAppearance* pCall = CallWithEverything();
  // Needed for the connected party: in a state such as ringback its blocks would be empty and Bob
  // could not be found below.
  pCall->SetCallState(LINECALLSTATE_CONNECTED);
  CallerBuffer buffer(2048);
  auto* pInfo = buffer.As<LINECALLINFO>();
  ASSERT_EQ(pCall->FillCallInfo(pInfo), 0);
  // Equal sizes mean that nothing was left out for lack of room, so the checks that follow see the
  // complete variable part.
  EXPECT_EQ(pInfo->dwNeededSize, pInfo->dwUsedSize);
  std::vector<Block> blocks = BlocksOf(*pInfo);
  // This test keeps the fixture's version, whose structure has the call data fields, so the block
  // joins the overlap check.
  blocks.push_back({"call data", pInfo->dwCallDataSize, pInfo->dwCallDataOffset, false});
  EXPECT_EQ(CheckBlocks(buffer.Bytes(), kInfo30, blocks), std::vector<std::string>{});
  EXPECT_EQ(buffer.TextAt(pInfo->dwCallerIDOffset, pInfo->dwCallerIDSize), u"4711");
  EXPECT_EQ(buffer.TextAt(pInfo->dwCallerIDNameOffset, pInfo->dwCallerIDNameSize), u"Alice");
  EXPECT_EQ(pInfo->dwCalledIDFlags, LINECALLPARTYID_ADDRESS);
  // The called party was set with a null name, which must give an absent block and not an empty
  // terminated text of two bytes.
  EXPECT_EQ(pInfo->dwCalledIDNameSize, 0u);
  EXPECT_EQ(buffer.TextAt(pInfo->dwConnectedIDNameOffset, pInfo->dwConnectedIDNameSize), u"Bob");
  EXPECT_EQ(pInfo->dwTerminalModesSize, 8u);
  EXPECT_EQ(pInfo->dwUserUserInfoSize, 5u);  // the oldest block only
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Bytes()) + pInfo->dwUserUserInfoOffset, 5), "hello");
  EXPECT_EQ(pInfo->dwCallDataSize, 4u);
  EXPECT_TRUE(buffer.GuardIntact());
}

TEST_F(CallInfoFillTest, RetryWithTheNeededSizeGetsEverythingIncludingTerminalModes) {
  CTSPICallAppearance* pCall = CallWithEverything();
  pCall->SetCallState(LINECALLSTATE_CONNECTED);
  // Holds exactly the fixed part. The call still succeeds: missing room for variable data is no
  // error, it shows only in dwNeededSize being larger than dwUsedSize.
  CallerBuffer probe(kInfo30);
  ASSERT_EQ(pCall->FillCallInfo(probe.As<LINECALLINFO>()), 0);
  const DWORD dwNeeded = probe.As<LINECALLINFO>()->dwNeededSize;
  EXPECT_GT(dwNeeded, kInfo30);
  EXPECT_EQ(probe.As<LINECALLINFO>()->dwUsedSize, kInfo30);
  EXPECT_EQ(probe.As<LINECALLINFO>()->dwTerminalModesSize, 0u);

  // Room for everything but the terminal words: they still count in what is needed.
  CallerBuffer almost(dwNeeded - 4);
  ASSERT_EQ(pCall->FillCallInfo(almost.As<LINECALLINFO>()), 0);
  // The needed size must not depend on how much fitted. If a block that was skipped went
  // uncounted, an application would retry with a buffer that is again too small.
  EXPECT_EQ(almost.As<LINECALLINFO>()->dwNeededSize, dwNeeded);
  EXPECT_TRUE(almost.GuardIntact());

  CallerBuffer retry(dwNeeded);
  auto* pInfo = retry.As<LINECALLINFO>();
  ASSERT_EQ(pCall->FillCallInfo(pInfo), 0);
  // The size announced by the first call must be exact: everything fits and no byte is left over.
  EXPECT_EQ(pInfo->dwUsedSize, dwNeeded);
  EXPECT_EQ(pInfo->dwNeededSize, dwNeeded);
  // An assertion and not an expectation, because the copy below reads eight bytes at the offset
  // this block reports.
  ASSERT_EQ(pInfo->dwTerminalModesSize, 8u);
  // The words follow texts, so they need not be aligned.
  DWORD modes[2];
  std::memcpy(modes, retry.Bytes() + pInfo->dwTerminalModesOffset, sizeof modes);
  EXPECT_EQ(modes[0], static_cast<DWORD>(LINETERMMODE_BUTTONS));
  EXPECT_EQ(modes[1], static_cast<DWORD>(LINETERMMODE_LAMPS));
  EXPECT_EQ(CheckBlocks(retry.Bytes(), kInfo30, BlocksOf(*pInfo)), std::vector<std::string>{});
}

TEST_F(CallInfoFillTest, ConnectedPartyIsHiddenOutsideTheConnectedStates) {
  CTSPICallAppearance* pCall = CallWithEverything();
  pCall->SetCallState(LINECALLSTATE_RINGBACK);
  CallerBuffer ringing(2048);
  ASSERT_EQ(pCall->FillCallInfo(ringing.As<LINECALLINFO>()), 0);
  // The setter has stored number and name, but before the call is connected the structure reports
  // the party as unknown, with both blocks empty.
  EXPECT_EQ(ringing.As<LINECALLINFO>()->dwConnectedIDFlags, LINECALLPARTYID_UNKNOWN);
  EXPECT_EQ(ringing.As<LINECALLINFO>()->dwConnectedIDSize, 0u);
  EXPECT_EQ(ringing.As<LINECALLINFO>()->dwConnectedIDNameSize, 0u);

  // A held call still has its connected party. The values come back without being set again, so
  // filling the structure hides them and does not erase them.
  pCall->SetCallState(LINECALLSTATE_ONHOLD);
  CallerBuffer held(2048);
  ASSERT_EQ(pCall->FillCallInfo(held.As<LINECALLINFO>()), 0);
  EXPECT_EQ(held.As<LINECALLINFO>()->dwConnectedIDFlags, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME);
  EXPECT_EQ(held.TextAt(held.As<LINECALLINFO>()->dwConnectedIDOffset, held.As<LINECALLINFO>()->dwConnectedIDSize),
            u"4712");
}

TEST_F(CallInfoFillTest, CallDataIsLeftOutForOlderApplications) {
  // Set before the call exists, so that everything it does is done for a 1.4 application.
  line_->SetVersion(0x00010004);
  CTSPICallAppearance* pCall = CallWithEverything();
  CallerBuffer buffer(2048);
  auto* pInfo = buffer.As<LINECALLINFO>();
  ASSERT_EQ(pCall->FillCallInfo(pInfo), 0);
  const std::vector<Block> blocks = BlocksOf(*pInfo);
  EXPECT_EQ(CheckBlocks(buffer.Bytes(), kInfo13, blocks), std::vector<std::string>{});
  // The 1.4 blocks are all there is: no room was taken for the call data.
  DWORD dwBlocks = 0;
  for (const Block& b : blocks) dwBlocks += b.dwSize;
  // The sum uses the sizes the structure itself reports, so the equality holds only if the blocks
  // lie without gaps and nothing unlisted takes up room. Counting the four bytes of call data,
  // which 1.4 cannot describe, would break it.
  EXPECT_EQ(pInfo->dwUsedSize, kInfo13 + dwBlocks);
  EXPECT_EQ(pInfo->dwNeededSize, pInfo->dwUsedSize);
}

// ---- values an older application does not know ----

struct DowngradeCase {
  const char* name;
  DWORD dwVersion;
  // Puts the value under test into the call; a plain function pointer lets each table row bring
  // its own setter.
  void (*set)(CTSPICallAppearance*);
  // Picks the field to compare, so that one test body serves origin, bearer mode and reason alike.
  DWORD LINECALLINFO::*pField;
  DWORD dwExpected;
};

class CallInfoDowngradeTest : public CallTest, public ::testing::WithParamInterface<DowngradeCase> {};

// The setter stores the real value whatever the version; the translation is expected in
// FillCallInfo, in the copy handed to the application.
TEST_P(CallInfoDowngradeTest, ValueReadsAsTheApplicationKnowsIt) {
  const DowngradeCase& c = GetParam();
  line_->SetVersion(c.dwVersion);
  CTSPICallAppearance* pCall = NewCall();
  c.set(pCall);
  CallerBuffer buffer(1024);
  ASSERT_EQ(pCall->FillCallInfo(buffer.As<LINECALLINFO>()), 0);
  EXPECT_EQ(buffer.As<LINECALLINFO>()->*c.pField, c.dwExpected);
}

// NewCall already makes inbound calls; setting the origin again keeps this case independent of
// that default.
void Inbound(CTSPICallAppearance* p) { p->SetCallOrigin(LINECALLORIGIN_INBOUND); }
void PassThrough(CTSPICallAppearance* p) { p->SetBearerMode(LINEBEARERMODE_PASSTHROUGH); }
void Restricted(CTSPICallAppearance* p) { p->SetBearerMode(LINEBEARERMODE_RESTRICTEDDATA); }
void Parked(CTSPICallAppearance* p) { p->SetCallReason(LINECALLREASON_PARKED); }
void CampedOn(CTSPICallAppearance* p) { p->SetCallReason(LINECALLREASON_CAMPEDON); }

// Values come in pairs, the last version that does not know one and the first that does, so a
// limit moved by one version fails a case. An unknown origin or reason reads as UNAVAIL, while an
// unknown bearer mode reads as 0, since that field is a set of flags.
INSTANTIATE_TEST_SUITE_P(
    Versions, CallInfoDowngradeTest,
    ::testing::Values(
        DowngradeCase{"InboundBefore14", 0x00010003, Inbound, &LINECALLINFO::dwOrigin, LINECALLORIGIN_UNAVAIL},
        DowngradeCase{"InboundIn14", 0x00010004, Inbound, &LINECALLINFO::dwOrigin, LINECALLORIGIN_INBOUND},
        DowngradeCase{"PassThroughBefore14", 0x00010003, PassThrough, &LINECALLINFO::dwBearerMode, 0},
        DowngradeCase{"PassThroughIn14", 0x00010004, PassThrough, &LINECALLINFO::dwBearerMode,
                      LINEBEARERMODE_PASSTHROUGH},
        DowngradeCase{"RestrictedIn14", 0x00010004, Restricted, &LINECALLINFO::dwBearerMode, 0},
        DowngradeCase{"RestrictedIn20", 0x00020000, Restricted, &LINECALLINFO::dwBearerMode,
                      LINEBEARERMODE_RESTRICTEDDATA},
        DowngradeCase{"ParkedBefore14", 0x00010003, Parked, &LINECALLINFO::dwReason, LINECALLREASON_UNAVAIL},
        DowngradeCase{"ParkedIn14", 0x00010004, Parked, &LINECALLINFO::dwReason, LINECALLREASON_PARKED},
        DowngradeCase{"CampedOnIn14", 0x00010004, CampedOn, &LINECALLINFO::dwReason, LINECALLREASON_UNAVAIL},
        DowngradeCase{"CampedOnIn20", 0x00020000, CampedOn, &LINECALLINFO::dwReason, LINECALLREASON_CAMPEDON}),
    [](const ::testing::TestParamInfo<DowngradeCase>& info) { return std::string(info.param.name); });

// ---- parties and reports ----

TEST_F(CallTest, PartySetterReportsOnlyRealChanges) {
  CTSPICallAppearance* pCall = NewCall();
  // Announcing the new call has already produced events; they must not enter the count.
  line_->ClearEvents();
  pCall->SetCallerID(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, u"4711", u"Alice");
  pCall->SetCallerID(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, u"4711", u"Alice");
  // Differs from the stored name only in the case of one letter and still counts as a change:
  // three calls, two reports.
  pCall->SetCallerID(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, u"4711", u"alice");
  auto reports = line_->EventsOf(LINE_CALLINFO, pCall);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].dwParam1, LINECALLINFOSTATE_CALLERID);

  // An empty name or number takes its flag away.
  pCall->SetCalledID(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, u"200", u"");
  EXPECT_EQ(pCall->GetCallInfoStruct().dwCalledIDFlags, LINECALLPARTYID_ADDRESS);
  // With neither number nor name the flags end up 0, yet the address type is still filled in from
  // the address.
  pCall->SetRedirectionID(LINECALLPARTYID_ADDRESS, nullptr, nullptr);
  EXPECT_EQ(pCall->GetCallInfoStruct().dwRedirectionIDFlags, 0u);
  EXPECT_EQ(pCall->GetCallInfoStruct().dwRedirectionIDAddressType, address_->GetAddressType());
}

TEST_F(CallTest, ConnectedPartyIsReportedOnlyWhileConnected) {
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallState(LINECALLSTATE_OFFERING);
  line_->ClearEvents();
  // Stored at once, as the getter shows, but not reported, because an offering call has no
  // connected party to tell of yet.
  pCall->SetConnectedID(LINECALLPARTYID_ADDRESS, u"4712", nullptr);
  EXPECT_TRUE(line_->EventsOf(LINE_CALLINFO, pCall).empty());
  EXPECT_EQ(pCall->GetConnectedIDInformation().strPartyId, u"4712");

  // Connecting makes up for the report held back above: one LINE_CALLINFO, with no further call to
  // the setter.
  pCall->SetCallState(LINECALLSTATE_CONNECTED);
  const auto reports = line_->EventsOf(LINE_CALLINFO, pCall);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].dwParam1, LINECALLINFOSTATE_CONNECTEDID);
}

TEST_F(CallTest, CallIdZeroKeepsTheIdAndReportsNothing) {
  CTSPICallAppearance* pCall = NewCall();
  line_->ClearEvents();
  pCall->SetCallID(0x41);
  // The same id again is no change, so one report is expected for the two calls.
  pCall->SetCallID(0x41);
  ASSERT_EQ(line_->EventsOf(LINE_CALLINFO, pCall).size(), 1u);
  EXPECT_NE(pCall->GetCallHub(), nullptr);
  // Zero takes the call out of its hub but is not stored as an id: GetCallID goes on returning
  // 0x41, and the number of reports stays at one.
  pCall->SetCallID(0);
  EXPECT_EQ(pCall->GetCallID(), 0x41u);
  EXPECT_EQ(pCall->GetCallHub(), nullptr);
  EXPECT_EQ(line_->EventsOf(LINE_CALLINFO, pCall).size(), 1u);
}

// Unlike the party setters, this one does not compare with the old value: setting 7 twice sends
// two reports.
TEST_F(CallTest, AppSpecificIsReportedEveryTime) {
  CTSPICallAppearance* pCall = NewCall();
  line_->ClearEvents();
  EXPECT_EQ(pCall->SetAppSpecific(7), 0);
  EXPECT_EQ(pCall->SetAppSpecific(7), 0);
  EXPECT_EQ(line_->EventsOf(LINE_CALLINFO, pCall).size(), 2u);
  EXPECT_EQ(pCall->GetCallInfoStruct().dwAppSpecific, 7u);
}

TEST_F(CallTest, NewCallIsAnnouncedBeforeAnyOfItsEvents) {
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallerID(LINECALLPARTYID_ADDRESS, u"4711", nullptr);
  pCall->SetCallState(LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
  std::vector<DWORD> order;
  // The line records events for whatever is on it; the filter keeps this call's messages in the
  // order they were sent.
  for (const SentEvent& e : line_->Events())
    if (e.pCall == pCall) order.push_back(e.dwMsg);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), LINE_NEWCALL);
  EXPECT_EQ(std::count(order.begin(), order.end(), LINE_NEWCALL), 1);
  // The features change together with the state here, and that must not send a second
  // LINE_CALLSTATE of its own.
  EXPECT_EQ(std::count(order.begin(), order.end(), LINE_CALLSTATE), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), LINE_CALLINFO), 1);
  EXPECT_EQ(line_->EventsOf(LINE_NEWCALL, pCall)[0].dwParam1, pCall->GetHandle());
}

TEST_F(CallTest, CallInfoKeepsWhatTapiFillsItself) {
  CTSPICallAppearance* pCall = NewCall();
  CallerBuffer buffer(1024);
  auto* pInfo = buffer.As<LINECALLINFO>();
  // Values put in before the fill and expected unchanged after it. FillCallInfo therefore must not
  // clear the structure as a whole, only write the fields that belong to the call.
  pInfo->hLine = 0x1234;
  pInfo->dwNumOwners = 2;
  pInfo->dwNumMonitors = 1;
  ASSERT_EQ(pCall->FillCallInfo(pInfo), 0);
  EXPECT_EQ(pInfo->hLine, 0x1234u);
  EXPECT_EQ(pInfo->dwNumOwners, 2u);
  EXPECT_EQ(pInfo->dwNumMonitors, 1u);
  EXPECT_EQ(pInfo->dwLineDeviceID, line_->GetDeviceID());
  // A party that was never set reads as UNKNOWN, not as 0.
  EXPECT_EQ(pInfo->dwCallerIDFlags, LINECALLPARTYID_UNKNOWN);
}

// The call's text in every trace that names it: its handle, id, line, state, direction and the
// five parties (the connected one on the far side's end of the arrow).
TEST_F(CallTest, DumpShowsIdLineStateAndParties) {
  struct Case {
    DWORD dwOrigin;
    const char16_t* pszParties;
  };
  // The connected party follows an @ on the far side: next to the caller for an inbound call, next
  // to the called party for an outbound one. Inside R the arrow runs from the redirecting party to
  // the redirection target.
  const Case cases[] = {
      {LINECALLORIGIN_INBOUND, u" << C(4711/Alice@4713/Carol -> 200/Reception) R(4715/Eve -> 4714/Dave)]"},
      {LINECALLORIGIN_OUTBOUND, u" >> C(4711/Alice -> 200/Reception@4713/Carol) R(4715/Eve -> 4714/Dave)]"},
  };
  for (const Case& c : cases) {
    CTSPICallAppearance* pCall = NewCall(nullptr, c.dwOrigin);
    // The id is expected in lower-case hex, so 0xBEEF reads 0xbeef in the text.
    pCall->SetCallID(0xBEEF);
    pCall->SetCallState(LINECALLSTATE_OFFERING);
    const DWORD dwBoth = LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME;
    pCall->SetCallerID(dwBoth, u"4711", u"Alice");
    pCall->SetCalledID(dwBoth, u"200", u"Reception");
    pCall->SetConnectedID(dwBoth, u"4713", u"Carol");
    pCall->SetRedirectionID(dwBoth, u"4714", u"Dave");
    pCall->SetRedirectingID(dwBoth, u"4715", u"Eve");
    // The call's address and the line's name are known only at run time, so the first half of the
    // expected text is formatted here and the fixed half comes from the table.
    const std::u16string expected =
        platform::FormatW(u"[call 0x%Ix,ID=0xbeef,(%s) Offer ", reinterpret_cast<ULONG_PTR>(pCall),
                          line_->GetName()) +
        c.pszParties;
    EXPECT_EQ(pCall->Dump(), expected) << platform::WideToUtf8(pCall->Dump());
  }
}

}  // namespace
}  // namespace call_test
