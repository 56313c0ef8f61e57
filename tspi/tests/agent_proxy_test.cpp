// The agent proxy channel between the provider and its companion: named objects for the owner
// only, records addressed to one provider or to all, records that cannot be trusted, and the
// device's side: announcements, requests carried out and answered (at once or when their
// request completes), and answers that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "agent_proxy.h"
#include "platform/diag.h"
#include "platform/shared_memory.h"
#include "trace_capture.h"
#include "tracelog.h"

namespace agent_test {
namespace {

using tsplib_testing::DebugLinesWith;
using tsplib_testing::WaitUntil;

// An upper bound, not a delay: a read returns as soon as its record arrives, so the full time
// passes only when something expected stays away.
constexpr DWORD kWaitMs = 5000;
constexpr char16_t kSuffixes[] = {u's', u'e', u'r'};

std::u16string WithSuffix(std::u16string_view name, char16_t suffix) {
  std::u16string text(name);
  text += suffix;
  return text;
}

// Every named object of a section: itself, its semaphore, event and reader slots.
std::vector<std::u16string> ObjectNames(std::u16string_view section) {
  std::vector<std::u16string> names{std::u16string(section)};
  for (char16_t suffix : kSuffixes) names.push_back(WithSuffix(section, suffix));
  return names;
}

// Goes through all four names of a section, also those a test may not have created, such as the
// reader slots of the companion's section. The names outlast the handles that were closed, and one
// left behind would be met by the next test that opens the same section.
void RemoveObjects(std::u16string_view section) {
  for (const std::u16string& name : ObjectNames(section)) SharedSection::Remove(name);
}

// Looks at the object as a file, since shared memory objects appear under /dev/shm on Linux.
// Nothing is put between the directory and the name, so SharedObjectName has to supply the slash.
// An empty result stands for any failure of stat, not just for a missing object.
std::optional<struct stat> StatOf(std::u16string_view name) {
  struct stat st {};
  if (stat(("/dev/shm" + SharedObjectName(name)).c_str(), &st) != 0) return std::nullopt;
  return st;
}

AcdRecord EventRecord(DWORD dwProviderID, DWORD dwParam1) {
  AcdRecord record(ACDEVENT_SIZE);
  record.Set(ACD_PROVIDERID, dwProviderID);
  record.Set(ACD_TYPE, ACDTYPE_EVENT);
  record.Set(ACDEVENT_PARAM1, dwParam1);
  return record;
}

// ---- the channel --------------------------------------------------------------------------------

// Two provider-side readers and a companion that writes to them, over small sections.
class ProxyChannel : public ::testing::Test {
 protected:
  static constexpr std::u16string_view kToProviders = u"AgentTest_Out";
  static constexpr std::u16string_view kToCompanion = u"AgentTest_In";
  // Small on purpose for these tests: with 8 header bytes, 4088 remain for records, so a writer
  // soon meets a full section.
  static constexpr DWORD kSize = 4096;

  // Close the channels first, then remove the names they used. The members are destroyed after
  // this body, in reverse order of declaration, so root_ outlives the three channels.
  ~ProxyChannel() override {
    readerA_.Close();
    readerB_.Close();
    companion_.Close();
    RemoveObjects(kToProviders);
    RemoveObjects(kToCompanion);
  }
  // Open takes the section to read from first and the one to write to second. OpenCompanion passes
  // the same two names the other way round, which is what connects the two sides.
  bool OpenReader(AgentProxyChannel& reader) { return reader.Open(kToProviders, kSize, kToCompanion, kSize); }
  bool OpenCompanion() { return companion_.Open(kToCompanion, kSize, kToProviders, kSize); }

