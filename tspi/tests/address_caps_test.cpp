// LINEADDRESSCAPS: the capabilities follow the exported TSPI functions, the fixed part follows
// the TSPI version, the variable parts are well formed whatever room the caller gives, and the
// checks made before a call or a forward request is queued.
#include <gtest/gtest.h>

#include "address_fixture.h"

namespace address_test {
namespace {

// Builds addresses on the fixture's line and compares what they report and refuse with tables of
// expected values. The provider's export list is chosen before an address is made, and
// GetAddressCaps then gives that address's kept record by reference. FillAddressCaps writes the
// record into a CallerBuffer for one TSPI version, where the tests examine sizes, offsets, text
// and the guard bytes behind the buffer. For the call and forward checks the tests first write
// limits straight into the kept record and the status, then look at the result code and at values
// the check may adjust in place.
constexpr DWORD kBaseCallStates = 0xC3C1;
// The base values are what an address reports with no function exported. Rows below add bits to
// them with |, so changing one base moves the expectations built on it.
constexpr DWORD kBaseInfoStates = 0x042FC7FD;
constexpr DWORD kBaseDisconnectModes = 0xFFFE7;
constexpr DWORD kBaseAddressStates = 0x17D;

// ---- capabilities by the exported set --------------------------------------------------------

struct ExportCase {
  const char* what;
  // This list takes the place of the fixture's kProgramExports and does not add to it: the empty
  // row expects dwAddressFeatures 0, while the program's list gives 0x7.
  std::vector<DWORD> exports;
  bool incoming, outgoing;
  // Rows fill these fields by position and they share one type, so swapping two of them still
  // compiles but compares the wrong values.
  DWORD callFeatures, addressFeatures, callStates, infoStates, disconnectModes, addressStates;
  // statusFeatures is held against the address status, not against the capability record like the
  // fields before it.
  DWORD maxForwardEntries, removeFromConfCaps, statusFeatures;
};

// LINECALLFEATURE_DROP is expected even with an empty list. An export also needs its call
// direction: TSPI_LINEANSWER and TSPI_LINEMAKECALL with both directions off give the same values
// as no export. The status repeats address features from the five lowest bits, up to
// LINEADDRFEATURE_SETTERMINAL, so the set-terminal row has its bit in both places, while
// SETUPCONF, UNCOMPLETECALL and UNPARK appear in the capabilities and leave the status at 0.
const ExportCase kExportCases[] = {
    {"nothing exported", {}, true, true, LINECALLFEATURE_DROP, 0, kBaseCallStates, kBaseInfoStates,
     kBaseDisconnectModes, kBaseAddressStates, 0, LINEREMOVEFROMCONF_NONE, 0},
    {"the program's exports",
     kProgramExports,
     true,
     true,
     LINECALLFEATURE_DROP | LINECALLFEATURE_ANSWER | LINECALLFEATURE_BLINDTRANSFER | LINECALLFEATURE_COMPLETETRANSF |
         LINECALLFEATURE_HOLD | LINECALLFEATURE_REDIRECT | LINECALLFEATURE_SETCALLPARAMS | LINECALLFEATURE_SWAPHOLD |
         LINECALLFEATURE_UNHOLD | LINECALLFEATURE_SETCALLDATA,
     0x7,
     0xE7FF,
     kBaseInfoStates | LINECALLINFOSTATE_CALLDATA,
     0xFFFFF,
     kBaseAddressStates,
     1,
     LINEREMOVEFROMCONF_NONE,
     0x7},
    {"answer and make call need incoming and outgoing calls", {TSPI_LINEANSWER, TSPI_LINEMAKECALL}, false, false,
     LINECALLFEATURE_DROP, 0, kBaseCallStates, kBaseInfoStates, kBaseDisconnectModes, kBaseAddressStates, 0,
     LINEREMOVEFROMCONF_NONE, 0},
    {"set terminal", {TSPI_LINESETTERMINAL}, true, true, LINECALLFEATURE_DROP | LINECALLFEATURE_SETTERMINAL,
     LINEADDRFEATURE_SETTERMINAL, kBaseCallStates, kBaseInfoStates | LINECALLINFOSTATE_TERMINAL, kBaseDisconnectModes,
     kBaseAddressStates | LINEADDRESSSTATE_TERMINALS, 0, LINEREMOVEFROMCONF_NONE, LINEADDRFEATURE_SETTERMINAL},
    {"remove from conference", {TSPI_LINEREMOVEFROMCONFERENCE, TSPI_LINEADDTOCONFERENCE}, true, true,
     LINECALLFEATURE_DROP | LINECALLFEATURE_REMOVEFROMCONF | LINECALLFEATURE_ADDTOCONF, 0,
     kBaseCallStates | LINECALLSTATE_CONFERENCED | LINECALLSTATE_ONHOLDPENDCONF, kBaseInfoStates, kBaseDisconnectModes,
     kBaseAddressStates, 0, LINEREMOVEFROMCONF_ANY, 0},
    {"address features beyond the first five stay out of the status", {TSPI_LINESETUPCONFERENCE,
     TSPI_LINEUNCOMPLETECALL, TSPI_LINEUNPARK}, true, true, LINECALLFEATURE_DROP | LINECALLFEATURE_SETUPCONF,
     LINEADDRFEATURE_SETUPCONF | LINEADDRFEATURE_UNCOMPLETECALL | LINEADDRFEATURE_UNPARK, kBaseCallStates,
     kBaseInfoStates, kBaseDisconnectModes, kBaseAddressStates, 0, LINEREMOVEFROMCONF_NONE, 0},
    {"media and quality of service", {TSPI_LINEMONITORMEDIA, TSPI_LINESETCALLQUALITYOFSERVICE,
     TSPI_LINESETCALLTREATMENT, TSPI_LINESETMEDIACONTROL}, true, true,
     LINECALLFEATURE_DROP | LINECALLFEATURE_MONITORMEDIA | LINECALLFEATURE_SETQOS | LINECALLFEATURE_SETTREATMENT |
         LINECALLFEATURE_SETMEDIACONTROL,
     LINEADDRFEATURE_SETMEDIACONTROL, kBaseCallStates,
     kBaseInfoStates | LINECALLINFOSTATE_MONITORMODES | LINECALLINFOSTATE_QOS | LINECALLINFOSTATE_TREATMENT,
     kBaseDisconnectModes, kBaseAddressStates, 0, LINEREMOVEFROMCONF_NONE, LINEADDRFEATURE_SETMEDIACONTROL},
};

TEST_F(AddressTest, CapabilitiesFollowTheExportedFunctions) {
  for (const ExportCase& c : kExportCases) {
    SCOPED_TRACE(c.what);
    // Must come before MakeAddress, because the new address is expected to reflect the list in
    // force when it is made. For the same reason each row makes a fresh address instead of reusing
    // one.
    sp_.SetExportedFunctions(c.exports);
    AddressTerms terms;
    terms.incoming = c.incoming;
    terms.outgoing = c.outgoing;
    // The reference outlives this statement because MakeAddress stores the address in addresses_,
    // and the fixture gives up its reference in its destructor.
    const LINEADDRESSCAPS& caps = MakeAddress(terms)->GetAddressCaps();
    EXPECT_EQ(caps.dwCallFeatures, c.callFeatures);
    EXPECT_EQ(caps.dwAddressFeatures, c.addressFeatures);
    EXPECT_EQ(caps.dwCallStates, c.callStates);
    EXPECT_EQ(caps.dwCallInfoStates, c.infoStates);
    EXPECT_EQ(caps.dwDisconnectModes, c.disconnectModes);
    EXPECT_EQ(caps.dwAddressStates, c.addressStates);
    EXPECT_EQ(caps.dwMaxForwardEntries, c.maxForwardEntries);
    EXPECT_EQ(caps.dwRemoveFromConfCaps, c.removeFromConfCaps);
    // back() is the address this row has just made, as MakeAddress appends to addresses_.
    EXPECT_EQ(addresses_.back()->GetAddressStatus().dwAddressFeatures, c.statusFeatures);
  }
}

TEST_F(AddressTest, MonitoredAddressOffersNothing) {
  AddressTerms terms;
  terms.sharing = LINEADDRESSSHARING_MONITORED;
  // Asking for 4 active calls gives the zero expected below its meaning: monitored sharing
  // overrides the requested limit. With a request of 0 the check would prove nothing.
  terms.maxActive = 4;
  CTSPIAddressInfo* pAddr = MakeAddress(terms);
  const LINEADDRESSCAPS& caps = pAddr->GetAddressCaps();
  EXPECT_EQ(caps.dwCallerIDFlags, LINECALLPARTYID_UNAVAIL);
  EXPECT_EQ(caps.dwCalledIDFlags, LINECALLPARTYID_UNAVAIL);
  EXPECT_EQ(caps.dwCallStates, 0u);
  EXPECT_EQ(caps.dwCallFeatures, 0u);
  EXPECT_EQ(caps.dwAddressFeatures, 0u);
  EXPECT_EQ(caps.dwMaxNumActiveCalls, 0u);
  EXPECT_EQ(pAddr->GetAddressStatus().dwAddressFeatures, 0u);
  // Media modes are still reported for a monitored address. LINEMEDIAMODE_UNKNOWN is added by the
  // address, since the terms ask for interactive voice alone.
  EXPECT_EQ(caps.dwAvailableMediaModes, LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_UNKNOWN);
  EXPECT_EQ(pAddr->FindCallByTapiHandle(nullptr), nullptr);
}

// ---- the fixed part by version ---------------------------------------------------------------

struct VersionCase {
  DWORD version;
  // Bytes in the fixed part for that version, which is also where the first variable part begins.
  DWORD fixed;
};

// The fixed part grows by one DWORD from 176 to 180 bytes at 1.4 and by twelve more to 228 at 2.0.
// The 2.2 and 3.0 rows check that later versions keep the 2.0 layout.
const VersionCase kVersions[] = {{0x00010003, 176}, {0x00010004, 180}, {0x00020000, 228}, {0x00020002, 228},
                                 {0x00030000, 228}};

TEST_F(AddressTest, FixedPartFollowsTheVersionAndTheTextFollowsIt) {
  // With no number the address falls back to a text made from its id, here 0. The name
  // \"Reception\" from the default terms is not used for it.
  CTSPIAddressInfo* pAddr = MakeAddress({.number = nullptr});
  const std::u16string text = u"Address 0";
  // Nine characters and the NUL at two bytes each make 20 bytes.
  const DWORD textBytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version);
    // Room for the fixed part only: the text is counted, not placed.
    CallerBuffer tight(c.fixed);
    ASSERT_EQ(pAddr->FillAddressCaps(c.version, 0, tight.As<LINEADDRESSCAPS>()), 0);
    const auto* caps = tight.As<LINEADDRESSCAPS>();
    EXPECT_EQ(caps->dwTotalSize, c.fixed);
    EXPECT_EQ(caps->dwUsedSize, c.fixed);
    // The needed size counts the full 228-byte structure even for an older caller, so each row
    // expects 248. The used size, in contrast, follows the version: in the roomy buffer below it
    // is 176 + 20 = 196 for 1.3.
    EXPECT_EQ(caps->dwNeededSize, 228 + textBytes);
    EXPECT_EQ(caps->dwAddressSize, 0u);
    EXPECT_TRUE(tight.GuardIntact());

