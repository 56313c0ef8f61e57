// The agent of an address: what its capabilities allow, the requests and what their completion
// changes, the events, the agent structures TAPI gets, and the caller's group list read only
// inside the caller's sizes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent_fixture.h"

namespace agent_test {
namespace {

using AgentAddress = AgentFixture<RecordingAgentLine>;

// Takes agent requests through their two steps. GiveAgentCaps sets what the address may do, then a
// call is either refused at once with a LINEERR code or queued on the line, returning its request
// id. Nothing changes until CompleteCurrentRequest ends the request with a result; after that the
// tests read the new state from the address and the events from the line's record. The device's
// tables of groups, activities and extensions supply names and valid ids. The id is positive, so
// it cannot be mistaken for an error, which is negative.
constexpr DRV_REQUESTID kRequestId = 77;

TEST_F(AgentAddress, RequestsNeedTheirFeatureBeforeAnythingElse) {
  // Every other feature is there, and every argument is wrong: the missing feature still wins.
  struct Case {
    const char* name;
    DWORD missing;
    std::function<LONG(CTSPIAddressInfo*)> call;
  };
  const std::vector<Case> cases = {
      {"state", LINEAGENTFEATURE_SETAGENTSTATE,
       [](CTSPIAddressInfo* a) { return a->SetAgentState(kRequestId, 0x3, 0x3); }},
      {"group", LINEAGENTFEATURE_SETAGENTGROUP,
       [](CTSPIAddressInfo* a) { return a->SetAgentGroup(kRequestId, nullptr); }},
      {"activity", LINEAGENTFEATURE_SETAGENTACTIVITY,
       [](CTSPIAddressInfo* a) { return a->SetAgentActivity(kRequestId, 999); }},
      {"specific", LINEAGENTFEATURE_AGENTSPECIFIC,
       [](CTSPIAddressInfo* a) { return a->AgentSpecific(kRequestId, 5, nullptr, 0); }},
      {"activity list", LINEAGENTFEATURE_GETAGENTACTIVITYLIST,
       [](CTSPIAddressInfo* a) {
         // A list of just the header is enough for a call that has its feature, so the error can
         // only come from the missing one.
         ExactBuffer list(sizeof(LINEAGENTACTIVITYLIST));
         return a->GetAgentActivityList(list.As<LINEAGENTACTIVITYLIST>());
       }},
      {"group list", LINEAGENTFEATURE_GETAGENTGROUP, [](CTSPIAddressInfo* a) {
         ExactBuffer list(sizeof(LINEAGENTGROUPLIST));
         return a->GetAgentGroupList(list.As<LINEAGENTGROUPLIST>());
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the capabilities of the case before, so exactly one feature is missing each time.
    GiveAgentCaps(FEATURES_ALL & ~c.missing);
    EXPECT_EQ(c.call(addr_), LINEERR_OPERATIONUNAVAIL);
  }
  // A refused call must leave nothing in the queue, or a later completion would act on it.
  EXPECT_EQ(line_->GetRequestCount(), 0);
}

TEST_F(AgentAddress, AgentStateAndNextStateAreOneOfferedBitOrNone) {
  GiveAgentCaps(LINEAGENTFEATURE_SETAGENTSTATE);
  struct Case {
    DWORD state, next;
    LONG expected;
  };
  // The first four rows are refused, two for the state and two for the next state. Zero means no
  // state is named and is accepted, even for both at once.
  const Case cases[] = {
      {LINEAGENTSTATE_READY | LINEAGENTSTATE_BUSYACD, 0, LINEERR_INVALAGENTSTATE},  // two bits
      {LINEAGENTSTATE_BUSYACD, 0, LINEERR_INVALAGENTSTATE},                         // not offered
      {0, LINEAGENTSTATE_READY | LINEAGENTSTATE_NOTREADY, LINEERR_INVALAGENTSTATE},
      {0, LINEAGENTSTATE_UNAVAIL, LINEERR_INVALAGENTSTATE},
      {0, 0, static_cast<LONG>(kRequestId)},
      {LINEAGENTSTATE_READY, LINEAGENTSTATE_NOTREADY, static_cast<LONG>(kRequestId)},
  };
  int queued = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.state << " " << c.next);
    EXPECT_EQ(addr_->SetAgentState(kRequestId, c.state, c.next), c.expected);
    // Accepted requests stay queued because no test step completes them here, so the count goes 0,
    // 0, 0, 0, 1, 2 over the rows.
    if (c.expected > 0) ++queued;
    EXPECT_EQ(line_->GetRequestCount(), queued);
  }
}

// One successful state change: the features given beforehand, the state asked for, whether the
// device knows a group, and the features that must be left afterwards.
struct StateCompletion {
  const char* name;
  DWORD caps;
  DWORD state;
  bool deviceHasGroup;
  DWORD expectedFeatures;
};

class AgentStateCompletion : public AgentAddress, public ::testing::WithParamInterface<StateCompletion> {};

TEST_P(AgentStateCompletion, LeavesTheFeaturesTheNewStateAllows) {
  const StateCompletion& c = GetParam();
  GiveAgentCaps(c.caps);
  if (c.deviceHasGroup) device_->AddAgentGroup(u"Sales", 1, 2, 3, 4);
  ASSERT_EQ(addr_->SetAgentState(kRequestId, c.state, 0), static_cast<LONG>(kRequestId));
  // Drops whatever the setup and the queueing sent, so that the single event counted below comes
  // from the completion.
  line_->ClearEvents();
  ASSERT_TRUE(line_->CompleteCurrentRequest(0));

  const AgentStatusInfo status = addr_->GetAgentStatusInfo();
  EXPECT_EQ(status.dwState, c.state);
  EXPECT_EQ(status.dwCurrentFeatures, c.expectedFeatures);
  const auto events = line_->EventsOf(LINE_AGENTSTATUS);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dwParam1, addr_->GetAddressID());
  EXPECT_EQ(events[0].dwParam2, LINEAGENTSTATUS_STATE);
  EXPECT_EQ(events[0].dwParam3, c.state);
}

constexpr DWORD G = LINEAGENTFEATURE_SETAGENTGROUP;
constexpr DWORD S = LINEAGENTFEATURE_SETAGENTSTATE;
constexpr DWORD A = LINEAGENTFEATURE_SETAGENTACTIVITY;

// Logged off, an agent who may set groups keeps only that feature; without it, only setting the
// state is left, and the activity feature goes in both cases. When ready, the group feature
// depends on the device having a group to choose: G | S | A becomes S | A without one and stays
// whole with one.
INSTANTIATE_TEST_SUITE_P(
    States, AgentStateCompletion,
    ::testing::Values(StateCompletion{"LoggedOffWithGroups", G | S | A, LINEAGENTSTATE_LOGGEDOFF, true, G},
                      StateCompletion{"LoggedOffWithoutGroupFeature", S | A, LINEAGENTSTATE_LOGGEDOFF, true, S},
                      StateCompletion{"ReadyWithoutDeviceGroups", G | S | A, LINEAGENTSTATE_READY, false, S | A},
                      StateCompletion{"ReadyWithDeviceGroups", G | S | A, LINEAGENTSTATE_READY, true, G | S | A}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentAddress, FailedRequestsChangeNothing) {
  GiveAgentCaps(FEATURES_ALL);
  device_->AddAgentActivity(5, u"Lunch");
  // Both requests must really be queued, otherwise the failures below would prove nothing. A
  // positive result is the request id.
  ASSERT_GT(addr_->SetAgentState(kRequestId, LINEAGENTSTATE_READY, LINEAGENTSTATE_NOTREADY), 0);
  ASSERT_GT(addr_->SetAgentActivity(kRequestId + 1, 5), 0);
  line_->ClearEvents();
  // Requests complete one at a time, in turn, so two calls are needed to fail both the state and
  // the activity.
  ASSERT_TRUE(line_->CompleteCurrentRequest(LINEERR_OPERATIONFAILED));
  ASSERT_TRUE(line_->CompleteCurrentRequest(LINEERR_OPERATIONFAILED));

  const AgentStatusInfo status = addr_->GetAgentStatusInfo();
  EXPECT_EQ(status.dwState, LINEAGENTSTATE_UNKNOWN);
  EXPECT_EQ(status.dwNextState, LINEAGENTSTATE_UNKNOWN);
  EXPECT_EQ(status.dwActivityID, 0u);
  // The features are still those GiveAgentCaps set: a failed state change does not recompute them.
  EXPECT_EQ(status.dwCurrentFeatures, FEATURES_ALL);
  EXPECT_EQ(line_->CountOf(LINE_AGENTSTATUS), 0u);
}

TEST_F(AgentAddress, ActivityMustBeKnownAndIsReportedWithItsName) {
  GiveAgentCaps(LINEAGENTFEATURE_SETAGENTACTIVITY);
  device_->AddAgentActivity(5, u"Lunch");
  // An id missing from the device's table is refused at once, before a request is queued, so the
  // completion below belongs to activity 5.
  EXPECT_EQ(addr_->SetAgentActivity(kRequestId, 6), LINEERR_INVALAGENTACTIVITY);
  ASSERT_EQ(addr_->SetAgentActivity(kRequestId, 5), static_cast<LONG>(kRequestId));
  line_->ClearEvents();
  ASSERT_TRUE(line_->CompleteCurrentRequest(0));

  const auto events = line_->EventsOf(LINE_AGENTSTATUS);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dwParam2, LINEAGENTSTATUS_ACTIVITY);
  // The status holds both the id and the name, and 256 bytes leave room for the text behind the
  // fixed part.
  ExactBuffer status(256);
  ASSERT_EQ(addr_->GetAgentStatus(status.As<LINEAGENTSTATUS>()), 0);
  const auto* s = status.As<LINEAGENTSTATUS>();
  EXPECT_EQ(s->dwActivityID, 5u);
  EXPECT_EQ(status.TextAt(s->dwActivityOffset, s->dwActivitySize), u"Lunch");
}

TEST_F(AgentAddress, AgentSpecificIndexMustNameAnExtension) {
  GiveAgentCaps(LINEAGENTFEATURE_AGENTSPECIFIC);
  device_->AddAgentExtension(1, 2, 3, 4);
  device_->AddAgentExtension(5, 6, 7, 8);
  BYTE params[4] = {1, 2, 3, 4};
  // The index counts from 0, so with two extensions 1 is the last valid one and 2 is already past
  // the end.
  EXPECT_EQ(addr_->AgentSpecific(kRequestId, 2, params, sizeof(params)), LINEERR_INVALPARAM);
  EXPECT_EQ(addr_->AgentSpecific(kRequestId, 1, params, sizeof(params)), static_cast<LONG>(kRequestId));
}

// ---- the caller's group list ------------------------------------------------------------------

// A LINEAGENTGROUPLIST of exactly `total` bytes with one entry per name, each name placed as
// given (bytes and the size the entry states).
struct GroupName {
  std::vector<BYTE> bytes;
  // Kept apart from the length of bytes so that a test can state a size that differs from what is
  // there.
  DWORD statedSize;
};

// Lays out header, entry array and names in that order. Put does not check bounds, so total must
// cover 24 bytes of header, 24 for each entry and the bytes of all names. A larger total just
// leaves zeros at the end.
ExactBuffer GroupListOf(DWORD total, const std::vector<GroupName>& names) {
  ExactBuffer list(total);
  auto* l = list.As<LINEAGENTGROUPLIST>();
  l->dwNumEntries = static_cast<DWORD>(names.size());
  l->dwListOffset = sizeof(LINEAGENTGROUPLIST);
  l->dwListSize = l->dwNumEntries * sizeof(LINEAGENTGROUPENTRY);
  DWORD dwNext = l->dwListOffset + l->dwListSize;
  for (DWORD i = 0; i < names.size(); ++i) {
    // The group id is the position plus one, so that a test can tell which entry it got back.
    LINEAGENTGROUPENTRY entry{{i + 1, 0, 0, 0}, names[i].statedSize, dwNext};
    list.Put(l->dwListOffset + i * sizeof(entry), &entry, sizeof(entry));
    list.Put(dwNext, names[i].bytes.data(), static_cast<DWORD>(names[i].bytes.size()));
    // Moves on by the bytes really placed, not by the stated size, so names lie back to back
    // without padding.
    dwNext += static_cast<DWORD>(names[i].bytes.size());
  }
  return list;
}

// Without the terminator the text can end exactly at the last byte of a structure.
std::vector<BYTE> Ansi(const char* text, bool terminated = true) {
  std::vector<BYTE> bytes(text, text + std::strlen(text));
  if (terminated) bytes.push_back(0);
  return bytes;
}

std::vector<BYTE> Wide(const std::u16string& text) {
  // Zero-filled with room for one more character, so the copy below leaves a terminating NUL:
  // u"Sales" gives 12 bytes.
  std::vector<BYTE> bytes((text.size() + 1) * sizeof(WCHAR), 0);
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(WCHAR));
  return bytes;
}

