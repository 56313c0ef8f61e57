// The line's own request makers and what their completion does to the line.
#include "line_fixture.h"

namespace line_test {
namespace {

// Gives the line a feature its caps lack in this test program (it exports no TSPI function).
void GrantFeature(CTSPILineConnection* pLine, DWORD dwFeature) {
  // The caps must hold the bit before the recalculation, because the line's current features never
  // go beyond what its caps offer.
  pLine->GetLineDevCaps().dwLineFeatures |= dwFeature;
  pLine->RecalcLineFeatures();
}

// No feature is granted here, so each maker has to refuse before it queues anything.
TEST_F(LineTest, RequestMakersNeedTheirFeature) {
  ForwardEntryList entries;
  EXPECT_EQ(line->Forward(1, nullptr, entries, 0, nullptr, nullptr, nullptr), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(line->SetLineDevStatus(2, LINEDEVSTATUSFLAGS_MSGWAIT, true), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(line->SetTerminal(3, nullptr, nullptr, LINECALLSELECT_LINE, LINETERMMODE_LAMPS, 0, true),
            LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(line->GetRequestCount(), 0);
}

TEST_F(LineTest, SetLineDevStatusRefusesBitsTheLineCannotSet) {
  GrantFeature(line, LINEFEATURE_SETDEVSTATUS);
  line->GetLineDevCaps().dwSettableDevStatus = LINEDEVSTATUSFLAGS_MSGWAIT;
  // The feature is present, so this refusal comes from the second check, the one against
  // dwSettableDevStatus, and has an error code of its own.
  EXPECT_EQ(line->SetLineDevStatus(2, LINEDEVSTATUSFLAGS_LOCKED, true), LINEERR_INVALPARAM);
  EXPECT_EQ(line->GetRequestCount(), 0);
}

TEST_F(LineTest, CompletedSetLineDevStatusChangesTheFlagsAndTellsTapi) {
  GrantFeature(line, LINEFEATURE_SETDEVSTATUS);
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_MSGWAITON | LINEDEVSTATE_MSGWAITOFF, 0), 0);
  line->GetLineDevCaps().dwSettableDevStatus = LINEDEVSTATUSFLAGS_MSGWAIT;
  // The line may already have flags set, so the test compares with this value: setting and
  // clearing MSGWAIT must leave the others as they were.
  const DWORD dwBefore = line->GetLineDevStatus().dwDevStatusFlags;

  // The id comes back as the result, and the request has already completed by then, which is why
  // the flags can be checked straight away. The last argument chooses between setting the bits and
  // clearing them.
  ASSERT_EQ(line->SetLineDevStatus(2, LINEDEVSTATUSFLAGS_MSGWAIT, true), 2);
  EXPECT_EQ(line->GetLineDevStatus().dwDevStatusFlags, dwBefore | LINEDEVSTATUSFLAGS_MSGWAIT);
  ASSERT_EQ(line->SetLineDevStatus(3, LINEDEVSTATUSFLAGS_MSGWAIT, false), 3);
  EXPECT_EQ(line->GetLineDevStatus().dwDevStatusFlags, dwBefore);
  EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE),
            (std::vector<DWORD_PTR>{LINEDEVSTATE_MSGWAITON, LINEDEVSTATE_MSGWAITOFF}));
}

TEST_F(LineTest, CompletedSetTerminalRoutesTheModes) {
  const LINETERMCAPS termCaps{LINETERMDEV_PHONE, LINETERMMODE_LAMPS | LINETERMMODE_BUTTONS, LINETERMSHARING_SHAREDEXCL};
  // The terminal comes before the feature, since the line offers SETTERMINAL only while it has a
  // terminal. The result 0 is the new terminal's id, used in the calls below.
  ASSERT_EQ(line->AddTerminal(u"Set", termCaps, 0), 0);
  GrantFeature(line, LINEFEATURE_SETTERMINAL);
  ASSERT_EQ(line->SetTerminal(4, nullptr, nullptr, LINECALLSELECT_LINE, LINETERMMODE_LAMPS, 0, true), 4);
  EXPECT_EQ(line->GetTerminalModes(0), LINETERMMODE_LAMPS);
  ASSERT_EQ(line->SetTerminal(5, nullptr, nullptr, LINECALLSELECT_LINE, LINETERMMODE_LAMPS, 0, false), 5);
  EXPECT_EQ(line->GetTerminalModes(0), 0u);
}

TEST_F(LineTest, ForwardForAllAddressesReachesEveryAddressOnCompletion) {
  GrantFeature(line, LINEFEATURE_FORWARD);
  ASSERT_EQ(line->SetStatusMessages(0, LINEADDRESSSTATE_FORWARD), 0);
  ForwardEntryList entries;
  // A null address stands for all addresses of the line, and the empty list holds no forwarding
  // entries.
  EXPECT_EQ(line->Forward(6, nullptr, entries, 3, nullptr, nullptr, nullptr), 6);
  EXPECT_EQ(line->GetRequestCount(), 0);  // ran and succeeded at once
  bool fTold = false;
  // For this message the first parameter is the address id and the second the changed state, so
  // the search looks for the forward event of address 0 among whatever else was recorded.
  for (const TapiEvent& e : EventRecorder::Events())
    fTold |= e.dwMsg == LINE_ADDRESSSTATE && e.dwParam1 == 0 && e.dwParam2 == LINEADDRESSSTATE_FORWARD;
  EXPECT_TRUE(fTold);
}

TEST_F(LineTest, ForwardIsRefusedByAnAddressThatCannotTakeIt) {
  GrantFeature(line, LINEFEATURE_FORWARD);
  auto* pEntry = new ForwardEntry;
  // The test's own reference, given back by ReleaseForwardEntries at the end; the refused request
  // leaves the entry with the caller.
  pEntry->AddRef();
  pEntry->dwForwardMode = LINEFORWARDMODE_UNCOND;
  ForwardEntryList entries{pEntry};
  // With a limit of 0 even the single entry is too many, and the line has to notice this before it
  // queues the request.
  address->GetAddressCaps().dwMaxForwardEntries = 0;  // the address forwards nothing
  EXPECT_EQ(line->Forward(7, nullptr, entries, 0, nullptr, nullptr, nullptr), LINEERR_INVALPARAM);
  EXPECT_EQ(line->GetRequestCount(), 0);
  ReleaseForwardEntries(entries);
}

}  // namespace
}  // namespace line_test