    CallerBuffer roomy(1024);
    ASSERT_EQ(pAddr->FillAddressCaps(c.version, 0, roomy.As<LINEADDRESSCAPS>()), 0);
    caps = roomy.As<LINEADDRESSCAPS>();
    EXPECT_EQ(caps->dwUsedSize, c.fixed + textBytes);
    EXPECT_EQ(caps->dwAddressOffset, c.fixed);
    // TextAt returns all the bytes of the part, including its terminator, so the expected string
    // needs an explicit NUL at the end.
    EXPECT_EQ(Narrow(roomy.TextAt(caps->dwAddressOffset, caps->dwAddressSize)), std::string("Address 0") + '\0');
  }
}

TEST_F(AddressTest, OlderVersionsDoNotSeeNewerBits) {
  sp_.SetExportedFunctions({TSPI_LINESETCALLDATA, TSPI_LINERELEASEUSERUSERINFO, TSPI_LINEHOLD});
  CTSPIAddressInfo* pAddr = MakeAddress();
  struct Expect {
    DWORD version, callFeatures, infoStates;
  };
  // Call data arrives with 2.0 and the release of user-user information with 1.4, so each older
  // row loses one more call feature. The mask 0x8FFFFFFF clears the bits of the treatment, QOS and
  // call-data info states. kBaseInfoStates has none of them, so the masked value equals the base
  // and the real change is that LINECALLINFOSTATE_CALLDATA is gone.
  const Expect kExpect[] = {
      {0x00020000, LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD | LINECALLFEATURE_SETCALLDATA |
                       LINECALLFEATURE_RELEASEUSERUSERINFO,
       kBaseInfoStates | LINECALLINFOSTATE_CALLDATA},
      {0x00010004, LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD | LINECALLFEATURE_RELEASEUSERUSERINFO,
       kBaseInfoStates & 0x8FFFFFFF},
      {0x00010003, LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD, kBaseInfoStates & 0x8FFFFFFF},
  };
  for (const Expect& e : kExpect) {
    CallerBuffer buffer(512);
    ASSERT_EQ(pAddr->FillAddressCaps(e.version, 0, buffer.As<LINEADDRESSCAPS>()), 0);
    EXPECT_EQ(buffer.As<LINEADDRESSCAPS>()->dwCallFeatures, e.callFeatures) << std::hex << e.version;
    EXPECT_EQ(buffer.As<LINEADDRESSCAPS>()->dwCallInfoStates, e.infoStates) << std::hex << e.version;
  }
  // The kept record is not narrowed by an older caller.
  EXPECT_NE(pAddr->GetAddressCaps().dwCallFeatures & LINECALLFEATURE_SETCALLDATA, 0u);
}