TEST_F(AgentAddress, GroupNamesAreTakenAsAnsiOrWideText) {
  GiveAgentCaps(LINEAGENTFEATURE_SETAGENTGROUP);
  // Entries stand at 24 and 48 and the names at 72 and 78. The second name ends at 90, inside the
  // 92 bytes. Both stated sizes, 6 and 12, are even, so an odd size cannot be what marks a name as
  // ANSI.
  ExactBuffer list = GroupListOf(24 + 48 + 8 + 12, {{Ansi("Sales"), 6}, {Wide(u"Sales"), 12}});
  ASSERT_EQ(addr_->SetAgentGroup(kRequestId, list.As<LINEAGENTGROUPLIST>()), static_cast<LONG>(kRequestId));
  ASSERT_TRUE(line_->CompleteCurrentRequest(0));

  const AgentStatusInfo status = addr_->GetAgentStatusInfo();
  ASSERT_EQ(status.arrGroups.size(), 2u);
  EXPECT_EQ(status.arrGroups[0].strName, u"Sales");
  EXPECT_EQ(status.arrGroups[1].strName, u"Sales");
  EXPECT_EQ(status.arrGroups[1].GroupID[0], 2u);
  EXPECT_EQ(line_->EventsOf(LINE_AGENTSTATUS).at(0).dwParam2, LINEAGENTSTATUS_GROUP);
}