  // What the reader takes now (no wait).
  std::unique_ptr<AcdRecord> TakeNow(AgentProxyChannel& reader, DWORD dwProviderID) {
    std::unique_ptr<AcdRecord> record;
    // Read succeeds even when it finds nothing, so the two outcomes stay apart: a failed read
    // fails the expectation, while a null record means that nothing is there for this provider.
    EXPECT_TRUE(reader.Read(dwProviderID, record, nullptr, 0));
    return record;
  }
  // The providers' section as the companion would see it.
  std::unique_ptr<SharedSection> Section() { return SharedSection::CreateOrOpen(kToProviders, kSize, nullptr); }
  // Copies the word out of the raw bytes instead of casting the pointer, which avoids any question
  // of alignment or aliasing. Offset 0 holds the bytes in use, counted with the 8 header bytes, so
  // an empty section reads 8.
  static DWORD Word(const SharedSection& section, DWORD dwOffset) {
    DWORD value;
    std::memcpy(&value, section.data() + dwOffset, sizeof(value));
    return value;
  }

  brenmoor_testing::TempRoot root_;
  AgentProxyChannel readerA_, readerB_, companion_;
};

// One reader alone is enough to create both sections with their semaphores and events. Each object
// must have exactly mode 0600, with no bit for group or others, and belong to the effective user.
TEST_F(ProxyChannel, ObjectsAreTheOwnersOnly) {
  ASSERT_TRUE(OpenReader(readerA_));
  for (std::u16string_view section : {kToProviders, kToCompanion}) {
    for (const std::u16string& name : ObjectNames(section)) {
      if (section == kToCompanion && name.back() == u'r') continue;  // slots belong to a reader's side
      SCOPED_TRACE(SharedObjectName(name));
      const std::optional<struct stat> st = StatOf(name);
      ASSERT_TRUE(st.has_value());
      EXPECT_EQ(st->st_mode & 0777, 0600u);
      EXPECT_EQ(st->st_uid, geteuid());
    }
  }
}

TEST_F(ProxyChannel, AnObjectOthersMayOpenIsRefused) {
  // Someone made the providers' event readable and writable for everybody.
  ASSERT_TRUE(SharedEvent::CreateOrOpen(WithSuffix(kToProviders, u'e'), false));
  // The name has to outlast the temporary result of the line above, or there would be nothing to
  // change here. Changing the mode afterwards gives exactly 0666; a mode asked for at creation
  // would be cut down by the umask.
  ASSERT_EQ(chmod(("/dev/shm" + SharedObjectName(WithSuffix(kToProviders, u'e'))).c_str(), 0666), 0);
  EXPECT_FALSE(OpenReader(readerA_));
  EXPECT_FALSE(readerA_.IsOpen());
}

// Both readers must be open before the write, because the broadcast has to wait for the two of
// them. It may leave the section only after the second one has taken it.
TEST_F(ProxyChannel, ABroadcastReachesEachReaderOnce) {
  ASSERT_TRUE(OpenReader(readerA_));
  ASSERT_TRUE(OpenReader(readerB_));
  ASSERT_TRUE(OpenCompanion());
  AcdRecord broadcast = EventRecord(ACD_ALL_PROVIDERS, 0xB0);
  ASSERT_TRUE(companion_.Write(broadcast));

  auto first = TakeNow(readerA_, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Get(ACDEVENT_PARAM1), 0xB0u);
  // The broadcast still has to wait for readerB_ at this point, so an empty result shows that
  // readerA_ remembers what it has already taken.
  EXPECT_FALSE(TakeNow(readerA_, 1)) << "a reader took the same broadcast twice";
  auto second = TakeNow(readerB_, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Get(ACDEVENT_PARAM1), 0xB0u);
  EXPECT_FALSE(TakeNow(readerB_, 2));
  EXPECT_EQ(Word(*Section(), 0), 8u) << "the broadcast stays after every reader had it";
}

TEST_F(ProxyChannel, ARecordForAnotherReaderDoesNotKeepAReaderBusy) {
  ASSERT_TRUE(OpenReader(readerA_));
  ASSERT_TRUE(OpenReader(readerB_));
  ASSERT_TRUE(OpenCompanion());
  AcdRecord forB = EventRecord(2, 0xB);
  ASSERT_TRUE(companion_.Write(forB));

  EXPECT_FALSE(TakeNow(readerA_, 1));
  // The first look has already passed over the record for provider 2. The 50 ms read that follows
  // must spend its time waiting: a reader that kept finding the foreign record would push this
  // count up.
  const unsigned scans = readerA_.ScanCount();
  std::unique_ptr<AcdRecord> record;
  ASSERT_TRUE(readerA_.Read(1, record, nullptr, 50));
  EXPECT_FALSE(record);
  EXPECT_EQ(readerA_.ScanCount(), scans) << "the reader looked again at a record it had seen";

  // A new record wakes it; the other reader's record is still there for it.
  AcdRecord forA = EventRecord(1, 0xA);
  ASSERT_TRUE(companion_.Write(forA));
  ASSERT_TRUE(readerA_.Read(1, record, nullptr, kWaitMs));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Get(ACDEVENT_PARAM1), 0xAu);
  auto other = TakeNow(readerB_, 2);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Get(ACDEVENT_PARAM1), 0xBu);
}

