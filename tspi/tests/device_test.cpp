// CTSPIDevice: its interval timer, the permanent-id maps, the call hubs, data for connections,
// the completion callback, the refusals of run-time lines without TAPI's support, start-up from
// the device stream, and its dump text.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "callhub.h"
#include "device.h"
#include "line.h"
#include "phone.h"
#include "platform/format.h"
#include "platform/text.h"
#include "provider.h"
#include "regstream.h"
#include "request.h"
#include "trace_capture.h"
#include "tracelog.h"

namespace {

using tsplib_testing::AssertionCapture;
using tsplib_testing::DebugLinesWith;
using tsplib_testing::WaitUntil;

// The device's own registry values and its stream are stored under this id, and Init is given the
// same one, so a test's stored data is what the device reads back. UseZorUI is the exception: it
// is set under id 0.
constexpr DWORD kProviderId = 0x42;

// Who was ticked or offered data, in order, across the lines and phones of one test.
class Journal {
 public:
  // Ticks started by SetIntervalTimer arrive on the timer thread while the test body runs on its
  // own, so adding and reading both take the mutex.
  void Add(std::string entry) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so a test compares a fixed snapshot even if a tick adds an
  // entry meanwhile.
  std::vector<std::string> Entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_entries;
};

// A line that counts its ticks and journals them and the data it is offered.
class JournalLine : public CTSPILineConnection {
 public:
  // The journal is kept by reference and must outlive the line. The fixture sees to that by
  // releasing the device in TearDown, before its members are destroyed.
  JournalLine(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}

  // The tick is journalled and counted before the hook runs. A hook therefore sees its own tick in
  // the counter (1 during the first), and a tick whose hook throws still counts.
  void OnTimer() override {
    // A tick never holds the object lock while a line runs its timer.
    if (GlobalLockObject().GetLock().GetOwnerThreadId() == GetCurrentThreadId()) m_journal.Add("locked " + m_name);
    m_journal.Add("tick " + m_name);
    ++ticks;
    if (onTick) onTick();
  }
  // The offer is journalled before the answer is given, so refused offers show up in the journal
  // too.
  bool ReceiveData(LPCVOID) override {
    m_journal.Add("data " + m_name);
    return takesData;
  }
  // The flags the device and the line's close set, for the tick's choice of lines.
  void SetConnectionFlags(DWORD dwFlags) { SetFlags(dwFlags); }

  // Atomic because the timer thread increments it while the test thread polls it in WaitUntil.
  std::atomic<int> ticks{0};
  bool takesData = false;
  std::function<void()> onTick;  // runs on the timer thread, inside the tick

 private:
  Journal& m_journal;
  std::string m_name;
};

class JournalPhone : public CTSPIPhoneConnection {
 public:
  JournalPhone(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
  void OnTimer() override { m_journal.Add("tick " + m_name); }
  bool ReceiveData(LPCVOID) override {
    m_journal.Add("data " + m_name);
    return takesData;
  }
  bool takesData = false;

 private:
  Journal& m_journal;
  std::string m_name;
};

class DeviceTest : public ::testing::Test {
 protected:
  // The debug output is cleared before the provider and the device exist, so the exact line counts
  // that tests expect cover only what this test's objects wrote.
  void SetUp() override {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
    m_provider = std::make_unique<CServiceProvider>(u"ui.dll", u"DeviceTest", TAPIVERSION_PROVIDER);
    TraceLogger::Get()->SetMask(TRC_DEFAULT_MASK);
    m_device = new CTSPIDevice;
  }
  // The device goes first: its release ends the timer thread, whose ticks may still be using the
  // lines, and only then is the provider destroyed. After a failed ASSERT this still runs.
  void TearDown() override {
    ReleaseDevice();
    m_provider.reset();
  }

  void ReleaseDevice() {
    // The member is set to null before the reference is dropped, so a test may release the device
    // early and the second call from TearDown does nothing instead of dropping the reference
    // twice.
    if (m_device != nullptr) std::exchange(m_device, nullptr)->DecRef();
  }

