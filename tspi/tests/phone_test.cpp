// CTSPIPhoneConnection: defaults, PHONECAPS/PHONESTATUS by version with their variable parts,
// the display's wrapping, the events of buttons, lamps and hookswitch devices, the request
// makers' checks, and the phone record of the device stream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "device.h"
#include "phone.h"
#include "provider.h"
#include "tracelog.h"
#include "tstream.h"

namespace {

// One call of the TAPI phone callback without its handle. The defaulted comparison covers the
// message and the three parameters, so a test can compare a whole vector of these at once, and the
// order of the events counts as well as their content.
struct Event {
  DWORD dwMsg;
  DWORD_PTR p1, p2, p3;
  bool operator==(const Event&) const = default;
};
// Global because the callback is a plain function with no pointer to the fixture. SetUp empties
// it, and a test that checks several steps one by one has to clear it itself between them.
std::vector<Event> g_events;

void CALLBACK RecordEvent(HTAPIPHONE, DWORD dwMsg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
  g_events.push_back({dwMsg, p1, p2, p3});
}

// A byte stream in memory, for writing a phone record and reading it back.
class MemoryStream : public tsplib::TStream {
 public:
  // All or nothing: a request beyond the last byte returns false and leaves the position where it
  // was. AShortPhoneRecordThrows depends on this refusal.
  bool Read(LPVOID lpBuffer, DWORD dwCount) override {
    if (m_pos + dwCount > m_bytes.size()) return false;
    std::memcpy(lpBuffer, m_bytes.data() + m_pos, dwCount);
    m_pos += dwCount;
    return true;
  }
  // Appends at the end whatever the read position is, so a test can write a whole record and then
  // read it from its start without rewinding.
  bool Write(LPCVOID lpBuffer, DWORD dwCount) override {
    const auto* p = static_cast<const BYTE*>(lpBuffer);
    m_bytes.insert(m_bytes.end(), p, p + dwCount);
    return true;
  }
  size_t Readable() const override { return m_bytes.size() - m_pos; }

 private:
  std::vector<BYTE> m_bytes;
  size_t m_pos = 0;
};

// Gives each test a fresh provider, device and phone. The phone is attached but not initialized,
// so a test first calls InitPhone, BuildPhone or InitFromStream, and then OpenPhone if it needs
// events.
class PhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceLogger::ResetForTests();
    g_events.clear();
    m_provider = std::make_unique<CServiceProvider>(u"ui.dll", u"PhoneTest", TAPIVERSION_PROVIDER);
    m_device = new CTSPIDevice;
    m_phone = new CTSPIPhoneConnection;
    m_device->AddPhoneConnection(m_phone);
  }
  void TearDown() override {
    // Tests may leave the phone open or closed. The handle tells which, and closing a phone that
    // is already closed would answer PHONEERR_OPERATIONFAILED.
    if (m_phone->GetTapiHandle() != nullptr) m_phone->Close();
    // The device is released while the provider still exists. The fixture releases nothing for
    // m_phone itself, which was handed to the device in SetUp.
    m_device->DecRef();
    m_provider.reset();
  }
  // The position shows up in the permanent id: its upper 16 bits hold the position plus one, so
  // position 2 gives 3.
  void InitPhone(DWORD dwPos = 0) { m_phone->Init(m_device, 0x200, dwPos, 0); }
  // The version given here decides the layout that GatherStatus uses later, as that call takes no
  // version of its own. A failed ASSERT_EQ leaves only this helper, so the calling test still runs
  // on.
  void OpenPhone(DWORD dwVersion = TAPIVERSION_PROVIDER) {
    ASSERT_EQ(m_phone->Open(reinterpret_cast<HTAPIPHONE>(0x77), RecordEvent, dwVersion), 0);
  }
  // A phone with a display, two buttons and a handset with volume and gain.
  void BuildPhone() {
    InitPhone();
    m_phone->SetName(u"Desk");
    // 20 columns by 2 rows make 40 characters, or 41 with the closing NUL. The sizes of 41 * 2 =
    // 82 bytes in the status and display tests come from here.
    m_phone->SetupDisplay(20, 2);
    // Becomes button 0, with its lamp off at first; the lamp test expects that PHONELAMPMODE_OFF
    // back as the previous mode. The message indicator added next is button 1.
    m_phone->AddButton(PHONEBUTTONFUNCTION_HOLD, PHONEBUTTONMODE_FEATURE, PHONELAMPMODE_OFF | PHONELAMPMODE_STEADY,
                       PHONELAMPMODE_OFF, u"Hold");
    m_phone->AddButton(PHONEBUTTONFUNCTION_MSGINDICATOR, PHONEBUTTONMODE_FEATURE,
                       PHONELAMPMODE_OFF | PHONELAMPMODE_FLASH, PHONELAMPMODE_OFF, u"");
    m_phone->AddHookSwitchDevice({PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_ONHOOK | PHONEHOOKSWITCHMODE_MICSPEAKER,
                                  PHONEHOOKSWITCHMODE_ONHOOK, 0x100, 0x200, 0xFFFFFFFF, 0xFFFFFFFF, true, true});
  }

  // Declared ahead of m_provider, so it is constructed before the provider and destroyed after it.
  brenmoor_testing::TempRoot m_root;
  std::unique_ptr<CServiceProvider> m_provider;
  CTSPIDevice* m_device = nullptr;
  CTSPIPhoneConnection* m_phone = nullptr;
};