TEST_F(AddressTest, TooSmallStructureReportsTheSizeItNeedsAndWritesNothingBeyondIt) {
  CTSPIAddressInfo* pAddr = MakeAddress();
  // 12 is just the three-DWORD header, 100 lies inside the fixed part, and 227 is one byte short
  // of the 228 needed.
  for (DWORD total : {12u, 100u, 227u}) {
    SCOPED_TRACE(total);
    CallerBuffer buffer(total);
    EXPECT_EQ(pAddr->FillAddressCaps(0x00020000, 0, buffer.As<LINEADDRESSCAPS>()), LINEERR_STRUCTURETOOSMALL);
    const auto* header = buffer.As<VARSTRUCT_HEADER>();
    EXPECT_EQ(header->dwTotalSize, total);
    // Only the header counts as used after this refusal. It is still filled in so that the caller
    // can read dwNeededSize and come back with a larger buffer.
    EXPECT_EQ(header->dwUsedSize, 12u);
    EXPECT_EQ(header->dwNeededSize, 228u + 8u);  // "200" with its NUL
    EXPECT_TRUE(buffer.GuardIntact());
  }
  // Eight bytes cannot hold the 12-byte header, so there are no size fields to read back here.
  // What matters is the error and that the guard bytes stay untouched.
  CallerBuffer tiny(8);
  EXPECT_EQ(pAddr->FillAddressCaps(0x00020000, 0, tiny.As<LINEADDRESSCAPS>()), LINEERR_STRUCTURETOOSMALL);
  EXPECT_TRUE(tiny.GuardIntact());
}

