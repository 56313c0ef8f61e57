// The agent functions as TAPI's agent handler reaches them: by their decorated names, on lines
// whose addresses offer no agent features (as every line of this provider). The requests are
// refused as unavailable, the two structures are filled and well formed, and only a missing line
// or address is an error (no open line is needed).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dm_host_fixture.h"
#include "platform/tspi.h"
#include "tapihost/struct_checker.h"
#include "tapihost/var_buffer.h"

namespace dmtest {
namespace {

using tapihost::StructKind;
using tapihost::VarBuffer;

// Puts the provider's agent exports through one table of calls, so that the same eight entries run
// with valid ids, a wrong device id and a wrong address id. Each entry looks its function up by
// name and reduces the outcome to one LONG: the four requests go through the host's Async and give
// their immediate return value, the four getters are called directly with request id 0. Start must
// succeed first, because the lookups need the loaded module and DeviceId needs an enumerated line.
// Caps and status are then fetched again through FillChecked, which adds the structure check
// before the fields are read.
class AgentHost : public DMHostTest {
 protected:
  // Fn comes from the declaration in the TSPI header, so the compiler checks the arguments but not
  // the name string. A missing export is recorded as a failure and null is still returned, since
  // gtest's ASSERT macros work only in functions returning void.
  template <class Fn>
  Fn* Agent(const char* decorated) {
    Fn* fn = host_.Module().Find<Fn>(decorated);
    EXPECT_NE(fn, nullptr) << decorated;
    return fn;
  }
  DWORD DeviceId() { return host_.Lines().at(0).deviceId; }

  // Each of the eight functions on (device id, address id), as the host calls it.
  struct AgentCall {
    const char* name;
    // The fixture is passed in because the table is static and holds no test object.
    std::function<LONG(AgentHost&, DWORD, DWORD)> call;
  };
  static std::vector<AgentCall> AllEight();

