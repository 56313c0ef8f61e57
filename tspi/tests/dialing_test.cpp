// Dialable addresses, dialable numbers, country and area codes, the canonical form of numbers,
// and the dialing location when TAPI's library is not there (none lies beside this program).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "dialing.h"
#include "line.h"
#include "platform/text.h"
#include "provider.h"
#include "trace_capture.h"

namespace {

using tsplib_testing::DebugLinesWith;

// Comparing UTF-8 strings lets gtest print a mismatch as readable text.
std::string Narrow(const std::u16string& s) { return platform::WideToUtf8(s); }

class DialingTest : public ::testing::Test {
 protected:
  // The address was initialised with the line, so it is released first. The body runs before the
  // members are destroyed, so the provider still exists for both.
  ~DialingTest() override {
    addr_->DecRef();
    line_->DecRef();
  }

  // A location of country 49, city 89, dialled abroad with 00 and at home with 0.
  static LOCATIONINFO Munich() {
    LOCATIONINFO loc;
    // Marks the location as loaded. Otherwise the first conversion would load one itself and
    // replace these values with the defaults.
    loc.fLoaded = true;
    loc.dwCurrentLocation = 4;
    loc.strCountryCode = u"49";
    loc.strAreaCode = u"89";
    loc.strIntlCode = u"00";
    loc.strNationalCode = u"0";
    return loc;
  }

