// An address as TAPI sees it through the provider: lineGetAddressCaps for every version TAPI
// may negotiate and lineGetAddressStatus, each checked by the host's structure checker, with
// the capabilities that the provider's exported functions bring.
#include <gtest/gtest.h>

#include "dm_host_fixture.h"
#include "platform/tspi.h"
#include "tapihost/struct_checker.h"
#include "tapihost/var_buffer.h"

namespace dmtest {
namespace {

using tapihost::StructKind;
using tapihost::VarBuffer;

// Calls the provider's address exports directly on the first line the host knows, so a test can
// choose the version and the buffer size itself. Start has to succeed first, or Lines().at(0)
// throws.
class AddressHost : public DMHostTest {
 protected:
  // The structure filled by the export itself (for versions the host did not negotiate), grown
  // to dwNeededSize once as TAPI does; the checker's findings go to the test.
  LONG AddressCapsFor(DWORD version, VarBuffer& buffer) {
    auto* fill = TAPIHOST_EXPORT(host_.Module(), TSPI_lineGetAddressCaps);
    if (fill == nullptr) return LINEERR_OPERATIONUNAVAIL;
    const DWORD deviceId = host_.Lines().at(0).deviceId;
    // The first try has room for just the fixed part of that version. Any text, such as the
    // address, makes dwNeededSize larger and leads to the second call.
    buffer.Reset(tapihost::FixedSize(StructKind::LineAddressCaps, version));
    LONG result = fill(deviceId, 0, version, 0, buffer.As<LINEADDRESSCAPS>());
    if (result == 0 && buffer.NeededSize() > buffer.size()) {
      buffer.Reset(buffer.NeededSize());
      result = fill(deviceId, 0, version, 0, buffer.As<LINEADDRESSCAPS>());
    }
    if (result == 0) {
      // The checker returns its findings as text. Comparing with an empty list, rather than
      // testing for emptiness, prints each finding when the test fails.
      EXPECT_EQ(tapihost::CheckStructure(StructKind::LineAddressCaps, buffer.data(), buffer.size(), version),
                std::vector<std::string>{});
    }
    return result;
  }

