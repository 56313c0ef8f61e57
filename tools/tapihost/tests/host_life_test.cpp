// A well-behaved provider's life under the host: start, capabilities, calls both ways, lines
// created and removed at run time, shutdown. None of it may break a rule.
#include <cstring>
#include <mutex>
#include <thread>

#include "host_fixture.h"
#include "tapihost/names.h"

namespace tapihost {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::NotNull;

// Each test ends with a shutdown that must leave no violation.
class WellBehavedProvider : public StartedHost {
 protected:
  // Shutdown has to come before the violations are read: some rules, such as a request that never
  // completed, can be judged only at the end.
  void TearDown() override {
    EXPECT_EQ(host_.Shutdown(), 0);
    EXPECT_THAT(host_.Violations(), IsEmpty());
  }
};

TEST_F(WellBehavedProvider, StartNegotiatesEnumeratesAndInitialises) {
  EXPECT_EQ(host_.Version(), 0x00030000u);
  EXPECT_EQ(host_.NumLines(), 2u);
  EXPECT_EQ(host_.NumPhones(), 0u);
  auto lines = host_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].deviceId, 0u);
  EXPECT_EQ(lines[1].version, 0x00030000u);
  EXPECT_TRUE(lines[0].open);
  EXPECT_THAT(lines[0].hdLine, NotNull());
}

TEST_F(WellBehavedProvider, CapabilitiesGrowToWhatTheProviderNeeds) {
  VarBuffer caps;
  ASSERT_EQ(host_.GetDevCaps(1, caps), 0);
  const auto* c = caps.As<LINEDEVCAPS>();
  // Asked first with the fixed size; the texts need more.
  EXPECT_GT(caps.size(), sizeof(LINEDEVCAPS));
  // Used equal to needed means that nothing was cut off: the buffer in its final size held the
  // whole answer.
  EXPECT_EQ(c->dwUsedSize, c->dwNeededSize);
  EXPECT_EQ(caps.WideText(c->dwLineNameOffset, c->dwLineNameSize), u"Bob");
  EXPECT_EQ(c->dwPermanentLineID, 0x00020001u);

  VarBuffer address;
  ASSERT_EQ(host_.GetAddressCaps(1, 0, address), 0);
  const auto* a = address.As<LINEADDRESSCAPS>();
  EXPECT_EQ(address.WideText(a->dwAddressOffset, a->dwAddressSize), u"102");
  // Address ids count from 0 and this line accepts only id 0 of the two tried, so the provider's
  // error must come back unchanged through the host.
  EXPECT_EQ(host_.GetAddressCaps(1, 1, address), LINEERR_INVALADDRESSID);

  VarBuffer status;
  ASSERT_EQ(host_.GetLineDevStatus(0, status), 0);
  EXPECT_EQ(status.As<LINEDEVSTATUS>()->dwLineFeatures, LINEFEATURE_MAKECALL);

  VarBuffer id;
  // LINECALLSELECT_LINE selects by line, so the address id and the null call handle play no part.
  // The VARSTRING that comes back carries a binary device id of four bytes, not text.
  ASSERT_EQ(host_.GetID(0, 0, nullptr, LINECALLSELECT_LINE, u"tapi/line", id), 0);
  const auto* v = id.As<VARSTRING>();
  ASSERT_EQ(v->dwStringSize, 4u);
  // Starts at a value other than the expected 0, so a copy that did not happen would show. The
  // copy goes through memcpy because the offset inside the buffer need not suit a DWORD's
  // alignment.
  DWORD deviceId = 0xFFFF;
  std::memcpy(&deviceId, static_cast<const BYTE*>(id.data()) + v->dwStringOffset, 4);
  EXPECT_EQ(deviceId, 0u);
}