struct BrokenSection {
  const char* name;
  DWORD used;        // header word 0
  DWORD recordSize;  // the first record's size word
};

class ProxyChannelBroken : public ProxyChannel, public ::testing::WithParamInterface<BrokenSection> {};

// Puts a damaged section in front of the reader by writing its bytes directly instead of through a
// channel. No other thread uses the section meanwhile, and the event is set last, as a sign that
// there is something to read.
TEST_P(ProxyChannelBroken, RecordsThatDoNotFitAreRefused) {
  const BrokenSection& c = GetParam();
  ASSERT_TRUE(OpenReader(readerA_));
  ASSERT_TRUE(OpenCompanion());
  {
    auto section = Section();
    ASSERT_TRUE(section);
    AcdRecord record = EventRecord(1, 0xBAD);
    record.Set(ACD_SIZE, c.recordSize);
    std::memcpy(section->data() + 8, record.Data(), record.Size());
    std::memcpy(section->data(), &c.used, sizeof(c.used));
    SharedEvent::CreateOrOpen(WithSuffix(kToProviders, u'e'), false)->Set();
  }
  EXPECT_FALSE(TakeNow(readerA_, 1));
  // The whole section is dropped, back to its 8 header bytes. With a wrong size there is no
  // telling where a next record would begin, so skipping just the damaged one is not possible.
  EXPECT_EQ(Word(*Section(), 0), 8u);

  // The channel goes on working.
  AcdRecord good = EventRecord(1, 0x600D);
  ASSERT_TRUE(companion_.Write(good));
  auto record = TakeNow(readerA_, 1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Get(ACDEVENT_PARAM1), 0x600Du);
}