  brenmoor_testing::TempRoot root_;
  CServiceProvider sp_{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
  CTSPILineConnection* line_ = new CTSPILineConnection;
  // The initialiser uses line_, so line_ must stay declared above it: members are initialised in
  // the order of their declaration.
  CTSPIAddressInfo* addr_ = [this] {
    auto* addr = new CTSPIAddressInfo;
    addr->Init(line_, 0);
    return addr;
  }();
};

// ---- parsing -----------------------------------------------------------------------------------

struct Entry {
  std::u16string number, name, subaddress;
  bool partial;
};

struct ParseCase {
  const char* what;
  const char16_t* text;
  DWORD devCapFlags;   // the line's
  DWORD addrCapFlags;  // the address's
  LONG result;
  // Stays empty for each case that expects an error, since a failed parse leaves no entries.
  std::vector<Entry> entries;
};

// Used by the prompt case to show that a question mark is refused even with every one of these
// modifiers allowed.
constexpr DWORD kAllModifiers = LINEDEVCAPFLAGS_DIALBILLING | LINEDEVCAPFLAGS_DIALQUIET | LINEDEVCAPFLAGS_DIALDIALTONE;

// Rows worth tracing: in 12|34+56|78 the number is 12 and the subaddress 34, and the rest from the
// plus sign is dropped. In @$1 both tones are refused, but the billing error is returned although
// the @ comes first. A lower-case w counts as a dial tone wait because the number is upper-cased
// before it is checked.
const ParseCase kParseCases[] = {
    {"separators fall away", u"555-1234", 0, 0, 0, {{u"5551234", u"", u"", false}}},
    {"subaddress and name keep their case", u"+49 (89) 1234|77^Office", 0, 0, 0,
     {{u"+49891234", u"Office", u"77", false}}},
    {"subaddress ends at + | ^", u"12|34+56|78", 0, 0, 0, {{u"12", u"", u"34", false}}},
    {"name is the rest after ^; | anywhere starts a subaddress", u"12^Mr. X|9", 0, 0, 0,
     {{u"12", u"Mr. X|9", u"9", false}}},
    {"number is upper-cased before filtering", u"0p12t3!,", 0, 0, 0, {{u"0P12T3!,", u"", u"", false}}},
    {"trailing blanks before the partial mark", u"1234;  ", 0, LINEADDRCAPFLAGS_PARTIALDIAL, 0,
     {{u"1234", u"", u"", true}}},
    {"partial dialing allowed", u"1234;", 0, LINEADDRCAPFLAGS_PARTIALDIAL, 0, {{u"1234", u"", u"", true}}},
    {"partial dialing refused", u"1234;", 0, 0, LINEERR_INVALPOINTER, {}},
    {"a prompt is never dialled", u"12?3", kAllModifiers, 0, LINEERR_DIALPROMPT, {}},
    {"dial tone wait refused", u"0W123", 0, 0, LINEERR_DIALDIALTONE, {}},
    {"dial tone wait refused in lower case", u"0w123", 0, 0, LINEERR_DIALDIALTONE, {}},
    {"dial tone wait allowed", u"0w123", LINEDEVCAPFLAGS_DIALDIALTONE, 0, 0, {{u"0W123", u"", u"", false}}},
    {"billing tone refused", u"0$123", 0, 0, LINEERR_DIALBILLING, {}},
    {"quiet answer refused", u"0@123", 0, 0, LINEERR_DIALQUIET, {}},
    {"billing is checked before quiet", u"@$1", 0, 0, LINEERR_DIALBILLING, {}},
    {"two addresses where the line takes several", u"123\r\n456", LINEDEVCAPFLAGS_MULTIPLEADDR, 0, 0,
     {{u"123", u"", u"", false}, {u"456", u"", u"", false}}},
    {"only the first where it takes one", u"123\r\n456", 0, 0, 0, {{u"123", u"", u"", false}}},
    {"an error in a later address", u"123\r\n4W5", LINEDEVCAPFLAGS_MULTIPLEADDR, 0, LINEERR_DIALDIALTONE, {}},
    {"an empty text has no address", u"", 0, 0, 0, {}},
};

TEST_F(DialingTest, ParsesDialableAddressesByTheCapsOfLineAndAddress) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.what);
    // Both flag words are assigned in every row, so no row inherits what an earlier one allowed.
    line_->GetLineDevCaps().dwDevCapFlags = c.devCapFlags;
    addr_->GetAddressCaps().dwAddrCapFlags = c.addrCapFlags;
    DialStringList list;
    ASSERT_EQ(sp_.ParseDialableAddress(line_, addr_, c.text, list), c.result);
    ASSERT_EQ(list.size(), c.entries.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(Narrow(list[i].strNumber), Narrow(c.entries[i].number)) << i;
      EXPECT_EQ(Narrow(list[i].strName), Narrow(c.entries[i].name)) << i;
      EXPECT_EQ(Narrow(list[i].strSubaddress), Narrow(c.entries[i].subaddress)) << i;
      EXPECT_EQ(list[i].fIsPartialAddress, c.entries[i].partial) << i;
    }
  }
}

TEST_F(DialingTest, WithoutLineOrAddressNothingIsRefused) {
  DialStringList list;
  // With no caps to consult, the partial mark, several addresses and all three modifiers are
  // accepted. A line feed alone separates addresses here, just as CR LF does in the table.
  ASSERT_EQ(sp_.ParseDialableAddress(nullptr, nullptr, u"1;\n2W$@", list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].fIsPartialAddress);
  EXPECT_EQ(Narrow(list[1].strNumber), "2W$@");
}

TEST_F(DialingTest, ExtraAddressesAreDroppedWithATrace) {
  platform::ClearDebugOutput();
  DialStringList list;
  // The dropped address is no error: the call returns 0 and only the trace tells of it.
  ASSERT_EQ(sp_.ParseDialableAddress(line_, nullptr, u"123\r\n456", list), 0);
  EXPECT_EQ(DebugLinesWith(u"Multiple addresses listed in dialable address, ignoring all but first.\n").size(), 1u);
  line_->GetLineDevCaps().dwDevCapFlags = LINEDEVCAPFLAGS_MULTIPLEADDR;
  // The trace of the first call must go, or the check that nothing was traced would find it again.
  platform::ClearDebugOutput();
  ASSERT_EQ(sp_.ParseDialableAddress(line_, nullptr, u"123\r\n456", list), 0);
  EXPECT_TRUE(DebugLinesWith(u"Multiple addresses").empty());
}