// ---- defaults and feature checks -------------------------------------------------------------
TEST_F(PhoneTest, ANewPhoneHasItsPositionInThePermanentIdOneRingModeAndIsConnected) {
  InitPhone(2);
  PHONESTATUS status{};
  status.dwTotalSize = sizeof(status);
  ASSERT_EQ(m_phone->GatherStatus(&status), 0);
  EXPECT_EQ(m_phone->GetPermanentDeviceID() >> 16, 3u);
  EXPECT_EQ(status.dwStatusFlags, PHONESTATUSFLAGS_CONNECTED);
  EXPECT_EQ(status.dwRingVolume, 0xFFFFu);
  // Starting both at 9 proves that GetRing writes them, since neither expected value is 9.
  DWORD dwMode = 9, dwVolume = 9;
  EXPECT_EQ(m_phone->GetRing(&dwMode, &dwVolume), 0);
  EXPECT_EQ(dwMode, 0u);
  EXPECT_EQ(dwVolume, 0xFFFFu);
}

TEST_F(PhoneTest, WithoutExportedPhoneFunctionsEveryFeatureCheckAnswersUnavailable) {
  BuildPhone();
  EXPECT_EQ(m_phone->GetPhoneFeatures(), 0u);
  DWORD dw = 0;
  PHONEBUTTONINFO info{};
  info.dwTotalSize = sizeof(info);
  VARSTRING display{};
  display.dwTotalSize = sizeof(display);
  // The feature check comes before the argument checks. SetData with id 0 answers
  // PHONEERR_OPERATIONUNAVAIL here, while the same call in the next test, with its feature
  // switched on, gets as far as PHONEERR_INVALDATAID.
  const LONG results[] = {
      m_phone->GetGain(PHONEHOOKSWITCHDEV_HANDSET, &dw),  m_phone->GetVolume(PHONEHOOKSWITCHDEV_HANDSET, &dw),
      m_phone->GetHookSwitch(&dw),                         m_phone->GetLamp(0, &dw),
      m_phone->GetButtonInfo(0, &info),                    m_phone->GetDisplay(&display),
      m_phone->SetLamp(1, 0, PHONELAMPMODE_STEADY),        m_phone->SetGain(1, PHONEHOOKSWITCHDEV_HANDSET, 1),
      m_phone->SetVolume(1, PHONEHOOKSWITCHDEV_HANDSET, 1), m_phone->SetHookSwitch(1, PHONEHOOKSWITCHDEV_HANDSET, 1),
      m_phone->SetRing(1, 0, 1),                           m_phone->SetDisplay(1, 0, 0, u"x", 4),
      m_phone->SetData(1, 0, nullptr, 0),                  m_phone->GetData(0, nullptr, 0),
      m_phone->SetButtonInfo(1, 0, &info),                 m_phone->DevSpecific(1, nullptr, 0)};
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], PHONEERR_OPERATIONUNAVAIL) << "case " << i;
}

struct MakerCase {
  const char* name;
  DWORD dwFeatures;
  // A plain function pointer, so the lambdas in the table can't capture anything and work only on
  // the phone passed to them.
  LONG (*call)(CTSPIPhoneConnection*);
  LONG lExpected;
};

