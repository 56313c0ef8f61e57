// The frame's dialing location read through the stand-in for TAPI's library, which lies beside
// this program as it lies beside the provider.
#include <gtest/gtest.h>

#include <string>

#include "brenmoor_testing/temp_root.h"
#include "dialing.h"
#include "platform/diag.h"
#include "platform/module.h"
#include "platform/text.h"
#include "provider.h"
#include "tapi32/location_store.h"

namespace {

// The tests expect the digits in front of the letters of the last two rules as the prefixes: 0FG
// gives 0 and 00EFG gives 00.
const tapi32::Country kGermany{49, 49, u"Deutschland", u"G", u"0FG", u"00EFG"};
const tapi32::Country kUsa{1, 1, u"United States of America", u"G", u"1FG", u"011EFG"};
// The codes end in a comma or a space here, while the provider is expected to report 9, 8 and *70
// without them.
const tapi32::Location kOffice{7, u"B\u00fcro", u"89", 49, u"9,", u"8 ", u"*70,", 0};
const tapi32::Location kHome{3, u"Home", u"212", 1, u"", u"", u"", 0};

// Counts entries, not occurrences: an entry that holds the text twice adds one.
size_t DebugLinesWith(std::u16string_view text) {
  size_t n = 0;
  for (const std::u16string& entry : platform::DebugOutputEntries()) n += entry.find(text) != std::u16string::npos;
  return n;
}

class LocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tapi32::WriteCountry(kUsa));
    ASSERT_TRUE(tapi32::WriteCountry(kGermany));
    ASSERT_TRUE(tapi32::WriteLocation(kHome));
    ASSERT_TRUE(tapi32::WriteLocation(kOffice));
    ASSERT_TRUE(tapi32::WriteCurrentLocationID(kOffice.dwID));
    // Drops what was logged so far, so the counts in a test cover its own calls.
    platform::ClearDebugOutput();
  }

  // Declared before sp_, so the root is there before the provider is constructed and goes after
  // it.
  brenmoor_testing::TempRoot root_;
  CServiceProvider sp_{u"brenmoorUI", u"brenmoor", 0x00030000};
};

TEST_F(LocationTest, LoadsTheLocationThroughTapisLibrary) {
  ASSERT_EQ(sp_.lineSetCurrentLocation(kOffice.dwID), 0);
  const LOCATIONINFO loc = sp_.GetLocationInfo();
  EXPECT_TRUE(loc.IsLoaded());
  EXPECT_EQ(loc.dwCurrentLocation, 7u);
  EXPECT_EQ(loc.strCountryCode, u"49");
  EXPECT_EQ(loc.strAreaCode, u"89");
  EXPECT_EQ(loc.strIntlCode, u"00");  // the international rule 00EFG
  EXPECT_EQ(loc.strNationalCode, u"0");
  EXPECT_EQ(loc.strLocalAccess, u"9");
  EXPECT_EQ(loc.strLongDistanceAccess, u"8");
  EXPECT_EQ(loc.strCallWaiting, u"*70");
  EXPECT_EQ(DebugLinesWith(u"LOCATIONINFO structure loaded:\n"), 1u);
  EXPECT_EQ(DebugLinesWith(u" CurrentLocation = 7\n CountryCode = (49)\n AreaCode = (89)\n NationalCode = (0)\n"
                           u" InternationalCode = (00)\n LongDistance Access Code = (8)\n Local Access Code = (9)\n"
                           u" Disable Call Waiting = (*70)\n"),
            1u);
  // TAPI's library is held only while the location is read.
  EXPECT_EQ(GetModuleHandleW(u"TAPI32.DLL"), nullptr);

  // A second call replaces the values of the first: country, prefix and area code now come from
  // kHome.
  ASSERT_EQ(sp_.lineSetCurrentLocation(kHome.dwID), 0);
  EXPECT_EQ(sp_.GetLocationInfo().strCountryCode, u"1");
  EXPECT_EQ(sp_.GetLocationInfo().strIntlCode, u"011");
  EXPECT_EQ(sp_.GetLocationInfo().strAreaCode, u"212");
}

// Nothing sets a location here, so the conversion has to load the one SetUp made current. In the
// number, 9 is kOffice's local access code, 0 the national prefix and 89 the area code.
TEST_F(LocationTest, TheFirstConversionTakesTapisCurrentLocation) {
  EXPECT_EQ(platform::WideToUtf8(sp_.ConvertDialableToCanonical(u"9 0 89 1234567")), "+49 (89) 1234567");
  EXPECT_EQ(sp_.GetLocationInfo().dwCurrentLocation, kOffice.dwID);
}

// Id 99 is written nowhere. The expected 1 and 011 equal kUsa's values, so the empty area code is
// what tells the defaults from a loaded kHome, which has 212.
TEST_F(LocationTest, ALocationTapiDoesNotListKeepsTheDefaults) {
  ASSERT_EQ(sp_.lineSetCurrentLocation(99), 0);
  const LOCATIONINFO loc = sp_.GetLocationInfo();
  EXPECT_TRUE(loc.IsLoaded());
  EXPECT_EQ(loc.dwCurrentLocation, 99u);
  EXPECT_EQ(loc.strCountryCode, u"1");
  EXPECT_EQ(loc.strIntlCode, u"011");
  EXPECT_TRUE(loc.strAreaCode.empty());
  EXPECT_EQ(DebugLinesWith(u" CurrentLocation = 99\n CountryCode = (1)\n"), 1u);
}

TEST_F(LocationTest, ManyLocationsAreReadWithABiggerBuffer) {
  // Twenty entries of 68 bytes do not fit the first 1024 bytes: the provider asks again.
  for (DWORD id = 100; id < 120; ++id) {
    tapi32::Location loc = kHome;
    loc.dwID = id;
    loc.strAreaCode = platform::AnsiToWide(std::to_string(id));
    ASSERT_TRUE(tapi32::WriteLocation(loc));
  }
  // The area code repeats the id, so a match shows that the entry of this very id was read from
  // the larger list.
  ASSERT_EQ(sp_.lineSetCurrentLocation(119), 0);
  EXPECT_EQ(sp_.GetLocationInfo().strAreaCode, u"119");
}

// The text is narrowed by the library and widened again by the provider. The euro sign is the
// sharper check: byte 0x80 read as Latin-1 would come back as a control character.
TEST_F(LocationTest, NarrowTextsAreTakenFromTheAnsiCodePage) {
  tapi32::Location loc = kOffice;
  loc.strAreaCode = u"M\u00fcnchen \u20ac";  // 0xFC and 0x80 in Windows-1252
  ASSERT_TRUE(tapi32::WriteLocation(loc));
  ASSERT_EQ(sp_.lineSetCurrentLocation(kOffice.dwID), 0);
  EXPECT_EQ(sp_.GetLocationInfo().strAreaCode, u"M\u00fcnchen \u20ac");
}

}  // namespace