// ---- variable parts --------------------------------------------------------------------------

TEST_F(AddressTest, AddressTextIsTheNumberUnlessHidden) {
  // The plus sign, spaces, brackets and hyphen are there to be dropped: the text reported below is
  // the digits alone, 498912345.
  CTSPIAddressInfo* pAddr = MakeAddress({.number = u"+49 (89) 1234-5"});
  auto textOf = [&] {
    CallerBuffer buffer(512);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // lambda returns a string.
    EXPECT_EQ(pAddr->FillAddressCaps(0x00020000, 0, buffer.As<LINEADDRESSCAPS>()), 0);
    const auto* caps = buffer.As<LINEADDRESSCAPS>();
    std::u16string text = buffer.TextAt(caps->dwAddressOffset, caps->dwAddressSize);
    return Narrow(text.substr(0, text.size() - 1));
  };
  EXPECT_EQ(textOf(), "498912345");
  // With false the number is hidden, and the text becomes the same fallback an address without a
  // number has. The next call shows that hiding can be undone.
  pAddr->SetDialableAddress(u"301", false);
  EXPECT_EQ(textOf(), "Address 0");
  pAddr->SetDialableAddress(u"301", true);
  EXPECT_EQ(textOf(), "301");
}

TEST_F(AddressTest, DeviceClassesAreNulSeparatedOwnFirstWithoutRepeats) {
  CTSPIAddressInfo* pAddr = MakeAddress();
  pAddr->AddDeviceClass(u"wave/in", STRINGFORMAT_BINARY, "\1\0\0\0", 4);
  line_->AddDeviceClass(u"tapi/line", STRINGFORMAT_BINARY, "\2\0\0\0", 4);
  // The same class name as the address's own, with other data. It must not appear a second time in
  // the list.
  line_->AddDeviceClass(u"wave/in", STRINGFORMAT_BINARY, "\3\0\0\0", 4);
  CallerBuffer buffer(512);
  ASSERT_EQ(pAddr->FillAddressCaps(0x00020000, 0, buffer.As<LINEADDRESSCAPS>()), 0);
  const auto* caps = buffer.As<LINEADDRESSCAPS>();
  // The length 20 is passed because a plain conversion would stop at the first NUL. It is 8
  // characters for wave/in, 10 for tapi/line, each with its NUL, and two closing NULs.
  EXPECT_EQ(buffer.TextAt(caps->dwDeviceClassesOffset, caps->dwDeviceClassesSize),
            std::u16string(u"wave/in\0tapi/line\0\0\0", 20));
  // Below TSPI 2.0 the field does not exist.
  CallerBuffer old(512);
  ASSERT_EQ(pAddr->FillAddressCaps(0x00010004, 0, old.As<LINEADDRESSCAPS>()), 0);
  // 180 bytes of fixed part and 8 for \"200\" with its NUL; the device classes add nothing to the
  // used size.
  EXPECT_EQ(old.As<LINEADDRESSCAPS>()->dwUsedSize, 180u + 8u);
}

