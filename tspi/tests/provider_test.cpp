// CServiceProvider: version negotiation, start and shut-down, the deleted-call delays of the
// library timer, the timer list, the device-id maps and the UI library's name.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "device.h"
#include "entry.h"
#include "line.h"
#include "phone.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/tspi.h"
#include "provider.h"

namespace {

constexpr DWORD kProviderId = 7;

class ProviderTest : public ::testing::Test {
 protected:
  ~ProviderTest() override { platform::ResetTickCountForTests(); }

  // A device of kProviderId with `lines` lines from device id 0.
  LONG InitDevice(DWORD lines, DWORD providerId = kProviderId) {
    DWORD options = 0xFFFF;
    LONG result = sp_.providerInit(TAPIVERSION_PROVIDER, providerId, 0, 0, lines, 0, nullptr, &options);
    if (result == 0) {
      EXPECT_EQ(options, 0u);
    }
    return result;
  }

  brenmoor_testing::TempRoot root_;  // the registry profile lives there
  CServiceProvider sp_{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
};

// ---- version negotiation -------------------------------------------------------------------

struct NegotiationCase {
  DWORD low;
  DWORD high;
  LONG result;
  DWORD version;
};

const NegotiationCase kNegotiations[] = {
    {0x00010004, 0x00030000, 0, 0x00030000},                               // reaches the provider's
    {0x00020000, 0x00030005, 0, 0x00030000},                               // beyond it
    {0x00030000, 0x00030000, 0, 0x00030000},                               // exactly it
    {0x00020000, 0x00020005, 0, 0x00020005},                               // the range's top
    {0x00010003, 0x00010003, 0, 0x00010003},                               // the lowest top
    {0x00010000, 0x00010002, LINEERR_INCOMPATIBLEAPIVERSION, 0x00030000},  // too old
    {0x00030001, 0x00040000, LINEERR_INCOMPATIBLEAPIVERSION, 0x00030000},  // too new
};

TEST_F(ProviderTest, NegotiatesForTheProviderAsAWhole) {
  for (const NegotiationCase& c : kNegotiations) {
    DWORD version = 0;
    EXPECT_EQ(sp_.lineNegotiateTSPIVersion(0xFFFFFFFF, c.low, c.high, &version), c.result)
        << std::hex << c.low << "-" << c.high;
    EXPECT_EQ(version, c.version) << std::hex << c.low << "-" << c.high;
  }
}

TEST_F(ProviderTest, NegotiatesPerLineAndRefusesUnknownLines) {
  ASSERT_EQ(InitDevice(1), 0);
  for (const NegotiationCase& c : kNegotiations) {
    DWORD version = 0;
    EXPECT_EQ(sp_.lineNegotiateTSPIVersion(0, c.low, c.high, &version), c.result) << std::hex << c.low;
    EXPECT_EQ(version, c.version) << std::hex << c.low << "-" << c.high;
  }
  DWORD version = 0;
  EXPECT_EQ(sp_.lineNegotiateTSPIVersion(1, 0x10004, 0x30000, &version), LINEERR_BADDEVICEID);
  EXPECT_EQ(sp_.lineNegotiateTSPIVersion(0xFFFFFFFF, 0x10004, 0x30000, nullptr), LINEERR_INVALPARAM);
  EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, sp_.FindDevice(kProviderId)), 0);
}

TEST(ProviderVersion, OldVersionsAreRaisedToTapi2) {
  brenmoor_testing::TempRoot root;
  CServiceProvider sp(u"ui", u"key", 0x00010004);
  EXPECT_EQ(sp.GetSupportedVersion(), 0x00020000u);
}

// ---- start and shut-down -------------------------------------------------------------------

TEST_F(ProviderTest, SecondInitOfOneProviderIdIsRefused) {
  ASSERT_EQ(InitDevice(2), 0);
  EXPECT_EQ(InitDevice(0), TAPIERR_DEVICEINUSE);
  EXPECT_EQ(sp_.GetDeviceCount(), 1u);
  CTSPIDevice* device = sp_.FindDevice(kProviderId);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetLineCount(), 2u);
  EXPECT_NE(sp_.GetConnInfoFromLineDeviceID(1), nullptr);
  EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, device), 0);
}