TEST_F(AgentAddress, GroupListIsReadOnlyInsideTheCallersSizes) {
  // Two groups at most, so the first case fails on its count of three although its entries lie
  // inside the structure.
  GiveAgentCaps(LINEAGENTFEATURE_SETAGENTGROUP, 2);
  struct Case {
    const char* name;
    std::function<ExactBuffer()> make;
    LONG expected;
  };
  const std::vector<Case> cases = {
      {"more entries than the caps allow",
       [] { return GroupListOf(24 + 72, {{{}, 0}, {{}, 0}, {{}, 0}}); }, LINEERR_INVALAGENTGROUP},
      {"entries past the structure",
       [] {
         ExactBuffer list = GroupListOf(24 + 24, {{{}, 0}});
         // One entry is 24 bytes, so an array at 40 would end at 64, past the total of 48.
         list.As<LINEAGENTGROUPLIST>()->dwListOffset = 40;
         return list;
       },
       LINEERR_INVALPARAM},
      {"a name past the structure",
       [] {
         ExactBuffer list = GroupListOf(24 + 24 + 4, {{Ansi("abc"), 4}});
         auto* entry = reinterpret_cast<LINEAGENTGROUPENTRY*>(list.Bytes() + 24);
         // The name starts at 48 in a structure of 52 bytes. Its four real bytes fit, but the
         // stated 400 would reach 448.
         entry->dwNameSize = 400;
         return list;
       },
       LINEERR_INVALPARAM},
      {"a structure smaller than its header", [] { return ExactBuffer(12); }, LINEERR_STRUCTURETOOSMALL},
      // The last bytes of the structure, unterminated: read as wide text, never beyond.
      {"an unterminated name at the very end", [] { return GroupListOf(24 + 24 + 4, {{Ansi("abcd", false), 4}}); },
       static_cast<LONG>(kRequestId)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every total used here is a multiple of 4, so ExactBuffer adds no padding and a read one byte
    // too far leaves the allocation, where the sanitizer can see it.
    ExactBuffer list = c.make();
    EXPECT_EQ(addr_->SetAgentGroup(kRequestId, list.As<LINEAGENTGROUPLIST>()), c.expected);
  }
}

// ---- TAPI's agent structures ----------------------------------------------------------------

TEST_F(AgentAddress, StatusPlacesTheGroupArrayOnlyWhenThereIsRoomBeyondTheNeededSize) {
  // Null names add no text, so the needed size is just the fixed part and two entries.
  addr_->AddCurrentAgentGroup(1, 0, 0, 0, nullptr);
  addr_->AddCurrentAgentGroup(2, 0, 0, 0, nullptr);
  const DWORD needed = sizeof(LINEAGENTSTATUS) + 2 * sizeof(LINEAGENTGROUPENTRY);

  // An exact fit does not get the array: the offset stays 0 and only the fixed part counts as
  // used. The number of entries is reported all the same, so a reader has to check the offset
  // before following it.
  ExactBuffer exact(needed);
  ASSERT_EQ(addr_->GetAgentStatus(exact.As<LINEAGENTSTATUS>()), 0);
  EXPECT_EQ(exact.As<LINEAGENTSTATUS>()->dwNumEntries, 2u);
  EXPECT_EQ(exact.As<LINEAGENTSTATUS>()->dwNeededSize, needed);
  EXPECT_EQ(exact.As<LINEAGENTSTATUS>()->dwGroupListOffset, 0u);
  EXPECT_EQ(exact.As<LINEAGENTSTATUS>()->dwUsedSize, sizeof(LINEAGENTSTATUS));

  // Four bytes more than needed are enough for the array to be placed, directly behind the fixed
  // part.
  ExactBuffer roomy(needed + 4);
  ASSERT_EQ(addr_->GetAgentStatus(roomy.As<LINEAGENTSTATUS>()), 0);
  const auto* s = roomy.As<LINEAGENTSTATUS>();
  EXPECT_EQ(s->dwGroupListOffset, sizeof(LINEAGENTSTATUS));
  EXPECT_EQ(s->dwGroupListSize, 2 * sizeof(LINEAGENTGROUPENTRY));
  const auto* entries = reinterpret_cast<const LINEAGENTGROUPENTRY*>(roomy.Bytes() + s->dwGroupListOffset);
  EXPECT_EQ(entries[1].GroupID.dwGroupID1, 2u);
}

TEST_F(AgentAddress, StatusOfANewAddressIsUnknownWithoutFeatures) {
  // No GiveAgentCaps here, so this is what an address reports before it has any agent
  // capabilities.
  ExactBuffer status(sizeof(LINEAGENTSTATUS));
  ASSERT_EQ(addr_->GetAgentStatus(status.As<LINEAGENTSTATUS>()), 0);
  EXPECT_EQ(status.As<LINEAGENTSTATUS>()->dwState, LINEAGENTSTATE_UNKNOWN);
  EXPECT_EQ(status.As<LINEAGENTSTATUS>()->dwNextState, LINEAGENTSTATE_UNKNOWN);
  EXPECT_EQ(status.As<LINEAGENTSTATUS>()->dwAgentFeatures, 0u);
}

TEST_F(AgentAddress, ActivityListAsksForMoreRoomAndFillsWhenItHasIt) {
  GiveAgentCaps(LINEAGENTFEATURE_GETAGENTACTIVITYLIST);
  // Empty names take no space, so the needed size is the 24-byte header plus two entries of 12
  // bytes, 48.
  device_->AddAgentActivity(7, u"");
  device_->AddAgentActivity(8, u"");
  ExactBuffer small(sizeof(LINEAGENTACTIVITYLIST));
  // Too little room for the entries is not an error: the call returns 0, and the caller learns
  // from the needed size and a list size of 0 that it has to ask again.
  ASSERT_EQ(addr_->GetAgentActivityList(small.As<LINEAGENTACTIVITYLIST>()), 0);
  const auto* l = small.As<LINEAGENTACTIVITYLIST>();
  EXPECT_EQ(l->dwNeededSize, 48u);
  EXPECT_EQ(l->dwUsedSize, 24u);
  EXPECT_EQ(l->dwListOffset, 24u);
  EXPECT_EQ(l->dwListSize, 0u);
  EXPECT_EQ(l->dwNumEntries, 2u);

  // Leaves 7 without a name and 9 with one, in that order, so that one list shows both cases.
  device_->RemoveAgentActivity(8);
  device_->AddAgentActivity(9, u"Break");
  ExactBuffer full(100);
  ASSERT_EQ(addr_->GetAgentActivityList(full.As<LINEAGENTACTIVITYLIST>()), 0);
  const auto* f = full.As<LINEAGENTACTIVITYLIST>();
  // Header, two entries and u"Break" with its NUL, 60 bytes in all. The list size counts the name
  // as well as the entries, 36.
  EXPECT_EQ(f->dwNeededSize, 24u + 24u + 12u);
  EXPECT_EQ(f->dwUsedSize, f->dwNeededSize);
  EXPECT_EQ(f->dwListSize, 24u + 12u);
  const auto* entries = reinterpret_cast<const LINEAGENTACTIVITYENTRY*>(full.Bytes() + f->dwListOffset);
  EXPECT_EQ(entries[0].dwID, 7u);
  EXPECT_EQ(entries[0].dwNameSize, 0u);
  EXPECT_EQ(entries[1].dwID, 9u);
  EXPECT_EQ(full.TextAt(entries[1].dwNameOffset, entries[1].dwNameSize), u"Break");
}

TEST_F(AgentAddress, GroupListListsTheDeviceGroups) {
  GiveAgentCaps(LINEAGENTFEATURE_GETAGENTGROUP);
  device_->AddAgentGroup(u"Sales", 1, 2, 3, 4);
  ExactBuffer list(200);
  ASSERT_EQ(addr_->GetAgentGroupList(list.As<LINEAGENTGROUPLIST>()), 0);
  const auto* l = list.As<LINEAGENTGROUPLIST>();
  ASSERT_EQ(l->dwNumEntries, 1u);
  const auto* entry = reinterpret_cast<const LINEAGENTGROUPENTRY*>(list.Bytes() + l->dwListOffset);
  EXPECT_EQ(entry->GroupID.dwGroupID4, 4u);
  EXPECT_EQ(list.TextAt(entry->dwNameOffset, entry->dwNameSize), u"Sales");
  // The name lies inside the list's block: one entry of 24 bytes and u"Sales" with its NUL, 12.
  EXPECT_EQ(l->dwListSize, 24u + 12u);
}

TEST_F(AgentAddress, CapsCarryTheHandlerAndTheDeviceExtensions) {
  GiveAgentCaps(LINEAGENTFEATURE_SETAGENTSTATE);
  device_->AddAgentExtension(1, 2, 3, 4);
  device_->AddAgentExtension(5, 6, 7, 8);
  ExactBuffer caps(300);
  ASSERT_EQ(addr_->GetAgentCaps(caps.As<LINEAGENTCAPS>()), 0);
  const auto* c = caps.As<LINEAGENTCAPS>();
  EXPECT_EQ(c->dwCapsVersion, 0x30000u);
  EXPECT_EQ(c->dwFeatures, LINEAGENTFEATURE_SETAGENTSTATE);
  EXPECT_EQ(c->dwStates, STATES_OFFERED);
  EXPECT_EQ(caps.TextAt(c->dwAgentHandlerInfoOffset, c->dwAgentHandlerInfoSize),
            std::u16string(GetSP()->GetProviderKeyName()));
  EXPECT_EQ(c->dwNumAgentExtensionIDs, 2u);
  // An extension id is four DWORDs, 16 bytes, so two take 32. They follow each other in the order
  // they were added, which the comparison of all eight values below depends on.
  ASSERT_EQ(c->dwAgentExtensionIDListSize, 32u);
  const auto* ids = reinterpret_cast<const DWORD*>(caps.Bytes() + c->dwAgentExtensionIDListOffset);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + 8), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(c->dwNeededSize, c->dwUsedSize);
}