TEST_F(AddressTest, CompletionMessagesFormOneRunOfEqualEntries) {
  CTSPIAddressInfo* pAddr = MakeAddress();
  pAddr->AddCompletionMessage(u"Busy");
  pAddr->AddCompletionMessage(u"Later please");
  CallerBuffer buffer(512);
  ASSERT_EQ(pAddr->FillAddressCaps(0x00020000, 0, buffer.As<LINEADDRESSCAPS>()), 0);
  const auto* caps = buffer.As<LINEADDRESSCAPS>();
  EXPECT_EQ(caps->dwNumCompletionMessages, 2u);
  // The longest message sets the entry size: \"Later please\" has 12 characters, 13 with the NUL,
  // so 26 bytes. \"Busy\" is padded with eight spaces to the same length, which lets a reader
  // reach message n at n times the entry size.
  EXPECT_EQ(caps->dwCompletionMsgTextEntrySize, 26u);
  ASSERT_EQ(caps->dwCompletionMsgTextSize, 52u);
  EXPECT_EQ(buffer.TextAt(caps->dwCompletionMsgTextOffset, 52),
            std::u16string(u"Busy        \0Later please\0", 26));
}

TEST_F(AddressTest, TreatmentNamesLandInTheirOwnEntriesWhateverFits) {
  CTSPIAddressInfo* pAddr = MakeAddress({.number = nullptr});
  // Added as 2 and then 1 on purpose: the entries are expected in order of their id, not of
  // insertion.
  pAddr->AddCallTreatment(2, u"Tone");
  pAddr->AddCallTreatment(1, u"A long name for the music on hold");
  // The fixed part plus the 20 bytes of \"Address 0\", which is placed ahead of the treatments.
  const DWORD fixedAndText = 228 + 20;
  const DWORD array = 2 * sizeof(LINECALLTREATMENTENTRY);
  // 33 characters and a NUL give 68 bytes, four and a NUL give 10. With the 24-byte array the
  // needed size is 248 + 24 + 68 + 10 = 350 in each row.
  const DWORD longName = 34 * 2, shortName = 5 * 2;

  struct RoomCase {
    const char* what;
    DWORD total;
    bool arrayPlaced, firstNamePlaced, secondNamePlaced;
  };
  // The second row has 282 bytes: after the array 10 are left, too few for the long name but
  // exactly enough for \"Tone\", so a name that fails to fit must not stop the next one. The third
  // has 268 bytes, 20 after the address text. \"Tone\" would fit there, but a name without its
  // array entry could not be found, so it is left out too.
  const RoomCase kRooms[] = {
      {"everything fits", fixedAndText + array + longName + shortName, true, true, true},
      {"the array fits, the first name does not, the second does", fixedAndText + array + shortName, true, false,
       true},
      {"the array does not fit: names are only counted", fixedAndText + array - 4, false, false, false},
  };
  for (const RoomCase& c : kRooms) {
    SCOPED_TRACE(c.what);
    CallerBuffer buffer(c.total);
    ASSERT_EQ(pAddr->FillAddressCaps(0x00020000, 0, buffer.As<LINEADDRESSCAPS>()), 0);
    const auto* caps = buffer.As<LINEADDRESSCAPS>();
    EXPECT_EQ(caps->dwNeededSize, fixedAndText + array + longName + shortName);
    EXPECT_EQ(caps->dwNumCallTreatments, 2u);
    EXPECT_TRUE(buffer.GuardIntact());
    ASSERT_EQ(caps->dwCallTreatmentListSize != 0, c.arrayPlaced);
    // Without the array there are no entries to read, and following an offset of a part that was
    // not placed would give meaningless data.
    if (!c.arrayPlaced) {
      EXPECT_EQ(caps->dwUsedSize, fixedAndText);
      continue;
    }
    const auto* entries =
        reinterpret_cast<const LINECALLTREATMENTENTRY*>(buffer.As<BYTE>() + caps->dwCallTreatmentListOffset);
    EXPECT_EQ(entries[0].dwCallTreatmentID, 1u);
    EXPECT_EQ(entries[1].dwCallTreatmentID, 2u);
    EXPECT_EQ(entries[0].dwCallTreatmentNameSize != 0, c.firstNamePlaced);
    ASSERT_EQ(entries[1].dwCallTreatmentNameSize != 0, c.secondNamePlaced);
    // Name offsets count from the start of the whole structure, not from the entry that holds
    // them.
    EXPECT_EQ(buffer.TextAt(entries[1].dwCallTreatmentNameOffset, entries[1].dwCallTreatmentNameSize),
              std::u16string(u"Tone\0", 5));
    // A name that was left out has size 0, for which CheckBlock returns no findings, so both
    // entries can go through the same check.
    for (const auto& e : {entries[0], entries[1]}) {
      for (const std::string& finding : CheckBlock("name", buffer.As<BYTE>(), 228, e.dwCallTreatmentNameSize,
                                                   e.dwCallTreatmentNameOffset, true))
        ADD_FAILURE() << finding;
    }
  }
}