TEST_F(ProviderTest, SecondShutdownOnlyTraces) {
  ASSERT_EQ(InitDevice(1), 0);
  CTSPIDevice* device = sp_.FindDevice(kProviderId);
  EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, device), 0);
  EXPECT_EQ(sp_.GetDeviceCount(), 0u);
  // The device's lines went with it, and so did their ids.
  EXPECT_EQ(sp_.GetConnInfoFromLineDeviceID(0), nullptr);
  // TAPI names the provider again: no device, nothing happens (the entry layer's path).
  EXPECT_EQ(TSPI_providerShutdown(TAPIVERSION_PROVIDER, kProviderId), 0);
  EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, nullptr), 0);
}

TEST_F(ProviderTest, InitAfterFinalExitStartsAgain) {
  ASSERT_EQ(InitDevice(1), 0);
  ASSERT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, sp_.FindDevice(kProviderId)), 0);
  ASSERT_EQ(InitDevice(1), 0);
  ASSERT_EQ(InitDevice(0, kProviderId + 1), 0);
  EXPECT_EQ(sp_.GetDeviceCount(), 2u);
  // The first shut-down is no final exit; the destructor shuts the other device down.
  EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, sp_.FindDevice(kProviderId)), 0);
  EXPECT_EQ(sp_.GetDeviceCount(), 1u);
}

// ---- deleted calls -------------------------------------------------------------------------

// A call that counts its destruction.
class CountedCall : public CTSPICallAppearance {
 public:
  explicit CountedCall(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
  ~CountedCall() override { ++m_destroyed; }

 private:
  std::atomic<int>& m_destroyed;
};

class DeletedCallTest : public ProviderTest {
 protected:
  // Releases `count` calls from tick `when` on; they go to the deleted-call list. Answers the
  // tick count once all are released: every call is stamped between the two.
  DWORD ReleaseCalls(int count, DWORD when) {
    platform::SetTickCountForTests(when);
    for (int i = 0; i < count; ++i) {
      auto* call = new CountedCall(destroyed_);
      call->DecRef();
      EXPECT_TRUE(call->HasBeenDeleted());
    }
    EXPECT_EQ(destroyed_, 0);
    return GetTickCount();
  }

  // One timer pass with the tick count at `when`; the number of calls left.
  size_t PassAt(DWORD when) {
    platform::SetTickCountForTests(when);
    sp_.LibraryTimerPass();
    return sp_.GetDeletedCallCount();
  }

  std::atomic<int> destroyed_{0};
};

// The tick count runs on between a shift and the pass that follows it, so a pass meant to come
// too early keeps this distance from the due time.
constexpr DWORD kMargin = 200;

struct DelayCase {
  int calls;
  DWORD delay;       // the delay of the first band
  size_t leftAfter;  // calls left after the pass at that delay: each band has its own delay
};

TEST_F(DeletedCallTest, DelayDependsOnHowManyWait) {
  const DelayCase cases[] = {
      {10, 5000, 0},    // up to 50: 5000 ms, all due together
      {60, 1666, 50},   // 51 to 100: 1666 ms until 50 are left, which wait 5000 ms
      {150, 2500, 50},  // above 100: 2500 ms, then 1666 ms (passed too) down to 50
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.calls);
    const DWORD start = 1000000;
    const DWORD released = ReleaseCalls(c.calls, start);
    EXPECT_EQ(PassAt(start + c.delay - kMargin), static_cast<size_t>(c.calls));
    EXPECT_EQ(PassAt(released + c.delay), c.leftAfter);
    EXPECT_EQ(destroyed_, c.calls - static_cast<int>(c.leftAfter));
    // Drain what is left before the next case.
    EXPECT_EQ(PassAt(released + c.delay + 5000), 0u);
    destroyed_ = 0;
  }
}

