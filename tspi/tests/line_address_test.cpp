// The line's addresses: creation widens the line's capabilities and never throws, the choice
// of an address by dialable address, by free room and features, and the checks of call
// parameters and media-control lists against the line.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "line_caps_fixture.h"
#include "rt_media.h"

namespace line_caps_test {
namespace {

// ---- creation ----------------------------------------------------------------------------

TEST_F(LineCapsTest, AddressesWidenTheLineCaps) {
  // The fields are dial pause, dial speed, digit duration and wait for dialtone. Each address has
  // the larger value in two of them, so the line's maxima can't come from one address alone.
  const LINEDIALPARAMS dialA{100, 50, 80, 2000};
  const LINEDIALPARAMS dialB{300, 20, 90, 1000};
  CTSPIAddressInfo* pA = line->CreateAddress(u"201", u"Desk", true, true, LINEMEDIAMODE_INTERACTIVEVOICE,
                                             LINEBEARERMODE_VOICE, 0, 9600, &dialA);
  CTSPIAddressInfo* pB = line->CreateAddress(u"202", nullptr, true, false, LINEMEDIAMODE_DATAMODEM,
                                             LINEBEARERMODE_DATA, 0, 64000, &dialB, 1, 0, 0, 0, 0,
                                             LINEADDRESSTYPE_SDP);
  ASSERT_TRUE(pA != nullptr && pB != nullptr);
  // Ids follow the order of creation, starting at 0, and GetAddress takes the same number.
  EXPECT_EQ(pA->GetAddressID(), 0u);
  EXPECT_EQ(pB->GetAddressID(), 1u);
  EXPECT_EQ(line->GetAddressCount(), 2u);
  EXPECT_EQ(line->GetAddress(1), pB);

  const LINEDEVCAPS& caps = line->GetLineDevCaps();
  EXPECT_EQ(caps.dwNumAddresses, 2u);
  EXPECT_EQ(caps.dwBearerModes, LINEBEARERMODE_VOICE | LINEBEARERMODE_DATA);
  EXPECT_EQ(caps.dwMediaModes, LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM);
  EXPECT_EQ(caps.dwMaxRate, 64000u);
  // An address type of 0 is a phone number.
  EXPECT_EQ(caps.dwAddressTypes, LINEADDRESSTYPE_PHONENUMBER | LINEADDRESSTYPE_SDP);
  // Maxima are taken field by field: 300 and 90 come from the second address, 50 and 2000 from the
  // first. Copying one whole structure would fail two of these checks.
  EXPECT_EQ(caps.MaxDialParams.dwDialPause, 300u);
  EXPECT_EQ(caps.MaxDialParams.dwDialSpeed, 50u);
  EXPECT_EQ(caps.MaxDialParams.dwDigitDuration, 90u);
  EXPECT_EQ(caps.MaxDialParams.dwWaitForDialtone, 2000u);
  EXPECT_EQ(caps.MinDialParams.dwDialPause, 0u) << "the minimum starts at 0";

  EXPECT_EQ(pA->GetName(), u"Desk");
  EXPECT_EQ(pB->GetName(), u"Address2") << "an unnamed address is named by the address count";
  EXPECT_EQ(pA->GetAddressCaps().dwAddressSharing, LINEADDRESSSHARING_PRIVATE);
}

// The make-call bit needs both the exported function and an address that may place calls. Either
// one alone leaves it clear, as the first two cases show.
TEST_F(LineCapsTest, MakeCallReachesTheStatusOnlyForAnOutgoingAddressWhenExported) {
  struct Case {
    bool fExported, fOutgoing;
    DWORD dwExpected;
  };
  const Case cases[] = {{false, true, 0}, {true, false, 0}, {true, true, LINEFEATURE_MAKECALL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fExported << c.fOutgoing);
    // MakeLine drops the previous line with its addresses and builds a new one, so no bit carries
    // over from the case before. It also sets the export table before the line is initialised.
    MakeLine(c.fExported ? std::vector<DWORD>{TSPI_LINEMAKECALL} : std::vector<DWORD>{});
    ASSERT_NE(line->CreateAddress(u"201", nullptr, true, c.fOutgoing), nullptr);
    EXPECT_EQ(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_MAKECALL, c.dwExpected);
  }
}

// The function is exported here, so the missing make-call bit can only come from the address being
// a monitored one.
TEST_F(LineCapsTest, MonitoredAddressPlacesNoCalls) {
  MakeLine({TSPI_LINEMAKECALL});
  CTSPIAddressInfo* pAddr = line->CreateMonitoredAddress(u"300");
  ASSERT_NE(pAddr, nullptr);
  EXPECT_EQ(pAddr->GetAddressCaps().dwAddressSharing, LINEADDRESSSHARING_MONITORED);
  EXPECT_EQ(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_MAKECALL, 0u);
  EXPECT_EQ(pAddr->GetName(), u"Address1");
}

TEST_F(LineCapsTest, NoAddressObjectIsANullResultNotAnException) {
  // The third name is the class used for address objects. No such class exists, so the object
  // can't be made and the creation fails at that step.
  provider->SetRuntimeObjects(nullptr, nullptr, "NoSuchAddressClass");
  CTSPIAddressInfo* pAddr = nullptr;
  EXPECT_NO_THROW(pAddr = line->CreateAddress(u"201"));
  EXPECT_EQ(pAddr, nullptr);
  // A failed creation must leave no trace on the line: no entry in the address list, no address
  // counted and no media mode added to the capabilities.
  EXPECT_EQ(line->GetAddressCount(), 0u);
  EXPECT_EQ(line->GetLineDevCaps().dwNumAddresses, 0u);
  EXPECT_EQ(line->GetLineDevCaps().dwMediaModes, 0u) << "nothing widened";
}

TEST_F(LineCapsTest, ConcurrentAddressCreationOffTapisThreadReportsFailure) {
  // Lines added at run time create their addresses on the provider's own threads: a failure
  // there must come back as a result, never end the thread.
  provider->SetRuntimeObjects(nullptr, nullptr, "NoSuchAddressClass");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // An exception that leaves a thread's function ends the whole process through
      // std::terminate, so a throw here would stop the test program and not just fail this test.
      if (line->CreateAddress(u"201") == nullptr) ++failures;
    });
  // The threads use the line and the counter by reference, so they must all be joined before the
  // checks and before the fixture drops the line.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 4);
  EXPECT_EQ(line->GetAddressCount(), 0u);
}