// The used count includes the 8 header bytes, so 8 + 48 = 56 leaves room for one record of 48. A
// size of 64 would end at 8 + 64 = 72, beyond the 56 in use yet well inside the 4096 of the
// section, while 0x10000 leaves the section altogether. The last two cases damage the header
// instead: 4104 exceeds the section, and 4 is less than the header itself.
INSTANTIATE_TEST_SUITE_P(Cases, ProxyChannelBroken,
                         ::testing::Values(BrokenSection{"SizeZero", 8 + 48, 0},
                                           BrokenSection{"SmallerThanItsHeader", 8 + 48, 20},
                                           BrokenSection{"PastTheBytesInUse", 8 + 48, 64},
                                           BrokenSection{"PastTheSection", 8 + 48, 0x10000},
                                           BrokenSection{"HeaderPastTheSection", 4096 + 8, 48},
                                           BrokenSection{"HeaderBelowItself", 4, 48}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each value carries its writer in the upper half and a running number in the lower one. 0x2012B,
// for example, gives writer (2 - 1) = 1 and number 0x12B = 299, the last of its 300. The reader
// expects each writer's numbers without a gap, but the two writers may interleave freely.
TEST_F(ProxyChannel, ConcurrentWritersLoseNoRecordAndMixNone) {
  ASSERT_TRUE(OpenReader(readerA_));
  AgentProxyChannel secondCompanion;
  ASSERT_TRUE(OpenCompanion());
  ASSERT_TRUE(secondCompanion.Open(kToCompanion, kSize, kToProviders, kSize));
  constexpr DWORD kPerWriter = 300;  // several times what the section holds at once
  auto writeAll = [](AgentProxyChannel& channel, DWORD dwBase) {
    const DWORD dwStart = GetTickCount();
    // The time limit lets the thread end even if the reader has given up and the section stays
    // full; without it the join below would hang. The unsigned difference also holds when the tick
    // count wraps round.
    for (DWORD i = 0; i < kPerWriter && GetTickCount() - dwStart < kWaitMs;) {
      AcdRecord record = EventRecord(1, dwBase + i);
      if (channel.Write(record)) ++i;  // a full section takes it once the reader made room
    }
  };
  std::thread first(writeAll, std::ref(companion_), 0x10000);
  std::thread second(writeAll, std::ref(secondCompanion), 0x20000);

  std::vector<DWORD> next = {0, 0};
  const DWORD dwStart = GetTickCount();
  while (next[0] + next[1] < 2 * kPerWriter && GetTickCount() - dwStart < kWaitMs) {
    std::unique_ptr<AcdRecord> record;
    if (!readerA_.Read(1, record, nullptr, 100) || !record) continue;
    const DWORD dwValue = record->Get(ACDEVENT_PARAM1);
    const DWORD dwWriter = (dwValue >> 16) - 1;
    // The writer must be checked before it is used as an index into next. A value with an upper
    // half of 0 wraps to 0xFFFFFFFF in the subtraction, so it is caught by the same comparison.
    if (record->Size() != ACDEVENT_SIZE || dwWriter >= 2 || (dwValue & 0xFFFF) != next[dwWriter]) {
      ADD_FAILURE() << "record of " << record->Size() << " bytes, value 0x" << std::hex << dwValue
                    << ": mixed, out of order or after a lost one";
      // Leaves the loop, not the test: returning here would destroy threads that were not joined,
      // which ends the whole process.
      break;
    }
    next[dwWriter] = (dwValue & 0xFFFF) + 1;
  }
  first.join();
  second.join();
  secondCompanion.Close();
  EXPECT_EQ(next, (std::vector<DWORD>{kPerWriter, kPerWriter}));
}

// A write is refused while no reader is registered, and taken once there is one. The huge record
// could not fit even into an empty section, as its 4096 bytes and the 8 of the header make 4104.
TEST_F(ProxyChannel, WritingNeedsAReaderAndRoom) {
  ASSERT_TRUE(OpenCompanion());
  AcdRecord record = EventRecord(1, 1);
  EXPECT_FALSE(companion_.Write(record)) << "written with nobody to read it";
  ASSERT_TRUE(OpenReader(readerA_));
  EXPECT_TRUE(companion_.Write(record));
  AcdRecord huge(kSize);
  EXPECT_FALSE(companion_.Write(huge));
}

// ---- the device's side -------------------------------------------------------------------------

// A device whose line's events take the real road, and a companion on the channel's real names.
class DeviceProxy : public AgentFixture<PlainAgentLine> {
 protected:
  // One test searches the debug output for a trace line, so each starts with that output empty and
  // the default mask in force.
  DeviceProxy() {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
    TraceLogger::Get()->SetMask(TRC_DEFAULT_MASK);
  }
  ~DeviceProxy() override {
    companion_.Close();
    RemoveObjects(AGENTPROXY_INBOUND);
    RemoveObjects(AGENTPROXY_OUTBOUND);
  }

  bool OpenCompanion() {
    // The names are given from the provider's point of view: the companion reads what is outbound
    // there and writes what is inbound there.
    return companion_.Open(AGENTPROXY_OUTBOUND, AGENTPROXY_SECTION_SIZE, AGENTPROXY_INBOUND, AGENTPROXY_SECTION_SIZE);
  }
  // Opens the companion and announces the line; the announcement is read.
  void StartWithCompanion(DWORD features) {
    // The companion has to be open before the line is announced, because a write with nobody to
    // read it is refused. The announcement is then read here, so that a later wait for
    // ACDTYPE_OPEN can only find a new one.
    ASSERT_TRUE(OpenCompanion());
    GiveAgentCaps(features);
    line_->EnableAgentProxy();
    ASSERT_TRUE(device_->IsAgentProxyRunning());
    auto open = NextOfType(ACDTYPE_OPEN);
    ASSERT_TRUE(open);
  }
  AcdRecord Request(DWORD dwOperation, DWORD dwSize) {
    AcdRecord record(dwSize);
    record.Set(ACD_PROVIDERID, kProviderId);
    record.Set(ACD_TYPE, ACDTYPE_REQUEST);
    record.Set(ACD_LINEDEVICEID, kLineDeviceId);
    record.Set(ACDREQ_OPERATION, dwOperation);
    record.Set(ACDREQ_ADDRESSID, addr_->GetAddressID());
    return record;
  }
  // The next record of that type the provider writes (others are skipped), within the bound.
  std::unique_ptr<AcdRecord> NextOfType(DWORD dwType, DWORD dwMaxWait = kWaitMs) {
    const DWORD dwStart = GetTickCount();
    for (;;) {
      std::unique_ptr<AcdRecord> record;
      const DWORD dwElapsed = GetTickCount() - dwStart;
      // Waits just for the time that is left. Taking the smaller value first keeps the unsigned
      // subtraction from wrapping: with a bound of 5000 and 5003 elapsed, the wait becomes 0.
      if (!companion_.Read(kProviderId, record, nullptr, dwMaxWait - std::min(dwMaxWait, dwElapsed))) return nullptr;
      if (record && record->Get(ACD_TYPE) == dwType) return record;
      // The bound is tested only after a read that brought nothing. Records already waiting are
      // therefore still looked through when it has passed, which makes a bound of 0 mean "whatever
      // is there now".
      if (!record && GetTickCount() - dwStart >= dwMaxWait) return nullptr;
    }
  }

  AgentProxyChannel companion_;
};

// The missing section is part of the proof, so this test depends on the others having removed the
// real names when they ended.
TEST_F(DeviceProxy, ALineWithoutAgentFeaturesOpensNoChannel) {
  line_->EnableAgentProxy();
  EXPECT_FALSE(device_->IsAgentProxyRunning());
  EXPECT_FALSE(StatOf(AGENTPROXY_INBOUND).has_value());
  EXPECT_NE(device_->Dump().find(u"AgentProxy is not running"), std::u16string::npos);
}

TEST_F(DeviceProxy, AnnouncementCarriesTheFeaturesAndPreparesTheAddress) {
  ASSERT_TRUE(OpenCompanion());
  AgentCapsInfo caps;
  caps.dwFeatures = LINEAGENTFEATURE_SETAGENTSTATE | LINEAGENTFEATURE_GETAGENTACTIVITYLIST;
  addr_->SetAgentCapsInfo(caps);  // current features still 0
  line_->EnableAgentProxy();

  auto open = NextOfType(ACDTYPE_OPEN);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->Size(), ACDOPEN_SIZE);
  EXPECT_EQ(open->Get(ACD_LINEDEVICEID), kLineDeviceId);
  EXPECT_EQ(open->Get(ACDOPEN_FEATURES), caps.dwFeatures);
  EXPECT_EQ(addr_->GetAgentFeatures(), caps.dwFeatures);
  // An exact comparison: the features given here include neither setting the activity nor setting
  // the group, so the bits for those two changes must be absent.
  EXPECT_EQ(addr_->GetAgentCapsInfo().dwAgentStatusMessages,
            LINEAGENTSTATUS_CAPSCHANGE | LINEAGENTSTATUS_VALIDSTATES | LINEAGENTSTATUS_VALIDNEXTSTATES |
                LINEAGENTSTATUS_STATE | LINEAGENTSTATUS_NEXTSTATE | LINEAGENTSTATUS_ACTIVITYLIST);
  EXPECT_NE(device_->Dump().find(u"AgentProxy is running"), std::u16string::npos);
}

TEST_F(DeviceProxy, TheCompanionsHelloBringsTheAgentLinesAgain) {
  StartWithCompanion(LINEAGENTFEATURE_SETAGENTSTATE);
  AcdRecord hello(ACD_HEADER_SIZE);
  hello.Set(ACD_PROVIDERID, ACD_ALL_PROVIDERS);
  hello.Set(ACD_TYPE, ACDTYPE_OPEN);
  ASSERT_TRUE(companion_.Write(hello));
  auto open = NextOfType(ACDTYPE_OPEN);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->Get(ACD_LINEDEVICEID), kLineDeviceId);
  EXPECT_EQ(open->Get(ACDOPEN_FEATURES), LINEAGENTFEATURE_SETAGENTSTATE);
}