TEST_F(DeletedCallTest, DelayHoldsAcrossTheTickWrap) {
  const DWORD deletedAt = 0xFFFFFFFFu - 999;  // 1000 ms before the wrap
  const DWORD released = ReleaseCalls(30, deletedAt);
  EXPECT_EQ(PassAt(4000 - kMargin), 30u);  // before 5000 ms have passed since the deletion
  EXPECT_EQ(destroyed_, 0);
  EXPECT_EQ(PassAt(released + 5000), 0u);  // after them, on the far side of the wrap
  EXPECT_EQ(destroyed_, 30);
}

TEST_F(DeletedCallTest, ReleasedCallHandleIsStale) {
  auto* call = new CountedCall(destroyed_);
  auto hdCall = call->GetHandleAs<HDRVCALL>();
  EXPECT_EQ(TSPI_lineHold(1, hdCall), LINEERR_OPERATIONUNAVAIL);  // live: reaches the call
  platform::SetTickCountForTests(5000);
  call->DecRef();
  const DWORD released = GetTickCount();
  EXPECT_EQ(TSPI_lineHold(1, hdCall), LINEERR_INVALCALLHANDLE);  // waiting to be freed
  EXPECT_EQ(PassAt(released + 5000), 0u);
  EXPECT_EQ(destroyed_, 1);
  EXPECT_EQ(TSPI_lineHold(1, hdCall), LINEERR_INVALCALLHANDLE);  // freed
}

TEST_F(DeletedCallTest, ConcurrentReleasesWhileTheLibraryTimerFrees) {
  ASSERT_EQ(InitDevice(0), 0);  // starts the library timer thread
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kCallsEach; ++i) (new CountedCall(destroyed_))->DecRef();
    });
  }
  // Make every call due for the timer while they are still being released.
  for (DWORD shift = 1; shift <= 5; ++shift) platform::SetTickCountForTests(GetTickCount() + 5000 * shift);
  for (std::thread& t : threads) t.join();
  // The final exit frees whatever the timer has not.
  EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, sp_.FindDevice(kProviderId)), 0);
  EXPECT_EQ(sp_.GetDeletedCallCount(), 0u);
  EXPECT_EQ(destroyed_, kThreads * kCallsEach);
}

// ---- timer list ----------------------------------------------------------------------------

class TimedCall : public CTSPICallAppearance {
 public:
  bool OnTimer() override {
    ++ticks;
    return ticks >= ticksWanted;
  }
  int ticks = 0;
  int ticksWanted = 2;
};

TEST_F(ProviderTest, TimerListServesUntilTheCallIsDone) {
  auto* call = new TimedCall;
  sp_.AddTimedCall(call);
  sp_.AddTimedCall(call);  // listed once
  sp_.LibraryTimerPass();
  EXPECT_EQ(call->ticks, 1);
  sp_.LibraryTimerPass();
  EXPECT_EQ(call->ticks, 2);  // answered true: off the list
  sp_.LibraryTimerPass();
  EXPECT_EQ(call->ticks, 2);
  call->DecRef();
}

// ---- device-id maps ------------------------------------------------------------------------

TEST_F(ProviderTest, IdMapsAnswerOnlyTheirKind) {
  auto* line = new CTSPILineConnection;
  auto* phone = new CTSPIPhoneConnection;
  sp_.MapConnectionToID(3, line);
  sp_.MapConnectionToID(3, phone);
  EXPECT_EQ(sp_.GetConnInfoFromLineDeviceID(3), line);
  EXPECT_EQ(sp_.GetConnInfoFromPhoneDeviceID(3), phone);
  EXPECT_EQ(sp_.GetConnInfoFromPhoneDeviceID(4), nullptr);
  // A newer line takes the id over; the old one giving it up later changes nothing.
  auto* newer = new CTSPILineConnection;
  sp_.MapConnectionToID(3, newer);
  sp_.UnmapConnectionFromID(3, line);
  EXPECT_EQ(sp_.GetConnInfoFromLineDeviceID(3), newer);
  sp_.UnmapConnectionFromID(3, newer);
  sp_.UnmapConnectionFromID(3, phone);
  EXPECT_EQ(sp_.GetConnInfoFromLineDeviceID(3), nullptr);
  EXPECT_EQ(sp_.GetConnInfoFromPhoneDeviceID(3), nullptr);
  for (CTSPIConnection* conn : {static_cast<CTSPIConnection*>(line), static_cast<CTSPIConnection*>(newer),
                                static_cast<CTSPIConnection*>(phone)})
    conn->DecRef();
}