// ---- checks before a call --------------------------------------------------------------------

struct CallParamsCase {
  const char* what;
  DWORD addrCapFlags;
  DWORD mediaMode, paramFlags, callDataSize, maxCallDataSize, noAnswerTimeout, maxNoAnswerTimeout;
  DWORD activeCalls;
  LONG result;
  // CheckCallParams may lower dwNoAnswerTimeout in the caller's structure, so its value afterwards
  // is part of the expectation.
  DWORD timeoutAfter;
};

constexpr DWORD kVoice = LINEMEDIAMODE_INTERACTIVEVOICE;
// As the rows show, these flags let a call originate off hook but do not cover secure calls,
// blocked ids, destination off hook or predictive dialling.
constexpr DWORD kDefaultCapFlags = 0x860;

// A maximum of 0 means different things for two limits: 65 bytes of call data pass when no maximum
// is set, but a predictive call with a 60 time-out is refused. With a maximum of 30 the same
// time-out is accepted and lowered to 30. The last row reaches the address's limit of one active
// call.
const CallParamsCase kCallParams[] = {
    {"plain voice call", kDefaultCapFlags, kVoice, 0, 0, 0, 0, 0, 0, 0, 0},
    {"unknown media mode alone is no mode of the address", kDefaultCapFlags, LINEMEDIAMODE_UNKNOWN, 0, 0, 0, 0, 0, 0,
     LINEERR_INVALMEDIAMODE, 0},
    {"a mode the address lacks", kDefaultCapFlags, LINEMEDIAMODE_DATAMODEM, 0, 0, 0, 0, 0, 0, LINEERR_INVALMEDIAMODE,
     0},
    {"secure without the capability", kDefaultCapFlags, kVoice, LINECALLPARAMFLAGS_SECURE, 0, 0, 0, 0, 0,
     LINEERR_INVALCALLPARAMS, 0},
    {"secure with it", kDefaultCapFlags | LINEADDRCAPFLAGS_SECURE, kVoice, LINECALLPARAMFLAGS_SECURE, 0, 0, 0, 0, 0,
     0, 0},
    {"block id needs a block-id capability", kDefaultCapFlags, kVoice, LINECALLPARAMFLAGS_BLOCKID, 0, 0, 0, 0, 0,
     LINEERR_INVALCALLPARAMS, 0},
    {"originating off hook is offered", kDefaultCapFlags, kVoice, LINECALLPARAMFLAGS_ORIGOFFHOOK, 0, 0, 0, 0, 0, 0,
     0},
    {"destination off hook is not", kDefaultCapFlags, kVoice, LINECALLPARAMFLAGS_DESTOFFHOOK, 0, 0, 0, 0, 0,
     LINEERR_INVALCALLPARAMS, 0},
    {"predictive dialling without a dialler", kDefaultCapFlags, kVoice, LINECALLPARAMFLAGS_PREDICTIVEDIAL, 0, 0, 0,
     0, 0, LINEERR_INVALCALLPARAMS, 0},
    {"no-answer time-out lowered to the maximum", kDefaultCapFlags | LINEADDRCAPFLAGS_PREDICTIVEDIALER, kVoice,
     LINECALLPARAMFLAGS_PREDICTIVEDIAL, 0, 0, 60, 30, 0, 0, 30},
    {"no-answer time-out without a maximum", kDefaultCapFlags | LINEADDRCAPFLAGS_PREDICTIVEDIALER, kVoice,
     LINECALLPARAMFLAGS_PREDICTIVEDIAL, 0, 0, 60, 0, 0, LINEERR_INVALCALLPARAMS, 60},
    {"time-out not looked at without predictive dialling", kDefaultCapFlags, kVoice, 0, 0, 0, 60, 0, 0, 0, 60},
    {"call data above the maximum", kDefaultCapFlags, kVoice, 0, 65, 64, 0, 0, 0, LINEERR_INVALCALLPARAMS, 0},
    {"call data with no maximum set", kDefaultCapFlags, kVoice, 0, 65, 0, 0, 0, 0, 0, 0},
    {"every active call in use", kDefaultCapFlags, kVoice, 0, 0, 0, 0, 0, 1, LINEERR_CALLUNAVAIL, 0},
};

