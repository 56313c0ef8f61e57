// The line's terminals: their records in LINEDEVCAPS (capabilities, blank-padded names of one
// entry size), ids that move down on removal, modes kept by the line and its addresses, the
// SETTERMINAL feature and LINEDEVSTATE_TERMINALS, and the "tapi/terminal" device class.
#include <gtest/gtest.h>

#include "line_caps_fixture.h"
#include "phone.h"

namespace line_caps_test {
namespace {

// Adds, changes and removes terminals on a line and follows the effects through its caps, its
// modes, its addresses, its features and its events. A terminal is known by its position, which
// AddTerminal returns and which later removals can shift. The caps hold one record and one
// fixed-width name for each terminal, so their sizes have to move together with the count. The
// last test ties the terminals to a phone of the same device through the line's device classes.
// The two terminals here, one a phone and one a speaker, serve all the tests.
const LINETERMCAPS kHandset{LINETERMDEV_PHONE, LINETERMMODE_BUTTONS | LINETERMMODE_LAMPS, LINETERMSHARING_PRIVATE};
const LINETERMCAPS kSpeaker{LINETERMDEV_SPEAKER, LINETERMMODE_MEDIABIDIRECT, LINETERMSHARING_SHAREDEXCL};

TEST_F(LineCapsTest, TerminalRecordsInTheCaps) {
  // The short name goes first on purpose: the longer one added next widens the entry size, and the
  // entry already stored must be widened with it.
  EXPECT_EQ(line->AddTerminal(u"A", kSpeaker), 0);
  EXPECT_EQ(line->AddTerminal(u"Handset", kHandset), 1);
  const LINEDEVCAPS& kept = line->GetLineDevCaps();
  EXPECT_EQ(kept.dwNumTerminals, 2u);
  // Two LINETERMCAPS records of three DWORDs each, 2 * 12 bytes.
  EXPECT_EQ(kept.dwTerminalCapsSize, 24u);
  // Sizes are in bytes of UTF-16 text: (7 + 1) * 2 = 16 for an entry, and 32 for the two.
  EXPECT_EQ(kept.dwTerminalTextEntrySize, 16u) << "the longest name, 7 characters, and its terminator";
  EXPECT_EQ(kept.dwTerminalTextSize, 32u);

  CallerBuffer<LINEDEVCAPS> caps(4096);
  ASSERT_EQ(line->GatherCapabilities(0x00030000, 0, caps.Get()), 0);
  ASSERT_EQ(caps->dwTerminalCapsSize, 24u);
  const auto first = caps.At<LINETERMCAPS>(caps->dwTerminalCapsOffset);
  const auto second = caps.At<LINETERMCAPS>(caps->dwTerminalCapsOffset + sizeof(LINETERMCAPS));
  EXPECT_EQ(first.dwTermDev, LINETERMDEV_SPEAKER);
  EXPECT_EQ(second.dwTermModes, kHandset.dwTermModes);
  EXPECT_EQ(second.dwTermSharing, kHandset.dwTermSharing);
  // One run of equal entries: the short name is padded with blanks.
  ASSERT_EQ(caps->dwTerminalTextSize, 32u);
  // The length of 16 characters is given because the text contains terminators, and without it the
  // expected string would end after the first name: "A", six blanks and a terminator, then
  // "Handset" and its terminator.
  EXPECT_EQ(caps.Text(caps->dwTerminalTextSize, caps->dwTerminalTextOffset),
            std::u16string(u"A      \0Handset\0", 16));
  EXPECT_EQ(caps->dwTerminalTextEntrySize, 16u);
}

TEST_F(LineCapsTest, RemovingATerminalMovesTheLaterOnesDown) {
  line->AddTerminal(u"Handset", kHandset, LINETERMMODE_BUTTONS);
  line->AddTerminal(u"Speaker", kSpeaker, LINETERMMODE_MEDIABIDIRECT);
  // Ids are positions, so removing terminal 0 turns the speaker from 1 into 0; an id kept from
  // before the removal now means another terminal or none.
  line->RemoveTerminal(0);
  EXPECT_EQ(line->GetTerminalCount(), 1u);
  EXPECT_EQ(line->GetTerminalModes(0), LINETERMMODE_MEDIABIDIRECT) << "the former terminal 1";
  EXPECT_EQ(line->GetTerminalModes(1), 0u) << "past the end";
  const LINEDEVCAPS& kept = line->GetLineDevCaps();
  EXPECT_EQ(kept.dwNumTerminals, 1u);
  EXPECT_EQ(kept.dwTerminalCapsSize, 12u);
  EXPECT_EQ(kept.dwTerminalTextEntrySize, 16u) << "the entry size stays";
  // One entry is left, so the text shrinks to 1 * 16 bytes just as the records shrink to 1 * 12.
  EXPECT_EQ(kept.dwTerminalTextSize, 16u);

  line->RemoveTerminal(5);  // past the end: nothing
  EXPECT_EQ(line->GetTerminalCount(), 1u);
}

TEST_F(LineCapsTest, TerminalModesAreSetAndClearedOnTheLineAndItsAddresses) {
  CTSPIAddressInfo* pAddr = line->CreateAddress(u"201");
  ASSERT_NE(pAddr, nullptr);
  line->AddTerminal(u"Handset", kHandset, LINETERMMODE_BUTTONS);
  EXPECT_EQ(pAddr->GetTerminalModes(0), LINETERMMODE_BUTTONS) << "the address learnt of the new terminal";

  // With true the given bits are added to those present, and with false they are taken away.
  // BUTTONS grows to BUTTONS, LAMPS and DISPLAY, then loses BUTTONS, and the address has to follow
  // each step.
  line->SetTerminalModes(0, LINETERMMODE_LAMPS | LINETERMMODE_DISPLAY, true);
  EXPECT_EQ(line->GetTerminalModes(0), LINETERMMODE_BUTTONS | LINETERMMODE_LAMPS | LINETERMMODE_DISPLAY);
  EXPECT_EQ(pAddr->GetTerminalModes(0), LINETERMMODE_BUTTONS | LINETERMMODE_LAMPS | LINETERMMODE_DISPLAY);
  line->SetTerminalModes(0, LINETERMMODE_BUTTONS, false);
  EXPECT_EQ(line->GetTerminalModes(0), LINETERMMODE_LAMPS | LINETERMMODE_DISPLAY);
  EXPECT_EQ(pAddr->GetTerminalModes(0), LINETERMMODE_LAMPS | LINETERMMODE_DISPLAY);

  line->SetTerminalModes(3, LINETERMMODE_LAMPS, true);  // past the end: nothing
  EXPECT_EQ(line->GetTerminalCount(), 1u);
}

TEST_F(LineCapsTest, SetTerminalFeatureFollowsTheTerminalsAndTapiHears) {
  // Builds a line whose provider offers TSPI_LINESETTERMINAL, so that its caps can hold the
  // feature. It comes before Open, because the events below must belong to this line.
  MakeLine({TSPI_LINESETTERMINAL});
  Open();
  EXPECT_EQ(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_SETTERMINAL, 0u);

  line->AddTerminal(u"Handset", kHandset);
  EXPECT_NE(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_SETTERMINAL, 0u);
  line->AddTerminal(u"Speaker", kSpeaker);
  line->RemoveTerminal(1);
  EXPECT_NE(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_SETTERMINAL, 0u) << "one is left";
  line->SetTerminalModes(0, LINETERMMODE_LAMPS, true);
  // The last terminal goes, and the feature goes with it; removing terminal 1 earlier left one and
  // so kept it.
  line->RemoveTerminal(0);
  EXPECT_EQ(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_SETTERMINAL, 0u);

  // Every change of the terminal set or modes is announced.
  size_t nTerminalEvents = 0;
  for (DWORD_PTR p1 : LineEvents::Param1Of(LINE_LINEDEVSTATE))
    if ((p1 & LINEDEVSTATE_TERMINALS) != 0) ++nTerminalEvents;
  // Two additions, one change of modes and two removals make five.
  EXPECT_EQ(nTerminalEvents, 5u);
}

// The line is left without TSPI_LINESETTERMINAL here, so adding a terminal must not bring the
// feature up by itself.
TEST_F(LineCapsTest, NoSetTerminalFeatureWhereTheLineCannotSetTerminals) {
  Open();
  line->AddTerminal(u"Handset", kHandset);
  EXPECT_EQ(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_SETTERMINAL, 0u)
      << "the status never offers what the caps lack";
}

TEST_F(LineCapsTest, TerminalDeviceClassNamesTheAssociatedPhone) {
  line->AddTerminal(u"Handset", kHandset);
  line->AddTerminal(u"Speaker", kSpeaker);
  EXPECT_FALSE(line->CreateTerminalDeviceClass()) << "no associated phone";
  EXPECT_EQ(line->GetDeviceClass(u"tapi/terminal"), nullptr);

  // A "tapi/phone" class naming a phone that does not exist is no association either.
  line->AddDeviceClassDWord(u"tapi/phone", 0x77);
  EXPECT_FALSE(line->CreateTerminalDeviceClass());

  auto* pPhone = new CTSPIPhoneConnection;
  // The phone is created on the same device with the id that the "tapi/phone" class already names,
  // and this completes the association for the next attempt.
  pPhone->Init(device, 0x77, 0, 0);
  ASSERT_TRUE(line->CreateTerminalDeviceClass());
  const DeviceClassEntry* pEntry = line->GetDeviceClass(u"tapi/terminal");
  ASSERT_NE(pEntry, nullptr);
  EXPECT_EQ(pEntry->GetStringFormat(), STRINGFORMAT_BINARY);
  // One DWORD for each terminal, in the order of the ids, 8 bytes here.
  ASSERT_EQ(pEntry->GetSize(), 2 * sizeof(DWORD));
  DWORD ids[2] = {};
  // The entry holds plain bytes, so they are copied out instead of being read through a DWORD
  // pointer that might not be aligned.
  std::memcpy(ids, pEntry->GetData(), sizeof(ids));
  EXPECT_EQ(ids[0], 0x77u) << "a phone terminal names the phone";
  // The speaker is not a phone terminal, so its place is kept with a filler and the positions
  // still match the terminal ids.
  EXPECT_EQ(ids[1], 0xFFFFFFFFu);
  pPhone->DecRef();
}

}  // namespace
}  // namespace line_caps_test