TEST_F(ProviderTest, ConcurrentLinesComeAndGoWhileTapiLooksThemUp) {
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int round = 0; round < 300; ++round) {
      auto* line = new CTSPILineConnection;
      sp_.MapConnectionToID(static_cast<DWORD>(round % 4), line);
      sp_.UnmapConnectionFromID(static_cast<DWORD>(round % 4), line);
      line->DecRef();
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        for (DWORD id = 0; id < 4; ++id) {
          // A line found may vanish at once; the entry layer's reference keeps it alive, and the
          // line itself refuses the missing structure.
          LONG result = TSPI_lineGetDevCaps(id, TAPIVERSION_PROVIDER, 0, nullptr);
          EXPECT_TRUE(result == LINEERR_BADDEVICEID || result == LINEERR_INVALPOINTER) << std::hex << result;
        }
      }
    });
  }
  churn.join();
  for (std::thread& t : readers) t.join();
}

// ---- UI library name -----------------------------------------------------------------------

TEST(ProviderUIIdentify, CopiesTheNameOrFailsWhenItDoesNotFit) {
  brenmoor_testing::TempRoot root;
  const std::u16string longName(MAX_PATH, u'x');
  struct Case {
    std::u16string name;
    LONG result;
  } cases[] = {{u"c:\\zor\\brenmoorUI.dll", 0}, {longName.substr(0, MAX_PATH - 1), 0}, {longName, LINEERR_OPERATIONFAILED}};
  for (const Case& c : cases) {
    CServiceProvider sp(c.name.c_str(), u"brenmoor", TAPIVERSION_PROVIDER);
    std::vector<WCHAR> buffer(MAX_PATH + 8, u'#');
    EXPECT_EQ(sp.providerUIIdentify(buffer.data()), c.result);
    const std::u16string copied(buffer.data());
    EXPECT_EQ(copied, c.result == 0 ? c.name : u"");
    EXPECT_EQ(buffer[MAX_PATH], u'#');  // nothing written past TAPI's buffer
  }
}

// ---- host test -----------------------------------------------------------------------------

// The logger thread runs only inside TAPI's service process, told by the program's file name;
// any other program keeps its own name and is no such host.
TEST(ProviderHost, IsTapisServiceProcessOnlyUnderItsFileName) {
  brenmoor_testing::TempRoot root;
  struct Case {
    const char16_t* programName;  // empty: the program's own
    bool fHost;
  } cases[] = {{u"", false},
               {u"TAPISRV.EXE", true},
               {u"svchost.exe", true},
               {u"tapisrv.exe", true},
               {u"TAPISRV.EXE.OLD", false},
               {u"XTAPISRV.EXE", false}};
  for (const Case& c : cases) {
    EXPECT_TRUE(platform::SetProgramFileName(c.programName));
    CServiceProvider sp(u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER);
    EXPECT_EQ(sp.IsTapiServiceHost(), c.fHost) << platform::WideToUtf8(c.programName);
  }
  platform::SetProgramFileName(u"");
}

// ---- device classes ------------------------------------------------------------------------

