// LINEADDRESSSTATUS and the forwarding in force: entries added and cleared, their texts in the
// structure, and the structure whatever room the caller gives.
#include <gtest/gtest.h>

#include "address_fixture.h"

namespace address_test {
namespace {

// Drives FillAddressStatus on one address and compares the sizes, offsets and texts it writes with
// byte counts worked out by hand. The forwarding tests call AddTwoEntries first, so there is a
// fixed part, an array and three texts to place. Buffers then range from too small for the fixed
// part to ample, while the needed size expected stays the same. The terminal test makes an address
// of its own, because that address has to come after the line's terminal.
class AddressStatusTest : public AddressTest {
 protected:
  // The member initializer of addr_ runs before this body, so the address already exists here.
  AddressStatusTest() { addr_->SetStatusMessages(0xFFFFFFFF); }

  // Two entries: unconditional to 1234, and busy calls from 555 to 777 in country 49.
  void AddTwoEntries() {
    // The result is the index of the new entry, so the address must have no entries when this
    // helper runs.
    ASSERT_EQ(addr_->AddForwardEntry(LINEFORWARDMODE_UNCOND, nullptr, u"1234", 0), 0);
    ASSERT_EQ(addr_->AddForwardEntry(LINEFORWARDMODE_BUSY, u"555", u"777", 49), 1);
  }

  // LINEFORWARD is six DWORDs, 24 bytes, so the array takes 48. With the fixed 64 bytes and 26
  // bytes of text the whole structure needs 138.
  static constexpr DWORD kArray = 2 * sizeof(LINEFORWARD);
  static constexpr DWORD kTexts = 10 + 8 + 8;  // "1234", "555", "777" with their NULs