TEST_F(PhoneTest, RequestMakersCheckTheirArgumentsAgainstTheCaps) {
  // The bad arguments are mostly the first value past the end: ring mode 1 where only 0 exists,
  // row 2 of rows 0 to 1, column 20 of columns 0 to 19.
  const MakerCase cases[] = {
      {"ring mode equal to the count", PHONEFEATURE_SETRING, [](CTSPIPhoneConnection* p) { return p->SetRing(1, 1, 0); },
       PHONEERR_INVALRINGMODE},
      {"display row past the last", PHONEFEATURE_SETDISPLAY,
       [](CTSPIPhoneConnection* p) { return p->SetDisplay(1, 2, 0, u"x", 4); }, PHONEERR_INVALPARAM},
      {"display column past the last", PHONEFEATURE_SETDISPLAY,
       [](CTSPIPhoneConnection* p) { return p->SetDisplay(1, 0, 20, u"x", 4); }, PHONEERR_INVALPARAM},
      {"lamp of no button", PHONEFEATURE_SETLAMP, [](CTSPIPhoneConnection* p) { return p->SetLamp(1, 5, 2); },
       PHONEERR_INVALBUTTONLAMPID},
      {"gain of a device the phone lacks", PHONEFEATURE_SETGAINHANDSET,
       [](CTSPIPhoneConnection* p) { return p->SetGain(1, PHONEHOOKSWITCHDEV_SPEAKER, 1); },
       PHONEERR_INVALHOOKSWITCHDEV},
      {"data id past the buffers", PHONEFEATURE_SETDATA, [](CTSPIPhoneConnection* p) { return p->SetData(1, 0, nullptr, 0); },
       PHONEERR_INVALDATAID},
      {"speaker volume needs its own feature", PHONEFEATURE_GETVOLUMEHANDSET,
       [](CTSPIPhoneConnection* p) {
         // The phone from BuildPhone has no speaker, so the answer is an invalid device and not an
         // unavailable operation. The next test adds a speaker and gets the other error.
         DWORD dw = 0;
         return p->GetVolume(PHONEHOOKSWITCHDEV_SPEAKER, &dw);
       },
       PHONEERR_INVALHOOKSWITCHDEV},
      {"two devices at once cannot be read", PHONEFEATURE_GETGAINHANDSET,
       [](CTSPIPhoneConnection* p) {
         // There is one output value, so the mask must name a single device. The handset's feature
         // is on, yet adding a second bit makes the request invalid.
         DWORD dw = 0;
         return p->GetGain(PHONEHOOKSWITCHDEV_HANDSET | PHONEHOOKSWITCHDEV_SPEAKER, &dw);
       },
       PHONEERR_INVALHOOKSWITCHDEV},
  };
  BuildPhone();
  for (const MakerCase& c : cases) {
    // Without this the phone has no features, and each case would stop at
    // PHONEERR_OPERATIONUNAVAIL before its argument was looked at.
    m_phone->SetPhoneFeatures(c.dwFeatures);
    EXPECT_EQ(c.call(m_phone), c.lExpected) << c.name;
  }
}

TEST_F(PhoneTest, SpeakerVolumeIsUnavailableWhenOnlyTheHandsetsVolumeIsReadable) {
  BuildPhone();
  // With the speaker present, the missing feature bit is the only thing left to refuse the read.
  // The handset read afterwards returns 0x100, the volume BuildPhone gave it, which shows that the
  // feature works per device.
  m_phone->AddHookSwitchDevice({PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_ONHOOK, PHONEHOOKSWITCHMODE_ONHOOK, 5, 6,
                                0, 0, true, true});
  m_phone->SetPhoneFeatures(PHONEFEATURE_GETVOLUMEHANDSET);
  DWORD dw = 0;
  EXPECT_EQ(m_phone->GetVolume(PHONEHOOKSWITCHDEV_SPEAKER, &dw), PHONEERR_OPERATIONUNAVAIL);
  ASSERT_EQ(m_phone->GetVolume(PHONEHOOKSWITCHDEV_HANDSET, &dw), 0);
  EXPECT_EQ(dw, 0x100u);
}

// ---- PHONECAPS and PHONESTATUS -----------------------------------------------------------------
struct VersionCase {
  DWORD dwVersion;
  DWORD dwCapsFixed;
  DWORD dwStatusFixed;
};
// The fixed sizes are in bytes. From 0x00010004 to 0x00020000 the caps grow by 36 and the status
// by 4; 0x00030000 adds nothing more. Variable parts start right behind the fixed part, so these
// numbers are also the first offsets the tests expect.
const VersionCase kVersions[] = {{0x00010004, 160, 100}, {0x00020000, 196, 104}, {0x00030000, 196, 104}};