// ---- choice of an address ------------------------------------------------------------------

TEST_F(LineCapsTest, AddressIdByDialableAddress) {
  ASSERT_NE(line->CreateAddress(u"201"), nullptr);
  ASSERT_NE(line->CreateAddress(u"202"), nullptr);
  struct Case {
    const char* name;
    DWORD dwMode;
    LPCWSTR pszAddress;
    // The size counts characters, and 0 means the text runs to its terminator. With size 3, "2029"
    // is read as "202" and finds id 1. A size of 40 past "201" still stops at the terminator.
    DWORD dwSize;
    LONG lResult;
    DWORD dwId;
  };
  // Only the whole text matches, so "2010" doesn't find "201". In the last case the text would
  // match, but the mode is refused.
  const Case cases[] = {
      {"first", LINEADDRESSMODE_DIALABLEADDR, u"201", 0, 0, 0},
      {"second", LINEADDRESSMODE_DIALABLEADDR, u"202", 0, 0, 1},
      {"size cuts the text", LINEADDRESSMODE_DIALABLEADDR, u"2029", 3, 0, 1},
      {"size past the text", LINEADDRESSMODE_DIALABLEADDR, u"201", 40, 0, 0},
      {"unknown", LINEADDRESSMODE_DIALABLEADDR, u"203", 0, LINEERR_INVALADDRESS, 99},
      {"longer", LINEADDRESSMODE_DIALABLEADDR, u"2010", 0, LINEERR_INVALADDRESS, 99},
      {"no text", LINEADDRESSMODE_DIALABLEADDR, nullptr, 0, LINEERR_INVALADDRESS, 99},
      {"address id mode", LINEADDRESSMODE_ADDRESSID, u"201", 0, LINEERR_INVALADDRESSMODE, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The id starts at 99, a value no address here has, so the failing cases also show that the
    // caller's variable is left alone.
    DWORD dwId = 99;
    EXPECT_EQ(line->GetAddressID(&dwId, c.dwMode, c.pszAddress, c.dwSize), c.lResult);
    EXPECT_EQ(dwId, c.dwId);
  }
  EXPECT_EQ(line->GetAddressID(nullptr, LINEADDRESSMODE_DIALABLEADDR, u"201", 0), LINEERR_INVALPOINTER);
}

TEST_F(LineCapsTest, AddressesAreFoundByTheirDialableForm) {
  // The address keeps its number in dialable form; that form is what TAPI is shown and names.
  CTSPIAddressInfo* pA = line->CreateAddress(u"201");
  // The brackets and the space are dropped when the address is stored, which turns "(202) 55" into
  // "20255". Lookups compare with that stored form.
  CTSPIAddressInfo* pB = line->CreateAddress(u"(202) 55");
  ASSERT_TRUE(pA != nullptr && pB != nullptr);
  ASSERT_EQ(pB->GetDialableAddress(), u"20255");
  EXPECT_EQ(line->FindAddressByName(u"20255"), pB);
  // A leading part of the number isn't a match, and an empty name finds nothing instead of the
  // first address.
  EXPECT_EQ(line->FindAddressByName(u"2025"), nullptr);
  EXPECT_EQ(line->FindAddressByName(u""), nullptr);
  DWORD dwId = 99;
  EXPECT_EQ(line->GetAddressID(&dwId, LINEADDRESSMODE_DIALABLEADDR, u"20255", 0), 0);
  EXPECT_EQ(dwId, 1u);
}

TEST_F(LineCapsTest, AvailableAddressHasRoomOrTheFeatures) {
  CTSPIAddressInfo* pA = line->CreateAddress(u"201");
  CTSPIAddressInfo* pB = line->CreateAddress(u"202");
  ASSERT_TRUE(pA != nullptr && pB != nullptr);
  // With no features asked for, the search goes by free call room and takes the first address in
  // id order that has some.
  EXPECT_EQ(line->FindAvailableAddress(nullptr, 0), pA);

  // The status is returned by reference, so the test fills the address by writing the count
  // directly. An address is full once its active calls reach the maximum in its capabilities.
  pA->GetAddressStatus().dwNumActiveCalls = pA->GetAddressCaps().dwMaxNumActiveCalls;
  EXPECT_EQ(line->FindAvailableAddress(nullptr, 0), pB) << "the first is full";

  // The first address is still full at this point, yet it is found below, because a feature
  // request is decided by the feature bits alone.
  pA->GetAddressStatus().dwAddressFeatures = LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_PICKUP;
  pB->GetAddressStatus().dwAddressFeatures = LINEADDRFEATURE_MAKECALL;
  EXPECT_EQ(line->FindAvailableAddress(nullptr, LINEADDRFEATURE_PICKUP), pA) << "features, not room, decide";
  // Every requested bit must be present on one address. Both have make-call, but neither has
  // unpark, so nothing is found.
  EXPECT_EQ(line->FindAvailableAddress(nullptr, LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_UNPARK), nullptr);

  pB->GetAddressStatus().dwNumActiveCalls = pB->GetAddressCaps().dwMaxNumActiveCalls;
  EXPECT_EQ(line->FindAvailableAddress(nullptr, 0), nullptr);
}

// ---- call parameters -----------------------------------------------------------------------

// A caller's call parameters with an originating address in the variable part.
class CallParams {
 public:
  // The buffer has 64 zeroed bytes behind the fixed part for the text. Text and terminator must
  // fit in them, so at most 31 characters may be passed; the constructor doesn't check this.
  explicit CallParams(std::u16string_view orig = {}) : m_bytes(sizeof(LINECALLPARAMS) + 64, 0) {
    // The total covers the fixed part and the room behind it, so offsets into the variable part
    // lie inside the structure.
    Get()->dwTotalSize = static_cast<DWORD>(m_bytes.size());
    Get()->dwBearerMode = LINEBEARERMODE_VOICE;
    Get()->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    Get()->dwAddressMode = LINEADDRESSMODE_ADDRESSID;
    if (!orig.empty()) {
      std::memcpy(m_bytes.data() + sizeof(LINECALLPARAMS), orig.data(), orig.size() * sizeof(WCHAR));
      Get()->dwOrigAddressOffset = sizeof(LINECALLPARAMS);
      // The size is in bytes and includes the terminator, which the zeroed buffer already
      // supplies. For "202" that is (3 + 1) * 2 = 8.
      Get()->dwOrigAddressSize = static_cast<DWORD>((orig.size() + 1) * sizeof(WCHAR));
    }
  }
  // The vector is never resized after construction, so pointers handed out here stay valid as long
  // as the object lives.
  LINECALLPARAMS* Get() { return reinterpret_cast<LINECALLPARAMS*>(m_bytes.data()); }
  LINECALLPARAMS* operator->() { return Get(); }

 private:
  std::vector<BYTE> m_bytes;
};

TEST_F(LineCapsTest, CanSupportCallChecksInOrder) {
  // Address 0 takes voice, address 1 data; the line's maximum rate is 9600.
  CTSPIAddressInfo* pVoice = line->CreateAddress(u"201", nullptr, true, true, LINEMEDIAMODE_INTERACTIVEVOICE,
                                                 LINEBEARERMODE_VOICE, 0, 9600);
  // This address only reaches 4800, so the line's maximum of 9600 comes from the voice address. A
  // rate of 9601 is the first one refused.
  CTSPIAddressInfo* pData = line->CreateAddress(u"202", nullptr, true, true, LINEMEDIAMODE_DATAMODEM,
                                                LINEBEARERMODE_DATA, 0, 4800);
  ASSERT_TRUE(pVoice != nullptr && pData != nullptr);

  struct Case {
    const char* name;
    std::u16string orig;
    // The edit runs on finished parameters, after the originating address has been placed, so a
    // case can also move its offset or change its size. Without an edit the parameters describe a
    // voice call on address 0 that is accepted.
    void (*edit)(LINECALLPARAMS*);
    LONG lResult;
  };
  const Case cases[] = {
      {"plain voice call on address 0", u"", [](LINECALLPARAMS*) {}, 0},
      {"bearer the line lacks", u"", [](LINECALLPARAMS* p) { p->dwBearerMode = LINEBEARERMODE_MULTIUSE; },
       LINEERR_INVALBEARERMODE},
      {"rate above the line's", u"", [](LINECALLPARAMS* p) { p->dwMaxRate = 9601; }, LINEERR_INVALRATE},
      // The rate is refused before any address is asked, even one that could take it.
      {"rate check comes first", u"",
       [](LINECALLPARAMS* p) {
         // Both the rate and the media mode are wrong here. The expected rate error shows which
         // check runs first.
         p->dwMaxRate = 20000;
         p->dwMediaMode = LINEMEDIAMODE_G3FAX;
       },
       LINEERR_INVALRATE},
      {"media the line lacks", u"", [](LINECALLPARAMS* p) { p->dwMediaMode = LINEMEDIAMODE_G3FAX; },
       LINEERR_INVALMEDIAMODE},
      {"address type the line lacks", u"", [](LINECALLPARAMS* p) { p->dwAddressType = LINEADDRESSTYPE_SDP; },
       LINEERR_INVALADDRESSTYPE},
      {"address type it has", u"", [](LINECALLPARAMS* p) { p->dwAddressType = LINEADDRESSTYPE_PHONENUMBER; }, 0},
      {"address id past the end", u"", [](LINECALLPARAMS* p) { p->dwAddressID = 2; }, LINEERR_INVALADDRESSID},
      {"address 0 cannot take data", u"", [](LINECALLPARAMS* p) { p->dwMediaMode = LINEMEDIAMODE_DATAMODEM; },
       LINEERR_INVALMEDIAMODE},
      {"address 1 takes data", u"",
       [](LINECALLPARAMS* p) {
         // The line as a whole has this media mode, but only address 1 offers it. The same request
         // on address 0 is refused in the case before.
         p->dwMediaMode = LINEMEDIAMODE_DATAMODEM;
         p->dwAddressID = 1;
       },
       0},
      {"originating address decides", u"202",
       [](LINECALLPARAMS* p) {
         // The originating address "202" picks the data address. Voice passes the line's own
         // check, so the refusal comes from that one address, and no other address is tried.
         p->dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
         p->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
       },
       LINEERR_INVALMEDIAMODE},
      {"unknown originating address: any address", u"299",
       [](LINECALLPARAMS* p) {
         // No address has "299", and that alone is no error: the call is accepted because the
         // second address takes data.
         p->dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
         p->dwMediaMode = LINEMEDIAMODE_DATAMODEM;
       },
       0},
      {"originating address outside the structure", u"202",
       [](LINECALLPARAMS* p) {
         p->dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
         // Only 2 bytes are left from this offset to the end of the structure, while the text
         // claims 8.
         p->dwOrigAddressOffset = p->dwTotalSize - 2;
       },
       LINEERR_INVALCALLPARAMS},
      {"originating address size past the end", u"202",
       [](LINECALLPARAMS* p) {
         p->dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
         // Offset plus size would wrap in 32 bits to 16 less than the offset, which looks as if it
         // lay inside the structure. The bounds check therefore can't rely on a plain 32-bit sum.
         p->dwOrigAddressSize = 0xFFFFFFF0;
       },
       LINEERR_INVALCALLPARAMS},
      {"no address takes it", u"",
       [](LINECALLPARAMS* p) {
         // The text is empty, so no address is named and any may serve. The line has both media
         // modes, but no single address has the pair, so the search ends with the general
         // parameter error and not the media one.
         p->dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
         p->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM;
         p->dwCallParamFlags = LINECALLPARAMFLAGS_SECURE;
       },
       LINEERR_INVALCALLPARAMS},
      {"too short to read", u"", [](LINECALLPARAMS* p) { p->dwTotalSize = 40; }, LINEERR_STRUCTURETOOSMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets new parameters, so an edit can't leak into the next one.
    CallParams params(c.orig);
    c.edit(params.Get());
    EXPECT_EQ(line->CanSupportCall(params.Get()), c.lResult);
  }
}

// A line maximum of 0 means no limit is set, not that every rate is too high. The address is
// created without a rate, so the maximum stays 0 and even the largest DWORD passes.
TEST_F(LineCapsTest, WithoutALineMaximumAnyRatePasses) {
  ASSERT_NE(line->CreateAddress(u"201"), nullptr);
  ASSERT_EQ(line->GetLineDevCaps().dwMaxRate, 0u);
  CallParams params;
  params->dwMaxRate = 0xFFFFFFFF;
  EXPECT_EQ(line->CanSupportCall(params.Get()), 0);
}

TEST_F(LineCapsTest, AddressTypeIsNotReadFromAnOlderStructure) {
  ASSERT_NE(line->CreateAddress(u"201"), nullptr);
  CallParams params;
  params->dwAddressType = LINEADDRESSTYPE_SDP;  // would be refused if read
  // The structure now ends exactly where the address type begins. The refused value is still in
  // the buffer, but it lies outside the size the caller declared, so it must not count.
  params->dwTotalSize = offsetof(LINECALLPARAMS, dwAddressType);
  EXPECT_EQ(line->CanSupportCall(params.Get()), 0);
}

// ---- media-control lists ---------------------------------------------------------------------

TEST_F(LineCapsTest, MediaControlListChecks) {
  // This is a reference to the line's own record, so the limits set below are the ones the check
  // uses. No address is created, which is why the media modes are set by hand too.
  LINEDEVCAPS& caps = line->GetLineDevCaps();
  caps.dwDevCapFlags |= LINEDEVCAPFLAGS_MEDIACONTROL;
  caps.dwMedCtlDigitMaxListSize = 2;
  caps.dwMedCtlMediaMaxListSize = 1;
  caps.dwMedCtlToneMaxListSize = 1;
  caps.dwMedCtlCallStateMaxListSize = 1;
  caps.dwMonitorDigitModes = LINEDIGITMODE_PULSE | LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND;
  caps.dwMonitorToneMaxNumFreq = 2;
  caps.dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;

  using Fill = void (*)(MediaControlInfo&);
  struct Case {
    const char* name;
    Fill fill;
    LONG lResult;
  };
  // DTMF takes # but not E, and pulse takes 9 but not a star. A digit with no mode, or with one
  // the line doesn't monitor, is refused. For tones only nonzero frequencies count: 440, 0, 350
  // makes two, while 440, 480, 350 makes three and exceeds the limit of 2.
  const Case cases[] = {
      {"empty", [](MediaControlInfo&) {}, 0},
      {"dtmf digits",
       [](MediaControlInfo& m) { m.arrDigits = {{'5', LINEDIGITMODE_DTMF, 0}, {'#', LINEDIGITMODE_DTMFEND, 0}}; }, 0},
      {"too many digits",
       [](MediaControlInfo& m) { m.arrDigits.assign(3, {'1', LINEDIGITMODE_DTMF, 0}); }, LINEERR_INVALDIGITLIST},
      {"dtmf E", [](MediaControlInfo& m) { m.arrDigits = {{'E', LINEDIGITMODE_DTMF, 0}}; }, LINEERR_INVALDIGITLIST},
      {"pulse star", [](MediaControlInfo& m) { m.arrDigits = {{'*', LINEDIGITMODE_PULSE, 0}}; },
       LINEERR_INVALDIGITLIST},
      {"pulse 9", [](MediaControlInfo& m) { m.arrDigits = {{'9', LINEDIGITMODE_PULSE, 0}}; }, 0},
      {"digit mode not monitored", [](MediaControlInfo& m) { m.arrDigits = {{'1', 0x8, 0}}; },
       LINEERR_INVALDIGITLIST},
      {"no digit mode", [](MediaControlInfo& m) { m.arrDigits = {{'1', 0, 0}}; }, LINEERR_INVALDIGITLIST},
      {"media the line has", [](MediaControlInfo& m) { m.arrMedia = {{LINEMEDIAMODE_INTERACTIVEVOICE, 0, 0}}; }, 0},
      {"media it lacks", [](MediaControlInfo& m) { m.arrMedia = {{LINEMEDIAMODE_G3FAX, 0, 0}}; },
       LINEERR_INVALMEDIALIST},
      {"too many media",
       [](MediaControlInfo& m) { m.arrMedia.assign(2, {LINEMEDIAMODE_INTERACTIVEVOICE, 0, 0}); },
       LINEERR_INVALMEDIALIST},
      {"two frequencies", [](MediaControlInfo& m) { m.arrTones = {{0, 0, 440, 0, 350, 0}}; }, 0},
      {"three frequencies", [](MediaControlInfo& m) { m.arrTones = {{0, 0, 440, 480, 350, 0}}; },
       LINEERR_INVALTONELIST},
      {"too many tones", [](MediaControlInfo& m) { m.arrTones.assign(2, {0, 0, 440, 0, 0, 0}); },
       LINEERR_INVALTONELIST},
      {"too many call states",
       [](MediaControlInfo& m) { m.arrCallStates.assign(2, {LINECALLSTATE_CONNECTED, 0}); },
       LINEERR_INVALCALLSTATELIST},
      // The digits are checked first.
      {"digits before media",
       [](MediaControlInfo& m) {
         // Both lists are bad here, and the digit error is the one reported.
         m.arrDigits = {{'E', LINEDIGITMODE_DTMF, 0}};
         m.arrMedia = {{LINEMEDIAMODE_G3FAX, 0, 0}};
       },
       LINEERR_INVALDIGITLIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The object is reference counted. The test holds its own reference during the check and gives
    // it back with Release, so there is no delete. A new object per case keeps the lists apart.
    auto* pInfo = new MediaControlInfo;
    pInfo->AddRef();
    c.fill(*pInfo);
    EXPECT_EQ(line->ValidateMediaControlList(pInfo), c.lResult);
    pInfo->Release();
  }

  // Without the capability flag even an empty list is refused, although the same list passed in
  // the first case above.
  caps.dwDevCapFlags &= ~LINEDEVCAPFLAGS_MEDIACONTROL;
  auto* pInfo = new MediaControlInfo;
  pInfo->AddRef();
  EXPECT_EQ(line->ValidateMediaControlList(pInfo), LINEERR_OPERATIONUNAVAIL);
  pInfo->Release();
}

TEST_F(LineCapsTest, LineWideMediaControlReachesEveryAddress) {
  CTSPIAddressInfo* pA = line->CreateAddress(u"201");
  CTSPIAddressInfo* pB = line->CreateAddress(u"202");
  ASSERT_TRUE(pA != nullptr && pB != nullptr);
  auto* pInfo = new MediaControlInfo;
  // The test's own reference keeps the object alive after the line lets go of it, so it must be
  // released only after the last use of the pointer.
  pInfo->AddRef();
  // The addresses must share the same object, not a copy, since the checks compare pointers.
  // Setting null on the line clears it on the addresses in the same way.
  line->SetMediaControl(pInfo);
  EXPECT_EQ(pA->GetMediaControl(), pInfo);
  EXPECT_EQ(pB->GetMediaControl(), pInfo);
  line->SetMediaControl(nullptr);
  EXPECT_EQ(pA->GetMediaControl(), nullptr);
  pInfo->Release();
}

}  // namespace
}  // namespace line_caps_test