  // A line (phone) of the device at the next position; the device holds the reference.
  JournalLine* AddLine(const std::string& name) {
    auto* pLine = new JournalLine(m_journal, name);
    // The position is read before the line is added, since adding raises the count. The first line
    // gets position 0 and device id 0x100, the second position 1 and 0x101.
    const DWORD dwPos = m_device->GetLineCount();
    m_device->AddLineConnection(pLine);
    pLine->Init(m_device, 0x100 + dwPos, dwPos, 0);
    return pLine;
  }
  JournalPhone* AddPhone(const std::string& name) {
    auto* pPhone = new JournalPhone(m_journal, name);
    const DWORD dwPos = m_device->GetPhoneCount();
    m_device->AddPhoneConnection(pPhone);
    // Phone ids start at 0x200 and line ids at 0x100, so the few lines and phones of a test never
    // share a device id.
    pPhone->Init(m_device, 0x200 + dwPos, dwPos, 0);
    return pPhone;
  }

  // Declared ahead of the provider, so it is constructed before it and destroyed after it.
  brenmoor_testing::TempRoot m_root;
  std::unique_ptr<CServiceProvider> m_provider;
  CTSPIDevice* m_device = nullptr;
  Journal m_journal;
};

// ---- interval timer ------------------------------------------------------------------------

TEST_F(DeviceTest, ATickServesTheLinesThenThePhonesAndSkipsDeletedOnes) {
  JournalLine* pPlain = AddLine("plain");
  JournalLine* pRemovedOpen = AddLine("removed");
  JournalLine* pDeleted = AddLine("deleted");
  AddPhone("phone");
  // Removed but still open: it keeps its ticks until it is closed (and so deleted).
  pRemovedOpen->SetConnectionFlags(CTSPILineConnection::FLAG_REMOVED);
  pDeleted->SetConnectionFlags(CTSPIConnection::FLAG_DELETED | CTSPILineConnection::FLAG_REMOVED);
  // Called directly, so the tick runs on the test thread with no timer involved. The journal then
  // holds exactly one pass and its order can be compared as a whole.
  m_device->OnTimer();
  EXPECT_EQ(m_journal.Entries(), (std::vector<std::string>{"tick plain", "tick removed", "tick phone"}));
  EXPECT_EQ(pPlain->ticks, 1);
  EXPECT_EQ(pDeleted->ticks, 0);
}

TEST_F(DeviceTest, OneTimerThreadWhateverIntervalsAreSetAndItEndsWithTheDevice) {
  JournalLine* pLine = AddLine("line");
  m_device->SetIntervalTimer(0);  // never started: starts nothing
  EXPECT_TRUE(DebugLinesWith(u"IntervalTimerThread").empty());
  m_device->SetIntervalTimer(2);
  m_device->SetIntervalTimer(2);
  // Setting an interval again only changes the value of the running timer: after 2, 2 and 3 the
  // getter gives 3, and the trace below must show a single thread.
  m_device->SetIntervalTimer(3);
  EXPECT_EQ(m_device->GetIntervalTimer(), 3u);
  // At least two ticks prove that the thread is running, so its starting line is already traced
  // when the device is released.
  ASSERT_TRUE(WaitUntil([&] { return pLine->ticks >= 2; }));
  ReleaseDevice();  // joins the thread
  // Read only after the release, because the thread writes its ending line on the way out. One
  // thread gives two lines, starting and ending; a second thread would make it four. pLine must
  // not be used here, as the device held its reference.
  const std::vector<std::u16string> threadLines = DebugLinesWith(u"IntervalTimerThread(");
  ASSERT_EQ(threadLines.size(), 2u);
  EXPECT_NE(threadLines[0].find(u"starting"), std::u16string::npos);
  EXPECT_NE(threadLines[1].find(u"ending"), std::u16string::npos);
}

TEST_F(DeviceTest, AnExceptionInATickDoesNotEndTheTimer) {
  JournalLine* pLine = AddLine("line");
  // The hook is set before the timer starts, so the timer thread never sees it half assigned. Only
  // the first tick throws; reaching a count of 3 means that two more ticks came after the
  // exception.
  pLine->onTick = [&] {
    if (pLine->ticks == 1) throw std::runtime_error("tick failed");
  };
  m_device->SetIntervalTimer(1);
  EXPECT_TRUE(WaitUntil([&] { return pLine->ticks >= 3; }));
}

TEST_F(DeviceTest, ConcurrentStopWaitsForTheRunningTickAndNoTickFollows) {
  JournalLine* pLine = AddLine("line");
  // Both events are manual-reset. Once the release event is set it stays set, so a later tick
  // would pass through the hook without blocking and would be counted, which is what the last
  // check looks for.
  HANDLE hevtInTick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE hevtRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  pLine->onTick = [&] {
    SetEvent(hevtInTick);
    // The wait has a limit, so a test that fails before setting the release event cannot hold the
    // timer thread, and with it TearDown, forever.
    WaitForSingleObject(hevtRelease, tsplib_testing::kTestWait);
  };
  m_device->SetIntervalTimer(1);
  // The stop must be requested while a tick is known to be inside the hook; without this wait it
  // could come before the first tick and prove nothing.
  ASSERT_EQ(WaitForSingleObject(hevtInTick, tsplib_testing::kTestWait), WAIT_OBJECT_0);

  std::atomic<bool> fStopped{false};
  // The stop runs on a thread of its own because it is expected to block until the hook is
  // released, and the test thread has to do the releasing.
  std::thread stopper([&] {
    m_device->SetIntervalTimer(0);
    fStopped = true;
  });
  // Gives a stop that does not wait the time to return. If the stopper thread starts late, the
  // check proves less but does not fail wrongly.
  Sleep(20);
  EXPECT_FALSE(fStopped) << "the stop returned while a tick was still running";
  SetEvent(hevtRelease);
  stopper.join();
  // Taken after the join, when the stop has returned and the running tick is over. The count must
  // stay at this value from here on.
  const int ticks = pLine->ticks;
  Sleep(20);  // many former intervals
  EXPECT_EQ(pLine->ticks, ticks);
  EXPECT_EQ(m_device->GetIntervalTimer(), 0u);
  // The hook uses these handles, so they are closed only once the timer has stopped.
  CloseHandle(hevtInTick);
  CloseHandle(hevtRelease);
}

// ---- permanent ids ---------------------------------------------------------------------------

TEST_F(DeviceTest, PermanentIdMapsFollowTheChangesAndKeepLinesAndPhonesApart) {
  JournalLine* pLine = AddLine("line");
  JournalPhone* pPhone = AddPhone("phone");
  // The first argument is the id being replaced and the second the new one; 0 is passed where
  // there was none before.
  m_device->OnPermanentIDChanged(0, 0x7001, pLine);
  m_device->OnPermanentPhoneIDChanged(0, 0x7002, pPhone);
  EXPECT_EQ(m_device->FindLineConnectionByID(0x7001), pLine);
  EXPECT_EQ(m_device->FindPhoneConnection(0x7002), pPhone);
  // Each map answers for its own kind only.
  EXPECT_EQ(m_device->FindLineConnectionByID(0x7002), nullptr);
  EXPECT_EQ(m_device->FindPhoneConnection(0x7001), nullptr);

  // Moving from 0x7001 to 0x7003 has to drop the old entry as well as add the new one, or the line
  // would still be found under an id it no longer has.
  m_device->OnPermanentIDChanged(0x7001, 0x7003, pLine);
  EXPECT_EQ(m_device->FindLineConnectionByID(0x7001), nullptr);
  EXPECT_EQ(m_device->FindLineConnectionByID(0x7003), pLine);

  // The temporary id of a line made at run time never names it permanently.
  const DWORD dwTempId = CTSPIDevice::TemporaryDeviceID(pLine);
  ASSERT_NE(dwTempId, 0u);
  EXPECT_EQ(dwTempId, pLine->GetHandle());
  // The change to a temporary id still removes 0x7003 but enters nothing in its place, so the line
  // ends up under neither id.
  m_device->OnPermanentIDChanged(0x7003, dwTempId, pLine);
  EXPECT_EQ(m_device->FindLineConnectionByID(dwTempId), nullptr);
  EXPECT_EQ(m_device->FindLineConnectionByID(0x7003), nullptr);
}

// ---- call hubs --------------------------------------------------------------------------------

TEST_F(DeviceTest, OneHubPerCallIdUntilItIsRemoved) {
  // Call id 0 is no call: neither adding nor finding makes a hub for it.
  EXPECT_EQ(m_device->AddCallHub(0), nullptr);
  EXPECT_EQ(m_device->FindCallHub(0), nullptr);

  CTSPICallHub* pHub = m_device->AddCallHub(0x55);
  ASSERT_NE(pHub, nullptr);
  EXPECT_EQ(pHub->GetCallID(), 0x55u);
  // Adding a known id returns the hub already mapped, so callers need not look it up first.
  EXPECT_EQ(m_device->AddCallHub(0x55), pHub);
  EXPECT_EQ(m_device->FindCallHub(0x55), pHub);
  CTSPICallHub* pOther = m_device->AddCallHub(0x56);
  EXPECT_NE(pOther, pHub);

  m_device->RemoveCallHub(0x55, pHub);
  EXPECT_EQ(m_device->FindCallHub(0x55), nullptr);
  EXPECT_FALSE(IsLiveBaseObject(pHub, OBJCLASS_CALLHUB));  // the map held the only reference
  EXPECT_EQ(m_device->FindCallHub(0x56), pOther);
  // Only non-null is checked. The new hub may be allocated at the address of the freed one, so
  // comparing it with pHub would prove nothing.
  EXPECT_NE(m_device->AddCallHub(0x55), nullptr);
}

TEST_F(DeviceTest, RemovingAHubThatIsNotMappedIsAnAssertion) {
  CTSPICallHub* pHub = m_device->AddCallHub(0x55);
  AssertionCapture assertions;
  m_device->RemoveCallHub(0x99, pHub);
  // The captured text is the asserted expression itself, so renaming the iterator or the map in
  // the device changes this expectation. The hub under 0x55 must survive the failed removal.
  EXPECT_EQ(assertions.Taken(), std::vector<std::string>{"theIterator != m_mapCalls.end()"});
  EXPECT_EQ(m_device->FindCallHub(0x55), pHub);
}

// ---- data for connections --------------------------------------------------------------------

struct ReceiveCase {
  const char* name;
  // The size of each vector decides how many lines or phones the test makes, and each value is
  // what that connection's ReceiveData returns.
  std::vector<bool> linesTake;
  std::vector<bool> phonesTake;
  int iTargetLine;  // -1: connection id 0 (offered around); else that line's permanent id
  std::vector<std::string> offered;
};

// gtest finds this overload by argument type and prints the case's name on a failure instead of
// the bytes of the struct.
void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class DeviceReceiveData : public DeviceTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(DeviceReceiveData, ReachesTheRightConnections) {
  const ReceiveCase& c = GetParam();
  std::vector<JournalLine*> lines;
  for (size_t i = 0; i < c.linesTake.size(); ++i) {
    lines.push_back(AddLine("L" + std::to_string(i)));
    lines.back()->takesData = c.linesTake[i];
    m_device->OnPermanentIDChanged(0, 0x9000 + static_cast<DWORD>(i), lines.back());
  }
  for (size_t i = 0; i < c.phonesTake.size(); ++i) AddPhone("P" + std::to_string(i))->takesData = c.phonesTake[i];
  // Line i has permanent id 0x9000 + i, so target 1 becomes 0x9001. Target 5 becomes 0x9005, which
  // no line has in a case with a single line.
  const DWORD dwConnId = c.iTargetLine < 0 ? 0 : 0x9000 + static_cast<DWORD>(c.iTargetLine);
  static const int kData = 7;
  // The journalling overrides ignore the data, so its content plays no part in the result.
  m_device->ReceiveData(dwConnId, &kData);
  EXPECT_EQ(m_journal.Entries(), c.offered);
}

// An offer goes round until somebody takes it. In the first case L0 refuses and L1 accepts, so
// neither L2 nor the phone is asked. In the second both lines refuse, P0 refuses and P1 accepts,
// which leaves P2 out. With an id, L1 alone is asked although L0 would have accepted.
const ReceiveCase kReceiveCases[] = {
    {"FirstLineThatTakesIt", {false, true, true}, {true}, -1, {"data L0", "data L1"}},
    {"PhonesOnlyWhenNoLineTookIt", {false, false}, {false, true, true}, -1,
     {"data L0", "data L1", "data P0", "data P1"}},
    {"NobodyTakesIt", {false}, {false}, -1, {"data L0", "data P0"}},
    {"ByIdOnlyThatLine", {true, true}, {true}, 1, {"data L1"}},
    {"ByUnknownIdNobody", {true}, {true}, 5, {}},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceReceiveData, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- completion --------------------------------------------------------------------------------

struct Completion {
  DRV_REQUESTID id;
  LONG result;
  bool operator==(const Completion&) const = default;
};
// The completion callback is a plain function pointer without a context argument, so it can reach
// the test only through a global. Each case clears it first.
std::vector<Completion> g_completions;
void RecordCompletion(DRV_REQUESTID id, LONG result) { g_completions.push_back({id, result}); }

struct CompletionCase {
  DWORD dwType;
  DRV_REQUESTID id;
  LONG result;
  bool fReported;
};

TEST_F(DeviceTest, CompletionsReachTapiUnlessTheRequestWasMadeInside) {
  const CompletionCase cases[] = {
      {REQUEST_MAKECALL, 17, 0, true},
      {REQUEST_DROPCALL, 18, LINEERR_OPERATIONFAILED, true},
      {REQUEST_MAKECALL, 0, 0, false},  // made inside the provider
      {44, 19, 0, true},                // an agent request: no agent proxy runs here
  };
  ASSERT_TRUE(m_device->Init(kProviderId, 0, 0, 0, 0, nullptr, &RecordCompletion));
  JournalLine* pLine = AddLine("line");
  for (const CompletionCase& c : cases) {
    // Without this, the completion of an earlier case would still be in the list and the case with
    // request id 0 could not show that nothing was reported.
    g_completions.clear();
    auto* pRequest = new CTSPIRequest(u"lineTest");
    pRequest->InitForConnection(pLine, c.dwType, c.id);
    m_device->OnAsynchRequestComplete(c.result, pRequest);
    pRequest->DecRef();
    // A reported case must give exactly one completion with id and result unchanged, such as 18
    // with LINEERR_OPERATIONFAILED. Request id 0 must give none, even though its type is the same
    // as that of the first case.
    const std::vector<Completion> expected =
        c.fReported ? std::vector<Completion>{{c.id, c.result}} : std::vector<Completion>{};
    EXPECT_EQ(g_completions, expected) << "request id " << c.id;
  }
}

// ---- run-time lines without TAPI's support ----------------------------------------------------

TEST_F(DeviceTest, RunTimeLinesNeedTapisCreateProcedureAndExport) {
  AddLine("line");
  AssertionCapture assertions;
  // No line-create procedure from TAPI.
  EXPECT_EQ(m_device->CreateDynamicLine(0), nullptr);
  // A procedure, but this program exports no TSPI_providerCreateLineDevice.
  DWORD dwLines = 0, dwPhones = 0;
  // Enumerating the devices is how the provider receives the create procedure. The lambda captures
  // nothing, so it converts to the plain function pointer that is needed.
  m_provider->providerEnumDevices(kProviderId, &dwLines, &dwPhones, nullptr,
                                  [](HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}, nullptr);
  EXPECT_EQ(m_device->CreateDynamicLine(0), nullptr);
  EXPECT_EQ(m_device->CreateDynamicPhone(0), nullptr);
  EXPECT_EQ(m_device->GetLineCount(), 1u);
  EXPECT_EQ(m_device->GetPhoneCount(), 0u);
  // One assertion for each refused attempt: a line before the procedure was known, then a line and
  // a phone after it. The warning below names lines, so it is counted twice and not three times.
  EXPECT_EQ(assertions.Taken().size(), 3u);
  EXPECT_EQ(DebugLinesWith(u"WARNING: Attempted to dynamically create line without TAPI support").size(), 2u);
}

struct CreateEvent {
  DWORD dwMsg;
  DWORD_PTR p1, p2, p3;
  bool operator==(const CreateEvent&) const = default;
};
// Global for the same reason as the completions: the create procedure is a lambda without
// captures.
std::vector<CreateEvent> g_createEvents;

TEST_F(DeviceTest, RemovedLineIsAnnouncedByDeviceIdAndLeavesThePermanentMapOnly) {
  JournalLine* pLine = AddLine("line");
  // This also enters the line in the device's permanent map, as the lookup after the refused
  // removal shows.
  pLine->SetPermanentLineID(0x7001);
  {
    // The capture lasts only for this block, so it takes in the refused removal and not the
    // successful one further down.
    AssertionCapture assertions;
    m_device->RemoveDynamicLine(pLine);  // no TAPI procedure yet: nothing happens
    EXPECT_EQ(assertions.Taken().size(), 1u);
  }
  EXPECT_EQ(m_device->FindLineConnectionByID(0x7001), pLine);

  g_createEvents.clear();
  DWORD dwLines = 0, dwPhones = 0;
  m_provider->providerEnumDevices(
      kProviderId, &dwLines, &dwPhones, nullptr,
      [](HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
        EXPECT_EQ(htLine, nullptr);
        EXPECT_EQ(htCall, nullptr);
        g_createEvents.push_back({dwMsg, p1, p2, p3});
      },
      nullptr);
  m_device->RemoveDynamicLine(pLine);
  // The event carries the device id 0x100 that AddLine gave the first line, not its permanent id
  // 0x7001.
  EXPECT_EQ(g_createEvents, (std::vector<CreateEvent>{{LINE_REMOVE, 0x100, 0, 0}}));
  EXPECT_EQ(m_device->FindLineConnectionByID(0x7001), nullptr);
  EXPECT_EQ(m_device->GetLineConnectionInfo(0), pLine);  // still the device's, still ticked
  EXPECT_NE(pLine->GetFlags() & CTSPILineConnection::FLAG_REMOVED, 0u);
  // Removed is not yet deleted, so an open line goes on being ticked until it is closed.
  EXPECT_FALSE(pLine->IsDeleted());
}

// ---- start-up ------------------------------------------------------------------------------------

TEST_F(DeviceTest, WithoutTheUIsProfileLinesAndPhonesAreMadeThroughTheirInit) {
  // The arguments after the provider id are the first line id, the first phone id, and the numbers
  // of lines and phones: three lines from id 10 and no phones.
  ASSERT_TRUE(m_device->Init(kProviderId, 10, 20, 3, 0, nullptr, nullptr));
  ASSERT_EQ(m_device->GetLineCount(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    CTSPILineConnection* pLine = m_device->GetLineConnectionInfo(i);
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->GetDeviceID(), 10 + i);
    EXPECT_EQ(pLine->GetDeviceInfo(), m_device);
    EXPECT_EQ(m_provider->GetConnInfoFromLineDeviceID(10 + i), pLine);
  }
  // The valid positions are 0 to 2; a position equal to the count gives null.
  EXPECT_EQ(m_device->GetLineConnectionInfo(3), nullptr);
  EXPECT_EQ(m_device->GetProviderID(), kProviderId);
  // The trace numbers lines from 1 and prints the id in hex: the third line has id 10 + 2 = 12,
  // shown as c.
  EXPECT_EQ(DebugLinesWith(u"Adding Line #3 (id c) to device list").size(), 1u);
}

TEST_F(DeviceTest, AnUnreadableDeviceStreamFailsTheStart) {
  // With this value set, Init reads the device stream; the start-up test above leaves it unset and
  // needs no stream.
  ASSERT_TRUE(m_provider->SetRegistryValue(0, u"UseZorUI", 1));
  // No chunks stored: the provider id cannot be read.
  EXPECT_FALSE(m_device->Init(kProviderId, 0, 0, 2, 0, nullptr, nullptr));
  // Two lines were asked for, but the provider id comes first in the stream, so the start fails
  // before a line is made.
  EXPECT_EQ(m_device->GetLineCount(), 0u);
  EXPECT_EQ(DebugLinesWith(u"Exception [operator>>(unsigned long)] caught loading provider data from stream").size(),
            1u);
}

TEST_F(DeviceTest, AStreamOfAnotherProviderIsAnAssertionAndStillLoads) {
  ASSERT_TRUE(m_provider->SetRegistryValue(0, u"UseZorUI", 1));
  ASSERT_TRUE(m_provider->SetRegistryValue(kProviderId, u"Count", 0));  // makes the device key
  {
    // The block closes the writing stream before Init opens the same device's stream for reading.
    tsplib::TRegstream stream(kProviderId, u"DeviceTest");
    ASSERT_TRUE(stream.Open());
    stream << static_cast<DWORD>(kProviderId + 1);
    ASSERT_TRUE(stream.Flush());
  }
  AssertionCapture assertions;
  // The mismatch of 0x43 in the stream and 0x42 given to Init is only asserted; loading goes on
  // and Init succeeds.
  EXPECT_TRUE(m_device->Init(kProviderId, 0, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(assertions.Taken(), std::vector<std::string>{"dwProviderID == m_dwProviderId"});
}

TEST_F(DeviceTest, AgentTablesAreLoadedAfterTheLinesAndKeepADuplicateWithAnAssertion) {
  ASSERT_TRUE(m_provider->SetRegistryValue(0, u"UseZorUI", 1));
  // The numbers of activities and groups come from the registry; the stream holds just the
  // records. The two must agree, or the reader takes bytes of one table for the next.
  ASSERT_TRUE(m_provider->SetRegistryValue(kProviderId, u"AgentActivityCount", 3));
  ASSERT_TRUE(m_provider->SetRegistryValue(kProviderId, u"AgentGroupCount", 1));
  {
    tsplib::TRegstream stream(kProviderId, u"DeviceTest");
    ASSERT_TRUE(stream.Open());
    stream << static_cast<DWORD>(kProviderId);
    // An activity is its id followed by its name, and a group is four words followed by its name.
    // The activities must be written before the groups, in the order in which they are read.
    stream << DWORD{7} << std::u16string(u"Lunch") << DWORD{8} << std::u16string(u"Meeting");
    stream << DWORD{7} << std::u16string(u"Lunch again");
    stream << DWORD{1} << DWORD{2} << DWORD{3} << DWORD{4} << std::u16string(u"Sales");
    ASSERT_TRUE(stream.Flush());
  }
  AssertionCapture assertions;
  ASSERT_TRUE(m_device->Init(kProviderId, 0, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(assertions.Taken().size(), 1u);  // the second activity 7
  // A duplicate read from the stream is kept, so there are three activities and position 2 is the
  // second one with id 7. AddAgentActivity, in contrast, refuses a known id.
  ASSERT_EQ(m_device->GetAgentActivityCount(), 3u);
  EXPECT_EQ(m_device->GetAgentActivity(2)->strName, u"Lunch again");
  EXPECT_EQ(m_device->GetAgentActivityName(8), u"Meeting");
  EXPECT_EQ(m_device->GetAgentGroupName(1, 2, 3, 4), u"Sales");
  EXPECT_EQ(m_device->GetAgentGroupCount(), 1u);
}

TEST_F(DeviceTest, AShortAgentTableFailsTheStart) {
  ASSERT_TRUE(m_provider->SetRegistryValue(0, u"UseZorUI", 1));
  ASSERT_TRUE(m_provider->SetRegistryValue(kProviderId, u"AgentGroupCount", 400));
  {
    tsplib::TRegstream stream(kProviderId, u"DeviceTest");
    ASSERT_TRUE(stream.Open());
    stream << static_cast<DWORD>(kProviderId);
    ASSERT_TRUE(stream.Flush());
  }
  // The stream's spare zeros read as groups with id 0 (each one after the first a duplicate)
  // until the stream ends.
  AssertionCapture assertions;
  // The number of assertions is not checked, since it depends on how many spare zeros the stream
  // holds. The capture is there to take them.
  EXPECT_FALSE(m_device->Init(kProviderId, 0, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(DebugLinesWith(u"Exception [operator>>(unsigned long)] caught loading provider data from stream").size(),
            1u);
}

TEST_F(DeviceTest, AgentTablesRefuseKnownIdsAndMatchGroupsByAllFourWords) {
  // The result is the new entry's position, 0 and then 1, or -1 for a known id, in which case the
  // first name stays.
  EXPECT_EQ(m_device->AddAgentActivity(5, u"Break"), 0);
  EXPECT_EQ(m_device->AddAgentActivity(6, u"Work"), 1);
  EXPECT_EQ(m_device->AddAgentActivity(5, u"Other"), -1);
  EXPECT_EQ(m_device->GetAgentActivityName(5), u"Break");
  EXPECT_EQ(m_device->GetAgentActivityName(9), u"");
  m_device->RemoveAgentActivity(5);
  EXPECT_FALSE(m_device->DoesAgentActivityExist(5));
  // Removal closes the gap: activity 6 moves from position 1 to 0, so a position is valid only
  // until the next removal.
  EXPECT_EQ(m_device->GetAgentActivity(0)->dwActivityID, 6u);
  EXPECT_FALSE(m_device->GetAgentActivity(1).has_value());

  EXPECT_EQ(m_device->AddAgentGroup(u"A", 1, 2, 3, 4), 0);
  EXPECT_EQ(m_device->AddAgentGroup(u"B", 1, 2, 3, 5), 1);  // differs in the last word only
  EXPECT_EQ(m_device->AddAgentGroup(u"C", 1, 2, 3, 4), -1);
  m_device->RemoveAgentGroup(1, 2, 3, 4);
  EXPECT_FALSE(m_device->DoesAgentGroupExist(1, 2, 3, 4));
  EXPECT_EQ(m_device->GetAgentGroupName(1, 2, 3, 5), u"B");

  EXPECT_EQ(m_device->AddAgentExtension(9, 8, 7, 6), 0);
  EXPECT_EQ(m_device->AddAgentExtension(9, 8, 7, 6), -1);
  EXPECT_EQ(m_device->GetAgentExtension(0), (AgentExtensionID{9, 8, 7, 6}));
  m_device->RemoveAgentExtension(9, 8, 7, 6);
  EXPECT_EQ(m_device->GetAgentExtensionCount(), 0u);
}

// ---- dump ----------------------------------------------------------------------------------------

TEST_F(DeviceTest, DumpShowsAddressProviderIdAndSwitchInfo) {
  ASSERT_TRUE(m_device->Init(kProviderId, 0, 0, 0, 0, nullptr, nullptr));
  m_device->SetSwitchInfo(u"PBX 1");
  // The text begins with the device's own address, which differs from run to run, so the expected
  // string is built from the pointer.
  EXPECT_EQ(m_device->Dump(), platform::FormatW(u"0x%Ix,ProviderID=0x42 [PBX 1] AgentProxy is not running",
                                                reinterpret_cast<ULONG_PTR>(m_device)));
}

}  // namespace