TEST_F(AddressTest, CallParametersAreCheckedAgainstTheCaps) {
  CTSPIAddressInfo* pAddr = MakeAddress();
  for (const CallParamsCase& c : kCallParams) {
    SCOPED_TRACE(c.what);
    LINEADDRESSCAPS& caps = pAddr->GetAddressCaps();
    // One address serves all rows, so each row sets these three limits and the active-call count
    // again. Otherwise a value from the row before would decide the result.
    caps.dwAddrCapFlags = c.addrCapFlags;
    caps.dwMaxCallDataSize = c.maxCallDataSize;
    caps.dwMaxNoAnswerTimeout = c.maxNoAnswerTimeout;
    pAddr->GetAddressStatus().dwNumActiveCalls = c.activeCalls;
    LINECALLPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwMediaMode = c.mediaMode;
    params.dwCallParamFlags = c.paramFlags;
    params.dwCallDataSize = c.callDataSize;
    params.dwNoAnswerTimeout = c.noAnswerTimeout;
    EXPECT_EQ(pAddr->CheckCallParams(&params), c.result);
    EXPECT_EQ(params.dwNoAnswerTimeout, c.timeoutAfter);
  }
}

TEST_F(AddressTest, MonitoredAddressRefusesEveryCall) {
  CTSPIAddressInfo* pAddr = MakeAddress({.sharing = LINEADDRESSSHARING_MONITORED});
  LINECALLPARAMS params{};
  params.dwTotalSize = sizeof(params);
  // A mode the address does offer, so the refusal cannot be about media. The error is the one an
  // address with no active call to spare gives.
  params.dwMediaMode = kVoice;
  EXPECT_EQ(pAddr->CheckCallParams(&params), LINEERR_CALLUNAVAIL);
}