TEST_F(DeviceProxy, AnAsynchronousRequestIsAnsweredOnceWhenItCompletes) {
  StartWithCompanion(LINEAGENTFEATURE_SETAGENTSTATE);
  AcdRecord request = Request(LINEPROXYREQUEST_SETAGENTSTATE, ACDREQ_PARAM2 + 4);
  request.Set(ACDREQ_PARAM1, LINEAGENTSTATE_READY);
  ASSERT_TRUE(companion_.Write(request));
  // The request is carried out on another thread, so the test must see it in the line's queue
  // before it can complete it.
  ASSERT_TRUE(WaitUntil([&] { return line_->GetRequestCount() == 1; }));
  EXPECT_FALSE(NextOfType(ACDTYPE_RESPONSE, 0)) << "answered before the request completed";

  ASSERT_TRUE(line_->CompleteCurrentRequest(0));
  // The order of these two waits matters. NextOfType throws away records of other types, so a
  // response written ahead of the event would be lost here and the wait for it below would fail.
  auto event = NextOfType(ACDTYPE_EVENT);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Get(ACDEVENT_MESSAGE), static_cast<DWORD>(LINE_AGENTSTATUS));
  EXPECT_EQ(event->Get(ACDEVENT_PARAM1 + 4), LINEAGENTSTATUS_STATE);
  auto response = NextOfType(ACDTYPE_RESPONSE);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->Get(ACD_RESULT), 0u);
  EXPECT_EQ(response->Get(ACDREQ_OPERATION), LINEPROXYREQUEST_SETAGENTSTATE);
  EXPECT_EQ(response->Get(ACD_PROVIDERID), kProviderId);
  EXPECT_FALSE(NextOfType(ACDTYPE_RESPONSE, 0)) << "answered twice";
  EXPECT_EQ(addr_->GetAgentStatusInfo().dwState, LINEAGENTSTATE_READY);
}