  // The structure functions with a buffer of `size` bytes; the checker's findings go to the test.
  LONG FillChecked(StructKind kind, VarBuffer& buffer, DWORD size,
                   const std::function<LONG(void*)>& fill) {
    // The buffer is reset for each fill, and the checker runs only on result 0, as a refused call
    // need not leave a valid structure. Comparing with an empty list makes gtest print the
    // findings.
    buffer.Reset(size);
    const LONG result = fill(buffer.data());
    if (result == 0) {
      EXPECT_EQ(tapihost::CheckStructure(kind, buffer.data(), buffer.size(), host_.Version()),
                std::vector<std::string>{});
    }
    return result;
  }
};

std::vector<AgentHost::AgentCall> AgentHost::AllEight() {
  // The number after @ is the stdcall argument size in bytes: four 4-byte arguments give @16,
  // while lineAgentSpecific takes six and gives @24. It must change with the signature.
  return {
      {"_TSPI_lineSetAgentGroup@16",
       [](AgentHost& t, DWORD dev, DWORD addr) {
         auto* fn = t.Agent<decltype(TSPI_lineSetAgentGroup)>("_TSPI_lineSetAgentGroup@16");
         return t.host_.Async("lineSetAgentGroup", [&](DRV_REQUESTID id) { return fn(id, dev, addr, nullptr); })
             .returned;
       }},
      {"_TSPI_lineSetAgentState@20",
       [](AgentHost& t, DWORD dev, DWORD addr) {
         auto* fn = t.Agent<decltype(TSPI_lineSetAgentState)>("_TSPI_lineSetAgentState@20");
         return t.host_
             .Async("lineSetAgentState",
                    [&](DRV_REQUESTID id) { return fn(id, dev, addr, LINEAGENTSTATE_READY, 0); })
             .returned;
       }},
      {"_TSPI_lineSetAgentActivity@16",
       [](AgentHost& t, DWORD dev, DWORD addr) {
         auto* fn = t.Agent<decltype(TSPI_lineSetAgentActivity)>("_TSPI_lineSetAgentActivity@16");
         return t.host_.Async("lineSetAgentActivity", [&](DRV_REQUESTID id) { return fn(id, dev, addr, 1); })
             .returned;
       }},
      {"_TSPI_lineAgentSpecific@24",
       [](AgentHost& t, DWORD dev, DWORD addr) {
         auto* fn = t.Agent<decltype(TSPI_lineAgentSpecific)>("_TSPI_lineAgentSpecific@24");
         // Lives only until this lambda returns, which is enough for a request refused at once; an
         // accepted one could outlive it.
         BYTE params[4] = {};
         return t.host_
             .Async("lineAgentSpecific", [&](DRV_REQUESTID id) { return fn(id, dev, addr, 0, params, 4); })
             .returned;
       }},
      {"_TSPI_lineGetAgentActivityList@16",
       [](AgentHost& t, DWORD dev, DWORD addr) {
         auto* fn = t.Agent<decltype(TSPI_lineGetAgentActivityList)>("_TSPI_lineGetAgentActivityList@16");
         VarBuffer list(sizeof(LINEAGENTACTIVITYLIST));
         return fn(0, dev, addr, list.As<LINEAGENTACTIVITYLIST>());
       }},
      {"_TSPI_lineGetAgentGroupList@16",
       [](AgentHost& t, DWORD dev, DWORD addr) {
         auto* fn = t.Agent<decltype(TSPI_lineGetAgentGroupList)>("_TSPI_lineGetAgentGroupList@16");
         VarBuffer list(sizeof(LINEAGENTGROUPLIST));
         return fn(0, dev, addr, list.As<LINEAGENTGROUPLIST>());
       }},
      {"_TSPI_lineGetAgentCaps@16",
       [](AgentHost& t, DWORD dev, DWORD addr) {
         auto* fn = t.Agent<decltype(TSPI_lineGetAgentCaps)>("_TSPI_lineGetAgentCaps@16");
         // Larger than the fixed part, leaving room for the handler info text that follows it.
         VarBuffer caps(1024);
         return fn(0, dev, addr, caps.As<LINEAGENTCAPS>());
       }},
      {"_TSPI_lineGetAgentStatus@16",
       [](AgentHost& t, DWORD dev, DWORD addr) {
         auto* fn = t.Agent<decltype(TSPI_lineGetAgentStatus)>("_TSPI_lineGetAgentStatus@16");
         VarBuffer status(1024);
         return fn(0, dev, addr, status.As<LINEAGENTSTATUS>());
       }},
  };
}

TEST_F(AgentHost, WithoutAgentFeaturesEveryRequestAndListIsUnavailable) {
  ASSERT_TRUE(Start(1));
  for (const AgentCall& c : AllEight()) {
    SCOPED_TRACE(c.name);
    const LONG result = c.call(*this, DeviceId(), 0);
    // The expected result is chosen by name: only the Caps and Status getters match and must
    // return 0. SetAgentState contains "State", not "Status", so it belongs with the unavailable
    // ones.
    const bool structure = std::string(c.name).find("Caps") != std::string::npos ||
                           std::string(c.name).find("Status") != std::string::npos;
    EXPECT_EQ(result, structure ? 0 : LINEERR_OPERATIONUNAVAIL);
  }
}

TEST_F(AgentHost, OnlyAMissingLineOrAddressIsRefused) {
  ASSERT_TRUE(Start(1));
  for (const AgentCall& c : AllEight()) {
    SCOPED_TRACE(c.name);
    // With one line started, its id plus 100 names no line, and address 0 is the only valid one.
    // Both errors must win over LINEERR_OPERATIONUNAVAIL, so the ids have to be checked first.
    EXPECT_EQ(c.call(*this, DeviceId() + 100, 0), LINEERR_BADDEVICEID);
    EXPECT_EQ(c.call(*this, DeviceId(), 1), LINEERR_INVALADDRESSID);
  }
}

TEST_F(AgentHost, CapsAndStatusReportNoFeaturesAndAnUnknownState) {
  ASSERT_TRUE(Start(1));
  auto* getCaps = Agent<decltype(TSPI_lineGetAgentCaps)>("_TSPI_lineGetAgentCaps@16");
  auto* getStatus = Agent<decltype(TSPI_lineGetAgentStatus)>("_TSPI_lineGetAgentStatus@16");
  // Stops here if an export is missing, before either pointer is called.
  ASSERT_TRUE(getCaps && getStatus);

  VarBuffer caps;
  ASSERT_EQ(FillChecked(StructKind::LineAgentCaps, caps, 512,
                        [&](void* p) { return getCaps(0, DeviceId(), 0, static_cast<LPLINEAGENTCAPS>(p)); }),
            0);
  const auto* c = caps.As<LINEAGENTCAPS>();
  EXPECT_EQ(c->dwCapsVersion, 0x30000u);
  EXPECT_EQ(c->dwFeatures, 0u);
  EXPECT_EQ(c->dwNumAgentExtensionIDs, 0u);
  EXPECT_FALSE(caps.WideText(c->dwAgentHandlerInfoOffset, c->dwAgentHandlerInfoSize).empty());

  VarBuffer status;
  // The fixed part alone is enough here, as no agent entries follow it.
  ASSERT_EQ(FillChecked(StructKind::LineAgentStatus, status, sizeof(LINEAGENTSTATUS),
                        [&](void* p) { return getStatus(0, DeviceId(), 0, static_cast<LPLINEAGENTSTATUS>(p)); }),
            0);
  const auto* s = status.As<LINEAGENTSTATUS>();
  EXPECT_EQ(s->dwState, LINEAGENTSTATE_UNKNOWN);
  EXPECT_EQ(s->dwNextState, LINEAGENTSTATE_UNKNOWN);
  EXPECT_EQ(s->dwAgentFeatures, 0u);
  EXPECT_EQ(s->dwNumEntries, 0u);
}

TEST_F(AgentHost, TheDecoratedNamesAreTheOnlyAgentExports) {
  ASSERT_TRUE(Start(1));
  EXPECT_EQ(host_.Module().Find<decltype(TSPI_lineGetAgentCaps)>("TSPI_lineGetAgentCaps"), nullptr);
  // Shows that the null above comes from the undecorated name and not from a lookup that finds
  // nothing at all.
  EXPECT_NE(host_.Module().Find<decltype(TSPI_lineGetAgentCaps)>("_TSPI_lineGetAgentCaps@16"), nullptr);
}

}  // namespace
}  // namespace dmtest