// ---- checks before a forward -----------------------------------------------------------------

struct ForwardCase {
  const char* what;
  DWORD capFlags;
  std::vector<DWORD> modes;  // one entry per mode, each with one caller address
  // Passed to the check separately from the entry list, so a row can claim two addresses and have
  // no entries.
  DWORD addresses;
  DWORD rings;
  LONG result;
  DWORD ringsAfter;
};

// With limits 5 and 20, 3 rings become 5, 25 become 20 and 7 stay. Without the ring capability an
// accepted request has its count set to 0. The consultation row keeps 7 although it lacks that
// capability, so a refusal there leaves the caller's count alone.
const ForwardCase kForwards[] = {
    {"rings raised to the minimum", LINEADDRCAPFLAGS_FWDNUMRINGS, {LINEFORWARDMODE_UNCOND}, 1, 3, 0, 5},
    {"rings lowered to the maximum", LINEADDRCAPFLAGS_FWDNUMRINGS, {}, 1, 25, 0, 20},
    {"rings inside the range stay", LINEADDRCAPFLAGS_FWDNUMRINGS, {}, 1, 7, 0, 7},
    {"rings without the capability are 0", 0, {}, 1, 7, 0, 0},
    {"several addresses while forwarding consults", LINEADDRCAPFLAGS_FWDCONSULT, {}, 2, 7, LINEERR_RESOURCEUNAVAIL,
     7},
    {"more entries than allowed", 0, {LINEFORWARDMODE_UNCOND, LINEFORWARDMODE_BUSY, LINEFORWARDMODE_NOANSW}, 1, 0,
     LINEERR_INVALPARAM, 0},
    {"a mode the address does not offer", 0, {LINEFORWARDMODE_BUSYNA}, 1, 0, LINEERR_INVALPARAM, 0},
    {"more caller addresses than specific entries", 0, {LINEFORWARDMODE_UNCOND, LINEFORWARDMODE_BUSY}, 1, 0,
     LINEERR_INVALPARAM, 0},
};

TEST_F(AddressTest, ForwardRequestsAreCheckedAgainstTheCaps) {
  CTSPIAddressInfo* pAddr = MakeAddress();
  LINEADDRESSCAPS& caps = pAddr->GetAddressCaps();
  caps.dwForwardModes = LINEFORWARDMODE_UNCOND | LINEFORWARDMODE_BUSY | LINEFORWARDMODE_NOANSW;
  // Two entries in total, of which one may name a caller. The three-mode row breaks the first
  // limit; the two-mode row meets it and breaks the second.
  caps.dwMaxForwardEntries = 2;
  caps.dwMaxSpecificEntries = 1;
  caps.dwMinFwdNumRings = 5;
  caps.dwMaxFwdNumRings = 20;
  for (const ForwardCase& c : kForwards) {
    SCOPED_TRACE(c.what);
    caps.dwAddrCapFlags = c.capFlags;
    ForwardEntryList entries;
    for (DWORD mode : c.modes) {
      auto* pEntry = new ForwardEntry;
      // The list holds a counted reference to each entry, which ReleaseForwardEntries gives up at
      // the end of the row.
      pEntry->AddRef();
      pEntry->dwForwardMode = mode;
      // Naming a caller is what makes the entry count against dwMaxSpecificEntries.
      pEntry->arrCallerAddress.push_back({u"100", u"", u"", false});
      entries.push_back(pEntry);
    }
    DWORD rings = c.rings;
    // A row without modes passes a null list, so the ring rules are also tested with no entries at
    // all.
    EXPECT_EQ(pAddr->CheckForwardRequest(c.modes.empty() ? nullptr : &entries, &rings, c.addresses), c.result);
    EXPECT_EQ(rings, c.ringsAfter);
    ReleaseForwardEntries(entries);
  }
}

}  // namespace
}  // namespace address_test