TEST_F(PhoneTest, CapsHaveTheirFixedSizeByVersionAndCountEachBlockOnce) {
  BuildPhone();
  for (const VersionCase& v : kVersions) {
    SCOPED_TRACE(v.dwVersion);
    // 1024 DWORDs are the 4096 bytes claimed below. A vector of DWORD gives the structure its
    // alignment and starts it zeroed.
    std::vector<DWORD> big(1024);
    auto* lpCaps = reinterpret_cast<LPPHONECAPS>(big.data());
    lpCaps->dwTotalSize = 4096;
    ASSERT_EQ(m_phone->GatherCapabilities(v.dwVersion, 0, lpCaps), 0);
    // Everything fits: what was needed is what was used.
    EXPECT_EQ(lpCaps->dwNeededSize, lpCaps->dwUsedSize);
    EXPECT_EQ(lpCaps->dwPhoneNameOffset, v.dwCapsFixed);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<BYTE*>(lpCaps) + lpCaps->dwPhoneNameOffset)),
              u"Desk");
    EXPECT_EQ(lpCaps->dwNumButtonLamps, 2u);
    // One DWORD for each of the two buttons: 2 * 4 = 8 bytes.
    ASSERT_EQ(lpCaps->dwButtonFunctionsSize, 8u);
    DWORD functions[2] = {};  // the arrays follow the texts, so they need not be aligned
    std::memcpy(functions, reinterpret_cast<BYTE*>(lpCaps) + lpCaps->dwButtonFunctionsOffset, sizeof(functions));
    EXPECT_EQ(functions[1], PHONEBUTTONFUNCTION_MSGINDICATOR);
    EXPECT_EQ(lpCaps->dwDeviceClassesSize != 0, v.dwVersion >= 0x00020000);
    const DWORD dwFull = lpCaps->dwNeededSize;

    // Room for the fixed part only: the same full size is asked for, nothing is placed.
    std::vector<DWORD> small(v.dwCapsFixed / 4);
    // The buffer is exactly as long as the fixed part, so a block placed in spite of the missing
    // room would be written past its end.
    auto* lpSmall = reinterpret_cast<LPPHONECAPS>(small.data());
    lpSmall->dwTotalSize = v.dwCapsFixed;
    ASSERT_EQ(m_phone->GatherCapabilities(v.dwVersion, 0, lpSmall), 0);
    EXPECT_EQ(lpSmall->dwNeededSize, dwFull);
    EXPECT_EQ(lpSmall->dwUsedSize, v.dwCapsFixed);
    EXPECT_EQ(lpSmall->dwButtonModesSize, 0u);

    // Below the fixed part: the size is told without an assertion.
    PHONECAPS tiny{};
    tiny.dwTotalSize = v.dwCapsFixed - 4;
    // Unlike the case above this is an error, and the needed size is only that of the fixed part:
    // with 156 bytes for version 0x00010004 it says 160, not the full size with the texts and
    // arrays.
    EXPECT_EQ(m_phone->GatherCapabilities(v.dwVersion, 0, &tiny), PHONEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(tiny.dwNeededSize, v.dwCapsFixed);
  }
}

TEST_F(PhoneTest, DeviceClassesArePlacedAsNulSeparatedNames) {
  BuildPhone();
  std::vector<DWORD> big(1024);
  auto* lpCaps = reinterpret_cast<LPPHONECAPS>(big.data());
  lpCaps->dwTotalSize = 4096;
  ASSERT_EQ(m_phone->GatherCapabilities(0x00020000, 0, lpCaps), 0);
  const auto* text = reinterpret_cast<const char16_t*>(reinterpret_cast<BYTE*>(lpCaps) + lpCaps->dwDeviceClassesOffset);
  // The size is in bytes, so half of it is the number of UTF-16 characters. Taking the length from
  // it keeps the NULs between the names, where reading up to a terminator would stop after the
  // first one.
  const std::u16string placed(text, lpCaps->dwDeviceClassesSize / 2);
  // The length must be spelled out because the literal contains NULs: 10 characters and a NUL, 15
  // characters, then three NULs give 10 + 1 + 15 + 3 = 29.
  EXPECT_EQ(placed, std::u16string(u"tapi/phone\0tapi/providerid\0\0\0", 29));
}