  // The status is asked for by line handle, not device id, so the line has to be opened first. A
  // total below the structure's size brings out the provider's refusal.
  LONG AddressStatus(VarBuffer& buffer, DWORD total = sizeof(LINEADDRESSSTATUS)) {
    auto* fill = TAPIHOST_EXPORT(host_.Module(), TSPI_lineGetAddressStatus);
    const auto line = host_.Lines().at(0);
    if (fill == nullptr) return LINEERR_OPERATIONUNAVAIL;
    buffer.Reset(total);
    const LONG result = fill(line.hdLine, 0, buffer.As<LINEADDRESSSTATUS>());
    if (result == 0) {
      EXPECT_EQ(tapihost::CheckStructure(StructKind::LineAddressStatus, buffer.data(), buffer.size(), line.version),
                std::vector<std::string>{});
    }
    return result;
  }
};

TEST_F(AddressHost, CapsCarryTheFeaturesOfTheExportedFunctions) {
  ASSERT_TRUE(Start(1));
  VarBuffer caps;
  const DWORD deviceId = host_.Lines().at(0).deviceId;
  ASSERT_EQ(host_.GetAddressCaps(deviceId, 0, caps), 0);
  const auto* c = caps.As<LINEADDRESSCAPS>();
  EXPECT_EQ(c->dwLineDeviceID, deviceId);
  // Compared for equality, not tested bit by bit: these features follow from the exported
  // functions, so an export added or removed shows up here.
  EXPECT_EQ(c->dwAddressFeatures,
            static_cast<DWORD>(LINEADDRFEATURE_FORWARD | LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_PICKUP));
  EXPECT_EQ(c->dwCallFeatures,
            static_cast<DWORD>(LINECALLFEATURE_DROP | LINECALLFEATURE_ANSWER | LINECALLFEATURE_BLINDTRANSFER |
                               LINECALLFEATURE_COMPLETETRANSF | LINECALLFEATURE_HOLD | LINECALLFEATURE_REDIRECT |
                               LINECALLFEATURE_SETCALLPARAMS | LINECALLFEATURE_SWAPHOLD | LINECALLFEATURE_UNHOLD |
                               LINECALLFEATURE_SETCALLDATA));
  EXPECT_EQ(c->dwCallStates, 0xE7FFu);
  EXPECT_EQ(c->dwDisconnectModes, 0xFFFFFu);
  EXPECT_EQ(c->dwMaxForwardEntries, 1u);
  EXPECT_NE(c->dwAddressSize, 0u);
}

TEST_F(AddressHost, CapsAreWellFormedForEveryVersion) {
  ASSERT_TRUE(Start(1));
  struct VersionCase {
    DWORD version, fixed;
  };
  // The fixed part grows with the version: 176 bytes for 1.3, 180 for 1.4 and 228 from 2.0 on. A
  // provider that used one size for all would write past what an older caller expects.
  for (const VersionCase& v : {VersionCase{0x00010003, 176}, {0x00010004, 180}, {0x00020000, 228},
                               {0x00020002, 228}, {0x00030000, 228}}) {
    SCOPED_TRACE(testing::Message() << std::hex << v.version);
    VarBuffer caps;
    ASSERT_EQ(AddressCapsFor(v.version, caps), 0);
    EXPECT_GE(caps.UsedSize(), v.fixed);
    // The address is the first variable item, so it starts right where the fixed part ends, for
    // example at offset 180 for version 1.4.
    EXPECT_EQ(caps.As<LINEADDRESSCAPS>()->dwAddressOffset, v.fixed);
  }
}

TEST_F(AddressHost, StatusIsWellFormedAndTooLittleRoomAsksForMore) {
  ASSERT_TRUE(Start(1));
  ASSERT_EQ(host_.OpenLine(host_.Lines().at(0).deviceId), 0);
  VarBuffer status;
  ASSERT_EQ(AddressStatus(status), 0);
  // 64 bytes is the fixed part alone, so the status carries no variable data here.
  EXPECT_EQ(status.UsedSize(), 64u);
  VarBuffer tiny;
  // 32 bytes cannot hold the 64 of the fixed part. The call has to fail, yet still fill in
  // dwNeededSize so that the caller knows how much to bring next time.
  EXPECT_EQ(AddressStatus(tiny, 32), LINEERR_STRUCTURETOOSMALL);
  EXPECT_GE(tiny.NeededSize(), 64u);
}

// LINE_ADDRESSSTATE of address 0 with exactly these bits.
tapihost::RecordFilter IsAddressState(DWORD dwStates) {
  // The bits are compared for equality, so a message that joins INUSEONE and NUMCALLS in one value
  // matches neither filter; the test below expects them as separate messages.
  return [dwStates](const tapihost::Record& r) {
    return r.message == LINE_ADDRESSSTATE && r.param1 == 0 && r.param2 == dwStates;
  };
}

TEST_F(AddressHost, InUseAndCallCountsFollowAnIncomingCallsLife) {
  ASSERT_TRUE(Start(1));
  const DWORD deviceId = host_.Lines().at(0).deviceId;
  ASSERT_EQ(host_.OpenLine(deviceId), 0);
  auto* setMessages = TAPIHOST_EXPORT(host_.Module(), TSPI_lineSetStatusMessages);
  ASSERT_NE(setMessages, nullptr);
  // Address state messages are sent only for the states asked for, so this has to come before the
  // call arrives.
  ASSERT_EQ(setMessages(host_.Lines().at(0).hdLine, 0, LINEADDRESSSTATE_INUSEZERO | LINEADDRESSSTATE_INUSEONE |
                                                          LINEADDRESSSTATE_NUMCALLS),
            0);

  // Taken before the call is made: the waits then look only at later records, and a message that
  // arrives before the wait begins still counts.
  uint64_t mark = host_.LastRecord();
  HDRVCALL hdCall = control_->IncomingCall(deviceId, u"555", 0);
  ASSERT_NE(hdCall, nullptr);
  ASSERT_TRUE(host_.WaitForEvent(IsAddressState(LINEADDRESSSTATE_INUSEONE), kWait, mark));
  // Uses the same mark as the wait above, so the two messages may come in either order.
  ASSERT_TRUE(host_.WaitForEvent(IsAddressState(LINEADDRESSSTATE_NUMCALLS), kWait, mark));
  VarBuffer status;
  ASSERT_EQ(AddressStatus(status), 0);
  EXPECT_EQ(status.As<LINEADDRESSSTATUS>()->dwNumInUse, 1u);
  EXPECT_EQ(status.As<LINEADDRESSSTATUS>()->dwNumActiveCalls, 1u);

  mark = host_.LastRecord();
  // The call moves from the active count to the on-hold count. A new mark keeps the NUMCALLS
  // message of the arrival from satisfying this wait.
  ASSERT_EQ(control_->SetCallState(hdCall, LINECALLSTATE_ONHOLD, 0), 0);
  ASSERT_TRUE(host_.WaitForEvent(IsAddressState(LINEADDRESSSTATE_NUMCALLS), kWait, mark));
  ASSERT_EQ(AddressStatus(status), 0);
  EXPECT_EQ(status.As<LINEADDRESSSTATUS>()->dwNumActiveCalls, 0u);
  EXPECT_EQ(status.As<LINEADDRESSSTATUS>()->dwNumOnHoldCalls, 1u);

  mark = host_.LastRecord();
  ASSERT_EQ(control_->SetCallState(hdCall, LINECALLSTATE_IDLE, 0), 0);
  // This was the address's only call, so its end takes the address from one call in use back to
  // zero.
  ASSERT_TRUE(host_.WaitForEvent(IsAddressState(LINEADDRESSSTATE_INUSEZERO), kWait, mark));
  ASSERT_EQ(AddressStatus(status), 0);
  EXPECT_EQ(status.As<LINEADDRESSSTATUS>()->dwNumInUse, 0u);
  EXPECT_EQ(status.As<LINEADDRESSSTATUS>()->dwNumOnHoldCalls, 0u);
  // The handle outlives the IDLE state: a call object stays until TAPI closes it, so it is closed
  // last.
  EXPECT_EQ(host_.CloseCall(hdCall), 0);
}

}  // namespace
}  // namespace dmtest