TEST_F(ProviderTest, CopyDeviceClassCountsTheHandleAndData) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  DeviceClassList classes;
  EXPECT_EQ(sp_.AddDeviceClass(classes, u"comm/datamodem", STRINGFORMAT_BINARY, data, sizeof(data), event), 0);
  EXPECT_EQ(sp_.AddDeviceClass(classes, u"COMM/DATAMODEM", STRINGFORMAT_BINARY, data, 4, event), 0);  // replaced
  ASSERT_EQ(sp_.AddDeviceClass(classes, u"comm/datamodem", STRINGFORMAT_BINARY, data, sizeof(data), event), 0);
  const DeviceClassEntry* entry = sp_.FindDeviceClass(classes, u"Comm/DataModem");
  ASSERT_NE(entry, nullptr);

  struct {
    VARSTRING header;
    BYTE rest[16];
  } id{};
  id.header.dwTotalSize = sizeof(VARSTRING);  // no room
  EXPECT_EQ(sp_.CopyDeviceClass(entry, &id.header, GetCurrentProcess()), 0);
  EXPECT_EQ(id.header.dwNeededSize, 36u);
  EXPECT_EQ(id.header.dwUsedSize, sizeof(VARSTRING));
  EXPECT_EQ(id.header.dwStringSize, 0u);

  id.header.dwTotalSize = sizeof(id);
  EXPECT_EQ(sp_.CopyDeviceClass(entry, &id.header, GetCurrentProcess()), 0);
  EXPECT_EQ(id.header.dwNeededSize, 36u);
  EXPECT_EQ(id.header.dwUsedSize, 36u);
  EXPECT_EQ(id.header.dwStringOffset, sizeof(VARSTRING));
  EXPECT_EQ(id.header.dwStringSize, 12u);
  EXPECT_EQ(id.header.dwStringFormat, STRINGFORMAT_BINARY);
  DWORD duplicated = 0;
  std::memcpy(&duplicated, id.rest, sizeof(duplicated));
  HANDLE dup = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(duplicated));
  EXPECT_NE(dup, event);
  EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_TIMEOUT);  // a live handle of the same event
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
  EXPECT_EQ(std::memcmp(id.rest + 4, data, sizeof(data)), 0);

  EXPECT_TRUE(sp_.RemoveDeviceClass(classes, u"comm/datamodem"));
  EXPECT_FALSE(sp_.RemoveDeviceClass(classes, u"comm/datamodem"));
  CloseHandle(dup);
  CloseHandle(event);
}

// ---- registry profile and enumeration -----------------------------------------------------

TEST_F(ProviderTest, EnumerationReportsTheCountsTheUiStored) {
  struct Case {
    DWORD useZorUI;
    bool lineCountIsText;
    DWORD lines;
  } cases[] = {
      {1, false, 3},  // the UI's profile
      {2, false, 0},  // a stream, but not the UI's counts
      {0, false, 0},
      {1, true, 0},  // a count of the wrong type counts as missing
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sp_.SetRegistryValue(0, u"UseZorUI", c.useZorUI));
    ASSERT_TRUE(sp_.SetRegistryValue(kProviderId, u"PhoneCount", 0));
    if (c.lineCountIsText) {
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                              u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\brenmoor\\Device7", 0,
                              KEY_ALL_ACCESS, &key),
                ERROR_SUCCESS);
      const char16_t text[] = u"3";
      RegSetValueExW(key, u"LineCount", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
      RegCloseKey(key);
    } else {
      ASSERT_TRUE(sp_.SetRegistryValue(kProviderId, u"LineCount", 3));
    }
    DWORD lines = 99, phones = 99;
    auto hProvider = reinterpret_cast<HPROVIDER>(static_cast<uintptr_t>(0x44));
    EXPECT_EQ(sp_.providerEnumDevices(kProviderId, &lines, &phones, hProvider, nullptr, nullptr), 0);
    EXPECT_EQ(lines, c.lines) << c.useZorUI;
    EXPECT_EQ(phones, 0u);
    EXPECT_EQ(sp_.GetProviderHandle(), hProvider);
  }
}

// ---- export probe --------------------------------------------------------------------------

TEST_F(ProviderTest, ProbeAnswersNothingBeyondItsTable) {
  // This test program exports no TSPI function.
  for (DWORD i = 0; i <= TSPI_PROBE_COUNT; ++i) EXPECT_FALSE(sp_.CanHandleRequest(i)) << i;
}

}  // namespace