struct ProxyRequestCase {
  const char* name;
  DWORD operation;
  DWORD recordSize;
  DWORD param1;  // the structure's dwTotalSize for the structure operations
  DWORD param2;
  LONG expected;
};

class DeviceProxyRequest : public DeviceProxy, public ::testing::WithParamInterface<ProxyRequestCase> {};

// All features are on, so that no request is turned down for want of one and the result depends on
// the record alone. The answer has the size of the request, also when it reports an error.
TEST_P(DeviceProxyRequest, IsCheckedAgainstItsRecordAndAnsweredAtOnce) {
  const ProxyRequestCase& c = GetParam();
  StartWithCompanion(FEATURES_ALL);
  AcdRecord request = Request(c.operation, c.recordSize);
  request.Set(ACDREQ_PARAM1, c.param1);
  request.Set(ACDREQ_PARAM2, c.param2);
  ASSERT_TRUE(companion_.Write(request));
  auto response = NextOfType(ACDTYPE_RESPONSE);
  ASSERT_TRUE(response);
  EXPECT_EQ(static_cast<LONG>(response->Get(ACD_RESULT)), c.expected);
  EXPECT_EQ(response->Size(), c.recordSize);
  if (c.operation == LINEPROXYREQUEST_GETAGENTCAPS && c.expected == 0) {
    LINEAGENTCAPS caps;
    std::memcpy(&caps, response->Data() + ACDREQ_PARAM1, sizeof(caps));
    EXPECT_EQ(caps.dwFeatures, FEATURES_ALL);
    EXPECT_EQ(caps.dwCapsVersion, 0x30000u);
  }
}