  CTSPIAddressInfo* addr_ = MakeAddress();
};

TEST_F(AddressStatusTest, ForwardEntriesAreNumberedAndModeZeroClearsThemSilently) {
  AddTwoEntries();
  EXPECT_EQ(line_->AddressStates(), (std::vector<DWORD>{LINEADDRESSSTATE_FORWARD, LINEADDRESSSTATE_FORWARD}));
  EXPECT_EQ(addr_->GetForwardEntryCount(), 2u);
  // Mode 0 adds nothing even with a destination given: it empties the list and returns -1 instead
  // of an index. The next entry is numbered from 0 again.
  EXPECT_EQ(addr_->AddForwardEntry(0, nullptr, u"999", 0), -1);
  EXPECT_EQ(addr_->GetForwardEntryCount(), 0u);
  EXPECT_EQ(line_->AddressStates().size(), 2u) << "clearing sends no event";
  EXPECT_EQ(addr_->AddForwardEntry(LINEFORWARDMODE_NOANSW, nullptr, u"1", 0), 0);
}

TEST_F(AddressStatusTest, ForwardingAppearsWithItsTexts) {
  AddTwoEntries();
  CallerBuffer buffer(512);
  ASSERT_EQ(addr_->FillAddressStatus(buffer.As<LINEADDRESSSTATUS>()), 0);
  const auto* status = buffer.As<LINEADDRESSSTATUS>();
  EXPECT_EQ(status->dwForwardNumEntries, 2u);
  EXPECT_EQ(status->dwUsedSize, 64 + kArray + kTexts);
  EXPECT_EQ(status->dwNeededSize, status->dwUsedSize);
  ASSERT_EQ(status->dwForwardSize, kArray);
  // Offsets count from the start of the structure, and so do those of the texts inside the
  // entries.
  const auto* entries = reinterpret_cast<const LINEFORWARD*>(buffer.As<BYTE>() + status->dwForwardOffset);
  EXPECT_EQ(entries[0].dwForwardMode, static_cast<DWORD>(LINEFORWARDMODE_UNCOND));
  EXPECT_EQ(entries[0].dwCallerAddressSize, 0u);
  // The explicit length 5 keeps the NUL in the expected string, since the stated size counts it.
  EXPECT_EQ(buffer.TextAt(entries[0].dwDestAddressOffset, entries[0].dwDestAddressSize), std::u16string(u"1234", 5));
  EXPECT_EQ(entries[1].dwForwardMode, static_cast<DWORD>(LINEFORWARDMODE_BUSY));
  EXPECT_EQ(entries[1].dwDestCountryCode, 49u);
  EXPECT_EQ(buffer.TextAt(entries[1].dwCallerAddressOffset, entries[1].dwCallerAddressSize),
            std::u16string(u"555", 4));
  EXPECT_EQ(buffer.TextAt(entries[1].dwDestAddressOffset, entries[1].dwDestAddressSize), std::u16string(u"777", 4));
  for (const LINEFORWARD& e : {entries[0], entries[1]}) {
    for (const auto& finding : CheckBlock("caller", buffer.As<BYTE>(), 64, e.dwCallerAddressSize,
                                          e.dwCallerAddressOffset, true))
      ADD_FAILURE() << finding;
    for (const auto& finding :
         CheckBlock("dest", buffer.As<BYTE>(), 64, e.dwDestAddressSize, e.dwDestAddressOffset, true))
      ADD_FAILURE() << finding;
  }
}

struct RoomCase {
  const char* what;
  DWORD total;
  DWORD used;
  bool arrayPlaced;
};

TEST_F(AddressStatusTest, LittleRoomNeverLeavesAnOffsetOutsideWhatWasFilled) {
  AddTwoEntries();
  // The array is placed whole or not at all, and before the texts. With 84 bytes, the 20 left over
  // would hold a 10-byte text but not the 48-byte array, so used stays 64. With 122, the array
  // ends at 112 and "1234" takes the last 10 bytes.
  const RoomCase kRooms[] = {
      {"the fixed part only", 64, 64, false},
      {"room for a text but not the array", 64 + 20, 64, false},
      {"the array and the first text", 64 + kArray + 10, 64 + kArray + 10, true},
  };
  for (const RoomCase& c : kRooms) {
    SCOPED_TRACE(c.what);
    CallerBuffer buffer(c.total);
    ASSERT_EQ(addr_->FillAddressStatus(buffer.As<LINEADDRESSSTATUS>()), 0);
    const auto* status = buffer.As<LINEADDRESSSTATUS>();
    EXPECT_EQ(status->dwUsedSize, c.used);
    // Needed size and entry count describe the full data however little was written, so a caller
    // knows to come back with 138 bytes.
    EXPECT_EQ(status->dwNeededSize, 64 + kArray + kTexts);
    EXPECT_EQ(status->dwForwardNumEntries, 2u);
    EXPECT_EQ(status->dwForwardSize != 0, c.arrayPlaced);
    EXPECT_TRUE(buffer.GuardIntact());
    if (!c.arrayPlaced) continue;
    const auto* entries = reinterpret_cast<const LINEFORWARD*>(buffer.As<BYTE>() + status->dwForwardOffset);
    EXPECT_NE(entries[0].dwDestAddressSize, 0u);
    // A text that found no room has size 0, which tells the reader not to follow its offset.
    EXPECT_EQ(entries[1].dwCallerAddressSize, 0u);
    EXPECT_EQ(entries[1].dwDestAddressSize, 0u);
  }
}

TEST_F(AddressStatusTest, TooSmallStructureReportsTheSizeItNeeds) {
  AddTwoEntries();
  // 40 bytes cannot hold the fixed 64, so the call fails, yet the three leading DWORDs are still
  // filled in: that is the used size of 12.
  CallerBuffer buffer(40);
  EXPECT_EQ(addr_->FillAddressStatus(buffer.As<LINEADDRESSSTATUS>()), LINEERR_STRUCTURETOOSMALL);
  const auto* header = buffer.As<VARSTRUCT_HEADER>();
  EXPECT_EQ(header->dwNeededSize, 64 + kArray + kTexts);
  EXPECT_EQ(header->dwUsedSize, 12u);
  EXPECT_TRUE(buffer.GuardIntact());
}

TEST_F(AddressStatusTest, CountsAndFeaturesAreCopied) {
  CallerBuffer buffer(64);
  ASSERT_EQ(addr_->FillAddressStatus(buffer.As<LINEADDRESSSTATUS>()), 0);
  const auto* status = buffer.As<LINEADDRESSSTATUS>();
  EXPECT_EQ(status->dwTotalSize, 64u);
  EXPECT_EQ(status->dwUsedSize, 64u);
  EXPECT_EQ(status->dwNeededSize, 64u);
  EXPECT_EQ(status->dwAddressFeatures, 0x7u);
  EXPECT_EQ(status->dwForwardNumEntries, 0u);
}

TEST_F(AddressStatusTest, TerminalModesFollowTheLineAndTheirChanges) {
  LINETERMCAPS caps{LINETERMDEV_PHONE, LINETERMMODE_BUTTONS | LINETERMMODE_LAMPS, LINETERMSHARING_SHAREDEXCL};
  line_->AddTerminal(u"Handset", caps, LINETERMMODE_BUTTONS);
  // Made after AddTerminal, so it starts with terminal 0 in the line's mode, BUTTONS.
  CTSPIAddressInfo* pAddr = MakeAddress();
  pAddr->SetStatusMessages(0xFFFFFFFF);
  // Adds terminal 1 with LAMPS. The next two calls set LAMPS on terminal 0 and clear it on
  // terminal 1, leaving BUTTONS | LAMPS and 0.
  pAddr->OnTerminalCountChanged(true, 1, LINETERMMODE_LAMPS);
  pAddr->SetTerminalModes(0, LINETERMMODE_LAMPS, true);
  pAddr->SetTerminalModes(1, LINETERMMODE_LAMPS, false);
  pAddr->SetTerminalModes(7, LINETERMMODE_LAMPS, true);  // no such terminal: nothing changes
  CallerBuffer buffer(256);
  ASSERT_EQ(pAddr->FillAddressStatus(buffer.As<LINEADDRESSSTATUS>()), 0);
  const auto* status = buffer.As<LINEADDRESSSTATUS>();
  ASSERT_EQ(status->dwTerminalModesSize, 8u);
  const auto* modes = reinterpret_cast<const DWORD*>(buffer.As<BYTE>() + status->dwTerminalModesOffset);
  EXPECT_EQ(modes[0], static_cast<DWORD>(LINETERMMODE_BUTTONS | LINETERMMODE_LAMPS));
  EXPECT_EQ(modes[1], 0u);
}

}  // namespace
}  // namespace address_test