TEST_F(WellBehavedProvider, OutgoingCallCompletesAndReportsItsStates) {
  MakeCallResult made = ConnectedCall();
  ASSERT_THAT(made.hdCall, NotNull());

  VarBuffer status;
  ASSERT_EQ(host_.GetCallStatus(made.hdCall, status), 0);
  EXPECT_EQ(status.As<LINECALLSTATUS>()->dwCallState, LINECALLSTATE_CONNECTED);
  VarBuffer info;
  ASSERT_EQ(host_.GetCallInfo(made.hdCall, info), 0);
  const auto* i = info.As<LINECALLINFO>();
  EXPECT_EQ(info.WideText(i->dwCalledIDOffset, i->dwCalledIDSize), u"201");

  // The three operations share one signature, so a member pointer picks each in turn. Each
  // completion is awaited before the next request, because unhold makes sense only on a call that
  // is already held.
  for (auto request : {&Host::Hold, &Host::Unhold, &Host::Drop}) {
    AsyncRequest r = (host_.*request)(made.hdCall);
    ASSERT_TRUE(r.accepted());
    EXPECT_EQ(host_.WaitForCompletion(r.id, kWait), 0);
  }
  EXPECT_TRUE(host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_IDLE), kWait));
  EXPECT_EQ(host_.CloseCall(made.hdCall), 0);
  // The host keeps its entry for a closed call, so it can still be found by its handle and is only
  // marked closed.
  EXPECT_TRUE(host_.Call(made.htCall)->closed);
}

TEST_F(WellBehavedProvider, IncomingCallGetsItsHandleFromTheHost) {
  // The return value tells only that the provider started the call. Its handles come with the
  // LINE_NEWCALL record, which therefore has to be awaited before anything else can be asked about
  // the call.
  ASSERT_EQ(provider_->IncomingCall(0), 0);
  auto newCall = host_.WaitForEvent(IsMessage(LINE_NEWCALL), kWait);
  ASSERT_TRUE(newCall);
  ASSERT_THAT(newCall->newCall, NotNull());
  EXPECT_EQ(newCall->deviceId, 0u);
  // The provider's own state event names the handle the host wrote back.
  ASSERT_TRUE(host_.WaitForEvent(IsCallState(newCall->newCall, LINECALLSTATE_OFFERING), kWait));

  auto call = host_.Call(newCall->newCall);
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->incoming);
  // Two handles name one call: newCall is the one the host gave out and events carry, while param1
  // brings the provider's own, which requests such as Answer need.
  EXPECT_EQ(call->hdCall, reinterpret_cast<HDRVCALL>(newCall->param1));
  AsyncRequest answer = host_.Answer(call->hdCall);
  ASSERT_TRUE(answer.accepted());
  EXPECT_EQ(host_.WaitForCompletion(answer.id, kWait), 0);
  EXPECT_TRUE(host_.WaitForEvent(IsCallState(call->htCall, LINECALLSTATE_CONNECTED), kWait));
  EXPECT_EQ(host_.CloseCall(call->hdCall), 0);
}

TEST_F(WellBehavedProvider, LineCreateIsAnsweredFromTheHostsThread) {
  // The temporary id stands for the new line until the host has answered with a device id, so it
  // is what ties the record below to this request.
  DWORD_PTR tempId = provider_->CreateLine();
  auto created = host_.WaitForEvent(IsLineCreated(tempId), kWait);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->result, 0);
  EXPECT_EQ(created->deviceId, 2u);  // the next free device id
  EXPECT_EQ(provider_->CreatedDeviceId(tempId), 2u);
  // The host must not call back into the provider while the provider is still inside its
  // LINE_CREATE callback, where it might hold a lock that the answer needs too.
  EXPECT_FALSE(provider_->AnsweredInsideCallback());

  // The new line is a line like the others.
  VarBuffer caps;
  ASSERT_EQ(host_.GetDevCaps(2, caps), 0);
  EXPECT_EQ(host_.OpenLine(2), 0);

  provider_->RemoveLine(2);
  ASSERT_TRUE(host_.WaitForEvent(IsMessage(LINE_REMOVE), kWait));
  EXPECT_TRUE(host_.Lines().back().removed);
}

TEST_F(WellBehavedProvider, GenericDialogDataAndDevSpecificReachTheProvider) {
  DWORD block[2] = {0xAB110301, 0};
  // The block is both input and output: the provider's answer overwrites it in place, so both
  // elements are compared with values that differ from what was sent.
  ASSERT_EQ(host_.GenericDialogData(1, TUISPIDLL_OBJECT_LINEID, block, sizeof block), 0);
  EXPECT_EQ(block[0], 0xAB110302u);
  EXPECT_EQ(block[1], 1u);  // the permanent provider id the host gave

  BYTE data[4] = {};
  AsyncRequest r = host_.DevSpecific(0, 0, nullptr, data, sizeof data);
  ASSERT_TRUE(r.accepted());
  // The wait also keeps the buffer on this stack frame alive until the provider has finished with
  // the request.
  EXPECT_EQ(host_.WaitForCompletion(r.id, kWait), 0);
}