TEST_F(PhoneTest, StatusHasItsFixedSizeByVersionTheDisplayAndTheLamps) {
  BuildPhone();
  m_phone->SetDisplayText(u"Hello");
  for (const VersionCase& v : kVersions) {
    SCOPED_TRACE(v.dwVersion);
    OpenPhone(v.dwVersion);
    std::vector<DWORD> big(256);
    auto* lpStatus = reinterpret_cast<LPPHONESTATUS>(big.data());
    lpStatus->dwTotalSize = 1024;
    // Set beforehand to show that GatherStatus keeps the owner count its caller filled in.
    lpStatus->dwNumOwners = 3;
    ASSERT_EQ(m_phone->GatherStatus(lpStatus), 0);
    EXPECT_EQ(lpStatus->dwNumOwners, 3u);
    EXPECT_EQ(lpStatus->dwDisplayOffset, v.dwStatusFixed);
    // The whole display is reported, blanks included, and not just the five characters of the
    // text.
    EXPECT_EQ(lpStatus->dwDisplaySize, 41u * 2);
    EXPECT_EQ(lpStatus->dwLampModesSize, 8u);
    // For version 0x00010004 this is 100 + 82 + 8 = 190 bytes, for the later ones 194.
    EXPECT_EQ(lpStatus->dwNeededSize, v.dwStatusFixed + 41 * 2 + 8);
    EXPECT_EQ(lpStatus->dwUsedSize, lpStatus->dwNeededSize);

    PHONESTATUS tiny{};
    tiny.dwTotalSize = v.dwStatusFixed - 4;
    EXPECT_EQ(m_phone->GatherStatus(&tiny), PHONEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(tiny.dwNeededSize, v.dwStatusFixed);
    // The next round opens the phone again with another version, and Open refuses a phone that is
    // still open.
    ASSERT_EQ(m_phone->Close(), 0);
  }
}

TEST_F(PhoneTest, ButtonInfoAndDisplayTellTheirTextAndSize) {
  BuildPhone();
  m_phone->SetPhoneFeatures(PHONEFEATURE_GETBUTTONINFO | PHONEFEATURE_GETDISPLAY);
  std::vector<DWORD> buffer(64);
  auto* lpInfo = reinterpret_cast<LPPHONEBUTTONINFO>(buffer.data());
  // The fixed part takes 40 bytes and "Hold" with its NUL another 10. With 44 the call still
  // succeeds, but it leaves the text out and reports 50 as needed.
  lpInfo->dwTotalSize = 44;  // too small for the text
  ASSERT_EQ(m_phone->GetButtonInfo(0, lpInfo), 0);
  EXPECT_EQ(lpInfo->dwNeededSize, 40u + 5 * 2);
  EXPECT_EQ(lpInfo->dwUsedSize, 40u);
  EXPECT_EQ(lpInfo->dwButtonFunction, PHONEBUTTONFUNCTION_HOLD);
  EXPECT_EQ(m_phone->GetButtonInfo(7, lpInfo), PHONEERR_INVALBUTTONLAMPID);

  VARSTRING display{};
  display.dwTotalSize = sizeof(display);
  // Only the 24-byte header fits, and that is no error either: the caller learns that 24 + 82 =
  // 106 bytes are needed.
  ASSERT_EQ(m_phone->GetDisplay(&display), 0);
  EXPECT_EQ(display.dwNeededSize, 24u + 41 * 2);
  EXPECT_EQ(display.dwStringFormat, STRINGFORMAT_UNICODE);
}

// ---- display -------------------------------------------------------------------------------------
struct WrapCase {
  const char* name;
  std::u16string input;
  // Where the cursor must stand after the input. A column of 0 after a full row shows that the
  // wrap happens with the 20th character and does not wait for the 21st.
  int nColumn, nRow;
  std::u16string row0Start;
};

// Coming back to the top does not clear anything: after 40 times "a", the text "xy" replaces two
// characters and row 0 begins "xyaa". A line feed also returns to column 0, so "ab\ncd" ends at
// column 2 of row 1.
TEST(PhoneDisplayTest, CharactersWrapRowAfterRowAndTheLineFeedOnlyMoves) {
  const WrapCase cases[] = {
      {"a full row moves to the next", std::u16string(20, u'a'), 0, 1, u"aaaa"},
      {"two full rows come back to the top", std::u16string(20, u'a') + std::u16string(20, u'b'), 0, 0, u"aaaa"},
      {"a third row overwrites the first", std::u16string(40, u'a') + u"xy", 2, 0, u"xyaa"},
      {"line feed moves without writing", u"ab\ncd", 2, 1, u"ab  "},
      {"line feed on the last row goes to the first", u"\n\nz", 1, 0, u"z   "},
  };
  for (const WrapCase& c : cases) {
    PhoneDisplay display;
    display.Init(20, 2);
    for (char16_t ch : c.input) display.AddChar(ch);
    EXPECT_EQ(display.GetCursorColumn(), c.nColumn) << c.name;
    EXPECT_EQ(display.GetCursorRow(), c.nRow) << c.name;
    EXPECT_EQ(display.GetText().substr(0, 4), c.row0Start) << c.name;
    EXPECT_EQ(display.GetText().size(), 40u) << c.name;
  }
}

TEST(PhoneDisplayTest, CursorTakesOnlyCoordinatesInsideAndRowsClearAlone) {
  PhoneDisplay display;
  display.Init(20, 2);
  display.SetCursor(5, 0);
  // Each coordinate is judged by itself: column 20 is outside and the old 5 stays, while row 1 is
  // valid and is taken.
  display.SetCursor(20, 1);
  EXPECT_EQ(display.GetCursorColumn(), 5);
  EXPECT_EQ(display.GetCursorRow(), 1);
  display.SetCursor(-1, -3);
  EXPECT_EQ(display.GetCursorColumn(), 5);
  EXPECT_EQ(display.GetCursorRow(), 1);

  display.SetChar(0, 0, u'A');
  display.SetChar(0, 1, u'B');
  display.SetChar(25, 1, u'C');  // outside: nothing
  display.ClearRow(0);
  EXPECT_EQ(display.GetText(), std::u16string(20, u' ') + u"B" + std::u16string(19, u' '));

  PhoneDisplay none;
  // No columns means no display, even though rows were asked for.
  none.Init(0, 2);
  EXPECT_FALSE(none.IsSetUp());
  EXPECT_TRUE(none.GetText().empty());
}

// ---- events ---------------------------------------------------------------------------------------
struct HookCase {
  const char* name;
  // Brings the three update methods under one signature, so that one loop can drive them all.
  void (*update)(CTSPIPhoneConnection*, DWORD, DWORD);
  DWORD dwDevices;
  DWORD dwValue;
  std::vector<Event> expected;
};

TEST_F(PhoneTest, HookswitchVolumeAndGainChangesReportEachDevice) {
  // A mask of several devices produces one event for each, the handset before the headset. Only
  // the hookswitch event carries the new value; volume and gain events pass 0, and an application
  // has to read the value itself.
  const HookCase cases[] = {
      {"hookswitch carries the mode", [](CTSPIPhoneConnection* p, DWORD d, DWORD v) { p->UpdateHookSwitch(d, v); }, PHONEHOOKSWITCHDEV_HANDSET,
       PHONEHOOKSWITCHMODE_MICSPEAKER, {{PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH, PHONEHOOKSWITCHMODE_MICSPEAKER, 0}}},
      {"volume of two devices", [](CTSPIPhoneConnection* p, DWORD d, DWORD v) { p->UpdateVolume(d, v); },
       PHONEHOOKSWITCHDEV_HANDSET | PHONEHOOKSWITCHDEV_HEADSET, 7,
       {{PHONE_STATE, PHONESTATE_HANDSETVOLUME, 0, 0}, {PHONE_STATE, PHONESTATE_HEADSETVOLUME, 0, 0}}},
      {"gain of the speaker", [](CTSPIPhoneConnection* p, DWORD d, DWORD v) { p->UpdateGain(d, v); }, PHONEHOOKSWITCHDEV_SPEAKER, 9,
       {{PHONE_STATE, PHONESTATE_SPEAKERGAIN, 0, 0}}},
  };
  BuildPhone();
  OpenPhone();
  // Events for states outside this mask are dropped, so it has to cover the states of all the
  // cases.
  ASSERT_EQ(m_phone->SetStatusMessages(0x4FFFE7, 0, 0), 0);
  for (const HookCase& c : cases) {
    g_events.clear();
    c.update(m_phone, c.dwDevices, c.dwValue);
    EXPECT_EQ(g_events, c.expected) << c.name;
  }
  m_phone->SetPhoneFeatures(PHONEFEATURE_GETHOOKSWITCHHANDSET | PHONEFEATURE_GETGAINSPEAKER);
  DWORD dw = 0;
  ASSERT_EQ(m_phone->GetHookSwitch(&dw), 0);
  // The result is a mask of the devices that are off hook, not a mode. The first case moved the
  // handset from on hook to PHONEHOOKSWITCHMODE_MICSPEAKER, which sets its bit.
  EXPECT_EQ(dw, PHONEHOOKSWITCHDEV_HANDSET);
}

TEST_F(PhoneTest, StateEventsFollowTheMaskAndReinitAlwaysGoes) {
  BuildPhone();
  OpenPhone();
  ASSERT_EQ(m_phone->SetStatusMessages(PHONESTATE_LAMP, 0, 0), 0);
  m_phone->UpdateRingMode(0);  // not asked for
  // Answers the mode the lamp had before the change. The event's second parameter is the button's
  // index, not the new mode.
  EXPECT_EQ(m_phone->UpdateLampState(0, PHONELAMPMODE_STEADY), PHONELAMPMODE_OFF);
  m_phone->OnPhoneStateChange(PHONESTATE_REINIT, 0);
  const std::vector<Event> expected{{PHONE_STATE, PHONESTATE_LAMP, 0, 0}, {PHONE_STATE, PHONESTATE_REINIT, 0, 0}};
  EXPECT_EQ(g_events, expected);
  EXPECT_EQ(m_phone->GetLampMode(0), PHONELAMPMODE_STEADY);
  // An index without a button changes nothing to report and answers PHONELAMPMODE_DUMMY in place
  // of a previous mode.
  EXPECT_EQ(m_phone->UpdateLampState(9, PHONELAMPMODE_STEADY), PHONELAMPMODE_DUMMY);
}

TEST_F(PhoneTest, ButtonPressesAndReleasesAreReportedWhenAskedFor) {
  BuildPhone();
  OpenPhone();
  // Button modes without any button state are refused; the next call names both and is accepted.
  EXPECT_EQ(m_phone->SetStatusMessages(0, PHONEBUTTONMODE_FEATURE, 0), PHONEERR_INVALBUTTONSTATE);
  ASSERT_EQ(m_phone->SetStatusMessages(0, PHONEBUTTONMODE_FEATURE, PHONEBUTTONSTATE_DOWN | PHONEBUTTONSTATE_UP), 0);
  ASSERT_EQ(m_phone->SetStatusMessages(0, 0, 0), 0);  // button masks stay
  // Returns the state before the change, which is up for a button that has not been touched yet.
  EXPECT_EQ(m_phone->SetButtonState(0, PHONEBUTTONSTATE_DOWN), PHONEBUTTONSTATE_UP);
  EXPECT_EQ(m_phone->SetButtonState(0, PHONEBUTTONSTATE_UP), PHONEBUTTONSTATE_DOWN);
  EXPECT_EQ(m_phone->SetButtonState(0, PHONEBUTTONSTATE_UP), PHONEBUTTONSTATE_UP);  // no change, no event
  EXPECT_EQ(m_phone->SetButtonState(5, PHONEBUTTONSTATE_DOWN), PHONEBUTTONSTATE_UNAVAIL);
  const std::vector<Event> expected{{PHONE_BUTTON, 0, PHONEBUTTONMODE_FEATURE, PHONEBUTTONSTATE_DOWN},
                                    {PHONE_BUTTON, 0, PHONEBUTTONMODE_FEATURE, PHONEBUTTONSTATE_UP}};
  EXPECT_EQ(g_events, expected);
}

TEST_F(PhoneTest, OpenTwiceIsAllocatedAndCloseOfAClosedPhoneFails) {
  InitPhone();
  OpenPhone();
  // The refused second Open leaves the first one in force, so the Close that follows still
  // succeeds, once.
  EXPECT_EQ(m_phone->Open(reinterpret_cast<HTAPIPHONE>(0x78), RecordEvent, TAPIVERSION_PROVIDER), PHONEERR_ALLOCATED);
  EXPECT_EQ(m_phone->Close(), 0);
  EXPECT_EQ(m_phone->Close(), PHONEERR_OPERATIONFAILED);
}

// ---- device stream ------------------------------------------------------------------------------
TEST_F(PhoneTest, APhoneRecordIsReadFromTheDeviceStream) {
  using tsplib::UnsignedInt;
  MemoryStream stream;
  DWORD dwZero = 0, dwOne = 1, dwTwo = 2;
  // The stored id is used as it stands: GetPermanentDeviceID must answer 0x5001 and not a value
  // built from the position.
  stream << DWORD{0x5001} << DWORD{0xFFFFFFFF};
  tsplib::WriteWideString(stream, u"Lobby", "test");
  stream << LONG{16} << LONG{2};
  // The record names the display's own line feed character, which is later read back with
  // GetLFChar. The count of two buttons follows it.
  DWORD dwLF = '|';
  stream << UnsignedInt(dwLF) << UnsignedInt(dwTwo);
  // A button is stored as mode, function, lamp modes and then its text. The reader takes the
  // fields in this order, so a change on one side needs the same change on the other.
  stream << DWORD{PHONEBUTTONMODE_CALL} << DWORD{PHONEBUTTONFUNCTION_CALLAPP} << DWORD{PHONELAMPMODE_DUMMY};
  tsplib::WriteWideString(stream, u"Line 1", "test");
  stream << DWORD{PHONEBUTTONMODE_FEATURE} << DWORD{PHONEBUTTONFUNCTION_HOLD}
         << DWORD{PHONELAMPMODE_OFF | PHONELAMPMODE_STEADY};
  tsplib::WriteWideString(stream, u"Hold", "test");
  stream << UnsignedInt(dwOne);
  stream << DWORD{PHONEHOOKSWITCHDEV_SPEAKER} << DWORD{PHONEHOOKSWITCHMODE_ONHOOK | PHONEHOOKSWITCHMODE_SPEAKER}
         << DWORD{0xFFFFFFFF} << DWORD{4} << DWORD{0xFFFFFFFF} << DWORD{0};
  // These two flags come out in the caps as the volume flag set for the speaker and the gain flag
  // clear.
  stream << true << false;
  stream << UnsignedInt(dwZero) << UnsignedInt(dwZero);

  m_phone->InitFromStream(m_device, 0x200, 0, stream);
  // Nothing may be left over: a reader that skipped a field at the end would pass the other checks
  // but leave bytes here.
  EXPECT_EQ(stream.Readable(), 0u);
  EXPECT_EQ(m_phone->GetPermanentDeviceID(), 0x5001u);
  EXPECT_EQ(m_phone->GetName(), u"Lobby");
  EXPECT_EQ(m_phone->GetDisplayBuffer().GetColumnCount(), 16);
  EXPECT_EQ(m_phone->GetDisplayBuffer().GetLFChar(), u'|');
  ASSERT_EQ(m_phone->GetButtonCount(), 2u);
  EXPECT_EQ(m_phone->GetButton(0)->GetLampMode(), 0u);
  // The record gives the modes a lamp can have, not the one it shows, so a button with a real lamp
  // starts as unknown. Button 0, stored with PHONELAMPMODE_DUMMY, answers 0.
  EXPECT_EQ(m_phone->GetButton(1)->GetLampMode(), PHONELAMPMODE_UNKNOWN);
  EXPECT_EQ(m_phone->GetButton(1)->GetText(), u"Hold");

  std::vector<DWORD> big(512);
  auto* lpCaps = reinterpret_cast<LPPHONECAPS>(big.data());
  lpCaps->dwTotalSize = 2048;
  ASSERT_EQ(m_phone->GatherCapabilities(0x00020000, 0, lpCaps), 0);
  EXPECT_EQ(lpCaps->dwHookSwitchDevs, PHONEHOOKSWITCHDEV_SPEAKER);
  EXPECT_EQ(lpCaps->dwSettableSpeakerHookSwitchModes, PHONEHOOKSWITCHMODE_ONHOOK | PHONEHOOKSWITCHMODE_SPEAKER);
  EXPECT_EQ(lpCaps->dwMonitoredSpeakerHookSwitchModes, 0u);
  EXPECT_EQ(lpCaps->dwVolumeFlags, PHONEHOOKSWITCHDEV_SPEAKER);
  EXPECT_EQ(lpCaps->dwGainFlags, 0u);
  std::vector<DWORD> sbuf(64);
  auto* lpStatus = reinterpret_cast<LPPHONESTATUS>(sbuf.data());
  lpStatus->dwTotalSize = 256;
  ASSERT_EQ(m_phone->GatherStatus(lpStatus), 0);
  EXPECT_EQ(lpStatus->dwSpeakerVolume, 0xFFFFu);
  EXPECT_EQ(lpStatus->dwSpeakerHookSwitchMode, PHONEHOOKSWITCHMODE_UNKNOWN);
}

TEST_F(PhoneTest, AShortPhoneRecordThrows) {
  MemoryStream stream;
  // The record ends after its first DWORD, so the next read fails and has to surface as
  // schema_error. The phone was not opened, so TearDown skips Close.
  stream << DWORD{0x5001};
  EXPECT_THROW(m_phone->InitFromStream(m_device, 0x200, 0, stream), tsplib::schema_error);
}

}  // namespace