TEST_F(DialingTest, AnErrorEmptiesTheListAlsoOfEarlierEntries) {
  DialStringList list;
  ASSERT_EQ(sp_.ParseDialableAddress(line_, addr_, u"111", list), 0);
  ASSERT_EQ(list.size(), 1u);
  // The list still holds 111 from the call before. A caller that reuses its list therefore never
  // mistakes an old entry for the result of a failed parse.
  EXPECT_EQ(sp_.ParseDialableAddress(line_, addr_, u"2W2", list), LINEERR_DIALDIALTONE);
  EXPECT_TRUE(list.empty());
}

TEST_F(DialingTest, ACallerSetOfAllowedCharactersReplacesTheDefault) {
  DialStringList list;
  // The set is applied after upper-casing: 12ab#*34 becomes 12AB#*34, and B, # and * are not in
  // the set, which leaves 12A34. An allowed letter must therefore be given in upper case.
  ASSERT_EQ(sp_.ParseDialableAddress(line_, addr_, u"12ab#*34", list, 0, u"0123456789A"), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Narrow(list[0].strNumber), "12A34");
}

TEST_F(DialingTest, NullAndEmptyTexts) {
  DialStringList list;
  EXPECT_EQ(sp_.ParseDialableAddress(line_, addr_, nullptr, list), LINEERR_INVALPOINTER);
  EXPECT_EQ(sp_.CheckDialableNumber(line_, addr_, nullptr, 0, list), LINEERR_INVALADDRESS);
  // An empty text is an error here, whereas ParseDialableAddress accepts it and returns no
  // entries. Null is an error in both, but with different codes.
  EXPECT_EQ(sp_.CheckDialableNumber(line_, addr_, u"", 0, list), LINEERR_INVALADDRESS);
  // Errors from the parsing come back unchanged, so a caller sees the precise reason.
  ASSERT_EQ(sp_.CheckDialableNumber(line_, addr_, u"0W1", 0, list), LINEERR_DIALDIALTONE);
  ASSERT_EQ(sp_.CheckDialableNumber(line_, addr_, u"(0) 1", 0, list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Narrow(list[0].strNumber), "01");
}

// ---- dialable numbers, country and area codes --------------------------------------------------

TEST_F(DialingTest, DialableNumberKeepsDigitsStarHashAndTheExtraCharacters) {
  struct Case {
    const char16_t* text;
    const char16_t* extra;
    const char* expected;
  } const cases[] = {
      {u"(030) 12-34#", nullptr, "0301234#"},
      {nullptr, nullptr, ""},
      {u"*70, 9W1", nullptr, "*7091"},
      {u"*70, 9W1", u",W", "*70,9W1"},
      {u"abcABC +1", nullptr, "1"},
  };
  // Letters, blanks and the plus sign are dropped unless listed as extra. With comma and W as
  // extras, *70, 9W1 loses only its blank and gives *70,9W1; without them it gives *7091. A null
  // text gives an empty string.
  for (const Case& c : cases) EXPECT_EQ(Narrow(sp_.GetDialableNumber(c.text, c.extra)), c.expected) << c.expected;
}

TEST_F(DialingTest, CountryCodeIsTheLongestListedPrefix) {
  struct Case {
    const char16_t* digits;
    const char* expected;
  } const cases[] = {
      {u"498912345", "49"}, {u"421123456", "421"}, {u"420123", "420"},  {u"0123", "0123"},
      {u"12125551234", "1"}, {u"74951234", "7"},   {u"441234", "44"},   {u"3531234", "353"},
      {u"8613", "86"},       {u"999", "999"},      {u"", ""},           {u"x49", "x49"},
  };
  // 421123456 gives 421 and not a shorter prefix, while 74951234 gives 7. Digits that match no
  // code, such as 0123, come back whole, so the result can be longer than a country code.
  for (const Case& c : cases) EXPECT_EQ(Narrow(sp_.GetCountryCode(c.digits)), c.expected) << c.expected;
}

TEST_F(DialingTest, AreaCodeComesOffTheFrontOfTheDigits) {
  sp_.SetLocationInfo(Munich());
  struct Case {
    const char16_t* country;
    const char16_t* digits;
    const char* area;
    const char* rest;
  } const cases[] = {
      {u"49", u"301234567", "30", "1234567"},     // long enough for an own area code
      {u"49", u"30123456", "89", "30123456"},     // too short: the location's
      {u"1", u"2125551234", "212", "5551234"},    // North America abroad
      {u"1", u"212555123", "", "212555123"},      // too short for it
      {u"44", u"2071234567", "", "2071234567"},   // elsewhere abroad
  };
  for (const Case& c : cases) {
    // SplitAreaCode shortens the string it is given, so each case works on a copy.
    std::u16string digits = c.digits;
    // With nine digits, 301234567 splits into 30 and 1234567. With eight, 30123456 gets the
    // location's area 89 and keeps all its digits. For country 1, ten digits give up the first
    // three, and nine give no area at all.
    EXPECT_EQ(Narrow(sp_.SplitAreaCode(c.country, digits)), c.area) << Narrow(c.digits);
    EXPECT_EQ(Narrow(digits), c.rest) << Narrow(c.digits);
  }
}

// ---- canonical numbers -------------------------------------------------------------------------

struct CanonicalCase {
  const char16_t* text;
  bool inbound;
  const char* expected;
};

TEST_F(DialingTest, CanonicalFormByTheLocation) {
  LOCATIONINFO loc = Munich();
  loc.strLocalAccess = u"9";
  loc.strCallWaiting = u"*70";
  sp_.SetLocationInfo(loc);
  const CanonicalCase cases[] = {
      {u"+49 89 1234", false, "+49 89 1234"},                // already canonical
      {u"12-34-56", false, "12-34-56"},                      // six digits or fewer: as given
      {u"00 49 30 1234567", true, "+49 (30) 1234567"},       // international, own country
      {u"00 1 212 555 1234", true, "+1 (212) 5551234"},      // international, North America
      {u"0044 1234567890", true, "+44 1234567890"},          // international elsewhere
      {u"089 1234567", true, "+49 (89) 1234567"},            // national prefix
      {u"1234567", true, "+49 (89) 1234567"},                // local: the location's area
      {u"9 089 1234567", false, "+49 (89) 1234567"},         // outgoing: access code stripped
      {u"9 089 1234567", true, "+49 (90) 891234567"},        // incoming: kept
      {u"*70 089 1234567", false, "+49 (89) 1234567"},       // call waiting off
      {u"089 1234567#1", true, "+49 (89) 1234567"},          // subscriber ends at a non-digit
  };
  // An outgoing 9 089 1234567 loses the access code 9 and the national prefix 0, and 891234567
  // splits into 89 and 1234567. Marked as incoming, nothing is stripped, so 90891234567 splits
  // into 90 and 891234567. Numbers of country 44 get no area in brackets because none can be told
  // from the digits.
  for (const CanonicalCase& c : cases)
    EXPECT_EQ(Narrow(sp_.ConvertDialableToCanonical(c.text, 0, c.inbound)), c.expected) << Narrow(c.text);
  EXPECT_EQ(sp_.ConvertDialableToCanonical(nullptr), u"");
}

TEST_F(DialingTest, LongDistanceAccessIsStrippedOnlyWithoutALocalOne) {
  LOCATIONINFO loc = Munich();
  loc.strLocalAccess = u"9";
  loc.strLongDistanceAccess = u"8";
  sp_.SetLocationInfo(loc);
  // This number does not begin with the local code 9, so the long-distance code 8 comes off, then
  // the national 0, and 891234567 splits into 89 and 1234567. The inbound argument is left out,
  // and the number is treated as outgoing.
  EXPECT_EQ(Narrow(sp_.ConvertDialableToCanonical(u"8 089 1234567")), "+49 (89) 1234567");
  // After the local access code, a leading 8 is part of the number.
  EXPECT_EQ(Narrow(sp_.ConvertDialableToCanonical(u"9 8 301234567")), "+49 (83) 01234567");
}

// ---- the location without TAPI's library --------------------------------------------------------

TEST_F(DialingTest, WithoutTapisLibraryTheLocationKeepsItsDefaults) {
  platform::ClearDebugOutput();
  EXPECT_FALSE(sp_.GetLocationInfo().IsLoaded());
  // Setting a location succeeds even though the library is absent; the structure then counts as
  // loaded and holds the defaults checked below.
  ASSERT_EQ(sp_.lineSetCurrentLocation(3), 0);
  const LOCATIONINFO loc = sp_.GetLocationInfo();
  EXPECT_TRUE(loc.IsLoaded());
  EXPECT_EQ(loc.dwCurrentLocation, 3u);
  EXPECT_EQ(loc.strCountryCode, u"1");
  EXPECT_EQ(loc.strIntlCode, u"011");
  for (const std::u16string* text : {&loc.strAreaCode, &loc.strLocalAccess, &loc.strLongDistanceAccess,
                                     &loc.strCallWaiting, &loc.strNationalCode})
    EXPECT_TRUE(text->empty());
  EXPECT_EQ(DebugLinesWith(u"LOCATIONINFO structure loaded:\n").size(), 1u);
  // The whole listing is matched as one debug entry, so the order and spacing of its fields are
  // part of the expectation.
  EXPECT_EQ(DebugLinesWith(u" CurrentLocation = 3\n CountryCode = (1)\n AreaCode = ()\n NationalCode = ()\n"
                           u" InternationalCode = (011)\n LongDistance Access Code = ()\n Local Access Code = ()\n"
                           u" Disable Call Waiting = ()\n")
                .size(),
            1u);
  // The same location again is no change and reads nothing.
  platform::ClearDebugOutput();
  ASSERT_EQ(sp_.lineSetCurrentLocation(3), 0);
  EXPECT_TRUE(DebugLinesWith(u"LOCATIONINFO").empty());
}

TEST_F(DialingTest, TheFirstCanonicalConversionLoadsTheLocation) {
  // No location has been set, so the conversion loads the defaults, with 011 as the international
  // prefix. Country 49 is then foreign to the default country 1, so 891234567 stays without an
  // area in brackets.
  EXPECT_EQ(Narrow(sp_.ConvertDialableToCanonical(u"011 49 89 1234567")), "+49 891234567");
  EXPECT_TRUE(sp_.GetLocationInfo().IsLoaded());
  // The leading 1 is taken as the country code and appears only once in the result. The default
  // area code is empty, so no area is put in brackets.
  EXPECT_EQ(Narrow(sp_.ConvertDialableToCanonical(u"1 212 555 1234")), "+1 2125551234");
}

TEST_F(DialingTest, ConcurrentLocationChangesWhileNumbersAreConverted) {
  std::thread setter([&] {
    // The ids run 1, 2, 3, 1 and so on, so each call differs from the one before and is a real
    // change. Repeating an id would read nothing.
    for (DWORD i = 0; i < 200; ++i) EXPECT_EQ(sp_.lineSetCurrentLocation(i % 3 + 1), 0);
  });
  // All three locations load the same defaults, so the result must be the same whenever a change
  // falls. The default national prefix is empty, which is why the leading 0 stays. A conversion
  // that saw a half-filled location could give something else.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(Narrow(sp_.ConvertDialableToCanonical(u"089 1234567")), "+1 0891234567");
  // The thread uses the fixture's provider and must end before the fixture does; destroying a
  // thread that was not joined would also terminate the program.
  setter.join();
}

}  // namespace