TEST_F(WellBehavedProvider, AnyExportRunsAsARequestOfTheHost) {
  MakeCallResult made = ConnectedCall();
  auto* hold = TAPIHOST_EXPORT(host_.Module(), TSPI_lineHold);
  ASSERT_THAT(hold, NotNull());
  // Async hands the lambda a fresh request id and takes the function's return value as the
  // verdict. The completion is then tracked as for the host's own methods, so an export without a
  // wrapper can be tested under the same rules.
  AsyncRequest r = host_.Async("TSPI_lineHold", [&](DRV_REQUESTID id) { return hold(id, made.hdCall); });
  ASSERT_TRUE(r.accepted());
  EXPECT_EQ(host_.WaitForCompletion(r.id, kWait), 0);
  EXPECT_TRUE(host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_ONHOLD), kWait));
}

TEST_F(WellBehavedProvider, ShutdownClosesOpenLines) {
  // TearDown shuts the host down once more and again expects 0, so a repeated Shutdown must
  // succeed and add no violation.
  EXPECT_EQ(host_.Shutdown(), 0);
  for (const LineEntry& line : host_.Lines()) EXPECT_FALSE(line.open) << line.deviceId;
}

TEST(HostTrace, NamesCallsAndEvents) {
  // The trace function holds references to these two, so they are declared before the host and
  // outlive it.
  std::vector<std::string> lines;
  std::mutex mutex;
  HostOptions options = TestProviderOptions();
  options.trace = [&](const std::string& line) {
    // Trace lines can come from more than one thread, for example a completion that arrives while
    // this thread is inside a request.
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  Host host(options);
  ASSERT_EQ(host.Start(), 0);
  ASSERT_EQ(host.OpenLine(0), 0);
  MakeCallResult made = host.MakeCall(0, u"201");
  ASSERT_TRUE(host.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_CONNECTED), kWait));
  host.Shutdown();
  // Declared after the host, this guard is released before the host is destroyed, so a trace line
  // written during destruction could still take the mutex.
  std::lock_guard lock(mutex);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_THAT(all, HasSubstr("TSPI_providerEnumDevices -> 0, 2 lines, 0 phones\n"));
  // The same call text has to appear in the request's line and in the later state event, which is
  // what lets a reader follow one call through the trace.
  std::string call = "call " + Hex(reinterpret_cast<DWORD_PTR>(made.htCall), 1);
  EXPECT_THAT(all, HasSubstr("TSPI_lineMakeCall(0, \"201\", " + call + ") -> req " + std::to_string(made.request.id) + "\n"));
  EXPECT_THAT(all, HasSubstr("completion req " + std::to_string(made.request.id) + " -> 0\n"));
  EXPECT_THAT(all, HasSubstr("LINE_CALLSTATE line 0 " + call + " CONNECTED\n"));
  EXPECT_THAT(host.Violations(), IsEmpty());
}

// Several TAPI threads at once, as the service calls a provider.
TEST_F(WellBehavedProvider, ConcurrentCallsOnBothLines) {
  ASSERT_EQ(host_.OpenLine(1), 0);
  std::vector<std::thread> threads;
  for (DWORD t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 5; ++i) {
        MakeCallResult made = host_.MakeCall(t % 2, u"201");
        // An ASSERT that fails here leaves only this thread's lambda. The other threads go on, and
        // the total at the end then falls short as well.
        ASSERT_TRUE(made.request.accepted());
        ASSERT_EQ(host_.WaitForCompletion(made.request.id, kWait), 0);
        AsyncRequest drop = host_.Drop(made.hdCall);
        ASSERT_EQ(host_.WaitForCompletion(drop.id, kWait), 0);
        ASSERT_TRUE(host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_IDLE), kWait));
        ASSERT_EQ(host_.CloseCall(made.hdCall), 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads with five calls each make 20. Closed calls stay in the list, so the count also
  // shows that no two calls were merged into one entry.
  EXPECT_EQ(host_.Calls().size(), 20u);
}

}  // namespace
}  // namespace tapihost