// The sizes are measured against the record that carries them. A structure claiming 0x10000 bytes
// in a record with room for 80 is an invalid parameter; one claiming 40 fits the 80 but is less
// than its fixed part, which gives the other error. The agent specific case has 8 bytes of data
// and claims 9. In the group list case the record ends just where the structure's size would
// begin.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceProxyRequest,
    ::testing::Values(
        ProxyRequestCase{"CapsFilled", LINEPROXYREQUEST_GETAGENTCAPS, ACDREQ_PARAM1 + 200, 200, 0, 0},
        ProxyRequestCase{"StructureLargerThanItsRecord", LINEPROXYREQUEST_GETAGENTCAPS, ACDREQ_PARAM1 + 80, 0x10000, 0,
                         LINEERR_INVALPARAM},
        ProxyRequestCase{"StructureBelowItsFixedPart", LINEPROXYREQUEST_GETAGENTSTATUS, ACDREQ_PARAM1 + 80, 40, 0,
                         LINEERR_STRUCTURETOOSMALL},
        ProxyRequestCase{"NoRoomForTheStructureSize", LINEPROXYREQUEST_GETAGENTGROUPLIST, ACDREQ_PARAM1, 0, 0,
                         LINEERR_INVALPARAM},
        ProxyRequestCase{"AgentSpecificDataPastTheRecord", LINEPROXYREQUEST_AGENTSPECIFIC, ACDREQ_DATA + 8, 0, 9,
                         LINEERR_INVALPARAM},
        ProxyRequestCase{"UnknownActivity", LINEPROXYREQUEST_SETAGENTACTIVITY, ACDREQ_PARAM1 + 4, 99, 0,
                         LINEERR_INVALAGENTACTIVITY}),
    [](const auto& info) { return std::string(info.param.name); });

// Silence is hard to prove by waiting, so a valid request is sent right behind the unknown one. If
// the unknown one were answered, that answer would arrive first and show the wrong operation.
TEST_F(DeviceProxy, AnOperationOutsideTheTableIsNotAnswered) {
  StartWithCompanion(FEATURES_ALL);
  AcdRecord unknown = Request(9, ACDREQ_DATA);
  AcdRecord caps = Request(LINEPROXYREQUEST_GETAGENTCAPS, ACDREQ_PARAM1 + sizeof(LINEAGENTCAPS));
  caps.Set(ACDREQ_PARAM1, sizeof(LINEAGENTCAPS));
  ASSERT_TRUE(companion_.Write(unknown));
  ASSERT_TRUE(companion_.Write(caps));
  // The thread takes records in order: the first answer is the second request's.
  auto response = NextOfType(ACDTYPE_RESPONSE);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->Get(ACDREQ_OPERATION), LINEPROXYREQUEST_GETAGENTCAPS);
}

TEST_F(DeviceProxy, AnAnswerThatCannotBeWrittenIsTraced) {
  StartWithCompanion(LINEAGENTFEATURE_SETAGENTSTATE);
  AcdRecord request = Request(LINEPROXYREQUEST_SETAGENTSTATE, ACDREQ_PARAM2 + 4);
  ASSERT_TRUE(companion_.Write(request));
  ASSERT_TRUE(WaitUntil([&] { return line_->GetRequestCount() == 1; }));
  companion_.Close();  // nobody reads the provider's answers any more

  ASSERT_TRUE(line_->CompleteCurrentRequest(0));
  // The trace is looked for at once, without waiting, so the attempt to answer has to take place
  // within CompleteCurrentRequest. The completion itself still succeeds.
  EXPECT_FALSE(DebugLinesWith(u"could not be written").empty());
}

}  // namespace
}  // namespace agent_test