// ---- the device's tables and the address's groups ----------------------------------------------

TEST_F(AgentAddress, CurrentGroupTakesTheDeviceNameOfAKnownGroup) {
  device_->AddAgentGroup(u"Sales", 1, 2, 3, 4);
  // All four numbers match the device's group, so its name wins over the one passed in. The next
  // group is unknown to the device and keeps the name given.
  addr_->AddCurrentAgentGroup(1, 2, 3, 4, u"ignored");
  addr_->AddCurrentAgentGroup(9, 0, 0, 0, u"Support");
  // An id of all zeros with a null name is still added as a group, with an empty name.
  addr_->AddCurrentAgentGroup(0, 0, 0, 0, nullptr);
  const AgentStatusInfo status = addr_->GetAgentStatusInfo();
  ASSERT_EQ(status.arrGroups.size(), 3u);
  EXPECT_EQ(status.arrGroups[0].strName, u"Sales");
  EXPECT_EQ(status.arrGroups[1].strName, u"Support");
  EXPECT_EQ(status.arrGroups[2].strName, u"");
}

TEST_F(AgentAddress, RemovingATableEntryTellsAgentAddressesTheirCapsChanged) {
  device_->AddAgentGroup(u"Sales", 1, 2, 3, 4);
  device_->AddAgentActivity(5, u"Lunch");
  // The group really is removed, but the address has no agent capabilities yet, so there is no
  // agent to tell.
  device_->RemoveAgentGroup(1, 2, 3, 4);
  EXPECT_EQ(line_->CountOf(LINE_AGENTSTATUS), 0u);  // no agent line yet

  GiveAgentCaps(LINEAGENTFEATURE_SETAGENTSTATE);
  device_->RemoveAgentActivity(6);  // unknown: nothing removed, nothing told
  // Also shows that GiveAgentCaps itself sent no agent event, so the one counted below comes from
  // the removal.
  EXPECT_EQ(line_->CountOf(LINE_AGENTSTATUS), 0u);
  device_->RemoveAgentActivity(5);
  const auto events = line_->EventsOf(LINE_AGENTSTATUS);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dwParam2, LINEAGENTSTATUS_CAPSCHANGE);
}

}  // namespace
}  // namespace agent_test
