// CTSPIAddressInfo: the ACD agent of an address. The address keeps what the agent may do (its
// caps) and what it is doing (state, next state, activity, groups); the lists an agent chooses
// from belong to the device. The four Set operations queue requests whose completion changes
// the agent's state; the four Get operations fill TAPI's agent structures.
#include <algorithm>
#include <cstring>
#include <new>

#include "address.h"
#include "device.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "platform/text.h"
#include "requests.h"
#include "tracelog.h"

namespace {

// Agent changes go through a check, a queue and a completion. A Set operation tests the current
// feature bits, then its arguments, and hands a request to the line; m_AgentStatus stays as it was
// until OnAgentRequestComplete passes the finished request's values to the Update methods. These
// store the change under the object lock, release it and then raise LINE_AGENTSTATUS through the
// line. The Get operations copy a snapshot, or walk the device's tables, into the caller's
// variable-sized structure and go on counting dwNeededSize when the array does not fit.
constexpr DWORD AGENT_CAPS_VERSION = 0x00030000;
constexpr DWORD ACTIVITY_ENTRY_SIZE = sizeof(LINEAGENTACTIVITYENTRY);
constexpr DWORD GROUP_ENTRY_SIZE = sizeof(LINEAGENTGROUPENTRY);

// Clearing the lowest set bit leaves 0 for a single bit and also for 0, so the second test is what
// refuses 0. With dwAllowed 0x6, the value 0x2 passes, 0x6 fails because 0x6 & 0x5 is 0x4, and 0x8
// fails because it is outside the mask.
bool HasOneBitIn(DWORD dwValue, DWORD dwAllowed) {
  return (dwValue & (dwValue - 1)) == 0 && (dwValue & dwAllowed) != 0;
}

// A state of 0 leaves the state as it is; any other must be one bit the caps allow.
bool IsValidAgentState(DWORD dwState, DWORD dwAllowed) { return dwState == 0 || HasOneBitIn(dwState, dwAllowed); }

// Whether [dwOffset, dwOffset + dwSize) lies inside a caller's structure of dwTotal bytes.
bool InsideCaller(DWORD dwTotal, DWORD dwOffset, uint64_t qwSize) {
  // The sum is made in 64 bits because offset and size come from the caller. In 32 bits,
  // 0xFFFFFFF0 + 0x20 would wrap to 0x10 and seem to fit.
  return static_cast<uint64_t>(dwOffset) + qwSize <= dwTotal;
}

// The name of a caller's group entry, read inside the caller's structure only. ANSI text when
// its length is exactly dwNameSize - 1 (a terminated narrow string), else wide text up to its
// first NUL.
std::u16string GroupNameOf(const BYTE* lpList, DWORD dwNameOffset, DWORD dwNameSize) {
  // The caller must have checked the name's range with InsideCaller; nothing here looks at the
  // structure's total size.
  const char* lpName = reinterpret_cast<const char*>(lpList + dwNameOffset);
  // "Sales" with its NUL has size 6: strnlen gives 5, and 5 + 1 matches, so it is ANSI. Wide "AB"
  // with its NUL also has size 6, but its second byte is 0, so strnlen gives 1 and the text is
  // read as wide.
  if (strnlen(lpName, dwNameSize) + 1 == dwNameSize) return platform::AnsiToWide({lpName, dwNameSize - 1});
  // The division drops an odd last byte, so the copy below stays within dwNameSize. The bytes are
  // copied rather than read through a wide pointer because the caller's offset may be unaligned.
  std::u16string text(dwNameSize / sizeof(WCHAR), u'\0');
  std::memcpy(text.data(), lpName, text.size() * sizeof(WCHAR));
  // c_str() supplies a terminator of its own, so the length is bounded even when the caller's text
  // has no NUL.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// The caller's LINEAGENTGROUPLIST as a group list; 0 or the error that refuses it. Every entry
// and name is read inside the caller's dwTotalSize.
LONG ReadGroupList(const LINEAGENTGROUPLIST* lpList, AgentGroupList& groups) {
  // The total size is read once and every range below is tested against this copy. The caller has
  // already made sure that it covers the fixed part.
  const DWORD dwTotal = lpList->dwTotalSize;
  const auto* lpBytes = reinterpret_cast<const BYTE*>(lpList);
  // An offset inside the fixed part would make entries overlap the header. The array size is
  // computed in 64 bits: 0x0AAAAAAB entries of 24 bytes would come out as 8 in 32 bits and pass
  // the range test.
  if (lpList->dwListOffset < sizeof(LINEAGENTGROUPLIST) ||
      !InsideCaller(dwTotal, lpList->dwListOffset, uint64_t{lpList->dwNumEntries} * GROUP_ENTRY_SIZE))
    return LINEERR_INVALPARAM;
  // The vector and the names allocate; running out of memory becomes a TAPI error here instead of
  // an exception passing through the provider's entry point.
  try {
    groups.reserve(lpList->dwNumEntries);
    for (DWORD i = 0; i < lpList->dwNumEntries; ++i) {
      LINEAGENTGROUPENTRY entry;
      // Copied out because dwListOffset need not be aligned for the entry type. The product cannot
      // wrap, since the whole array was shown above to end within dwTotal.
      std::memcpy(&entry, lpBytes + lpList->dwListOffset + i * GROUP_ENTRY_SIZE, sizeof(entry));
      AgentGroupEntry group;
      group.GroupID[0] = entry.GroupID.dwGroupID1;
      group.GroupID[1] = entry.GroupID.dwGroupID2;
      group.GroupID[2] = entry.GroupID.dwGroupID3;
      group.GroupID[3] = entry.GroupID.dwGroupID4;
      // A zero offset or size means the entry has no name; the group is still accepted, with
      // strName empty.
      if (entry.dwNameOffset != 0 && entry.dwNameSize != 0) {
        // One bad name refuses the whole list. Groups read before it stay in the output, so a
        // caller must drop the list on any error.
        if (!InsideCaller(dwTotal, entry.dwNameOffset, entry.dwNameSize)) return LINEERR_INVALPARAM;
        group.strName = GroupNameOf(lpBytes, entry.dwNameOffset, entry.dwNameSize);
      }
      groups.push_back(std::move(group));
    }
  } catch (const std::bad_alloc&) {
    return LINEERR_NOMEM;
  }
  return 0;
}

// Takes over pRequest. A null request is accepted so that callers can pass the result of a nothrow
// new directly. On success the request id is returned, which tells TAPI that the operation is
// pending and will complete later.
LONG QueueAgentRequest(CTSPIAddressInfo& addr, CTSPIRequest* pRequest, DRV_REQUESTID dwRequestID) {
  CTSPILineConnection* pLine = addr.GetLineOwner();
  if (pRequest == nullptr) return LINEERR_OPERATIONFAILED;
  if (pLine == nullptr) {
    // Without a line no queue can take the request over, so its reference is given back here.
    pRequest->DecRef();
    return LINEERR_OPERATIONFAILED;
  }
  return pLine->AddAsynchRequest(pRequest) ? static_cast<LONG>(dwRequestID) : LINEERR_OPERATIONFAILED;
}

// Null when the address has no line or the line has no device. Callers must test it; the list
// operations treat it as an empty table.
CTSPIDevice* DeviceOf(const CTSPIAddressInfo& addr) {
  CTSPILineConnection* pLine = addr.GetLineOwner();
  return pLine != nullptr ? pLine->GetDeviceInfo() : nullptr;
}

// One entry of an activity or group list: the entry and its name, appended when the array was
// placed (the name is still counted in dwNeededSize when it was not).
template <class List, class Entry>
void AppendListEntry(List* lpList, bool fPlaced, DWORD dwEntryOffset, Entry entry, const std::u16string& strName) {
  // The entry is copied in only after AddStringBlock has run, because that call supplies the
  // name's offset and size. Copying first would leave zeros in the caller's array. dwListSize
  // covers the entries plus the names that were added.
  if (fPlaced) {
    if (AddStringBlock(lpList, entry.dwNameOffset, entry.dwNameSize, strName)) lpList->dwListSize += entry.dwNameSize;
    std::memcpy(reinterpret_cast<BYTE*>(lpList) + dwEntryOffset, &entry, sizeof(entry));
  } else if (!strName.empty()) {
    // Counts the terminator too: a name of 5 characters adds 12 bytes.
    lpList->dwNeededSize += static_cast<DWORD>((strName.size() + 1) * sizeof(WCHAR));
  }
}

// The fixed part of an activity or group list with room for dwCount entries of dwEntrySize;
// true when the array is placed.
template <class List>
bool StartList(List* lpList, DWORD dwCount, DWORD dwEntrySize) {
  // Must run before any AppendListEntry, which builds on the sizes set here. An activity list has
  // a fixed part of 24 bytes and entries of 12, so three entries need 60: a total size of 60
  // places the array and 59 does not, while dwNeededSize reports 60 either way.
  lpList->dwNumEntries = dwCount;
  lpList->dwNeededSize = lpList->dwUsedSize = sizeof(List);
  lpList->dwListSize = 0;
  lpList->dwListOffset = 0;
  if (dwCount == 0) return false;
  lpList->dwListOffset = sizeof(List);
  lpList->dwNeededSize += dwCount * dwEntrySize;
  if (lpList->dwTotalSize < lpList->dwNeededSize) return false;
  // The whole array is reserved at once, so names added later land behind the last entry and not
  // between entries.
  lpList->dwUsedSize += dwCount * dwEntrySize;
  lpList->dwListSize = dwCount * dwEntrySize;
  return true;
}

}  // namespace

// ---- the agent's state ---------------------------------------------------------------------

AgentCapsInfo CTSPIAddressInfo::GetAgentCapsInfo() const {
  // Returns a copy made under the lock, so a caller can test several fields against the same caps
  // while another thread replaces them.
  CObjectLockGuard lock(this);
  return m_AgentCaps;
}

// Narrower caps take effect on the current features at once. Wider caps do not bring features
// back: that needs SetAgentFeatures or the next UpdateAgentState. No event is sent here;
// OnAgentCapsChanged does that.
void CTSPIAddressInfo::SetAgentCapsInfo(const AgentCapsInfo& caps) {
  CObjectLockGuard lock(this);
  m_AgentCaps = caps;
  m_AgentStatus.dwCurrentFeatures &= caps.dwFeatures;
}

// Only adds bits; taking one away needs a new set of caps through SetAgentCapsInfo.
void CTSPIAddressInfo::AddAgentStatusMessages(DWORD dwMessages) {
  CObjectLockGuard lock(this);
  m_AgentCaps.dwAgentStatusMessages |= dwMessages;
}

// The copy includes the group list, which lets GetAgentStatus walk the groups without holding the
// lock.
AgentStatusInfo CTSPIAddressInfo::GetAgentStatusInfo() const {
  CObjectLockGuard lock(this);
  return m_AgentStatus;
}

DWORD CTSPIAddressInfo::GetAgentFeatures() const {
  CObjectLockGuard lock(this);
  return m_AgentStatus.dwCurrentFeatures;
}

// Bits outside the caps are dropped silently, so what the agent is offered stays within what the
// address supports. With caps of 0x3, a request for 0x6 stores 0x2.
void CTSPIAddressInfo::SetAgentFeatures(DWORD dwFeatures) {
  CObjectLockGuard lock(this);
  m_AgentStatus.dwCurrentFeatures = dwFeatures & m_AgentCaps.dwFeatures;
}

// Starts from the caps, not from the current features, so features taken away in an earlier state
// return when the state changes. For LINEAGENTSTATE_UNKNOWN the caps are returned unreduced.
DWORD CTSPIAddressInfo::AgentFeaturesForState(DWORD dwState) const {
  DWORD dwFeatures = GetAgentCapsInfo().dwFeatures;
  if (dwState == LINEAGENTSTATE_LOGGEDOFF) {
    // Logged off: the agent can only log on again (by joining groups, where that is offered).
    dwFeatures &= (dwFeatures & LINEAGENTFEATURE_SETAGENTGROUP) != 0
                      ? ~(LINEAGENTFEATURE_SETAGENTSTATE | LINEAGENTFEATURE_SETAGENTACTIVITY)
                      : ~LINEAGENTFEATURE_SETAGENTACTIVITY;
  } else if (dwState != LINEAGENTSTATE_UNKNOWN) {
    // Setting groups makes sense only when the device lists some to choose from. This test is not
    // made for a logged-off agent.
    CTSPIDevice* pDevice = DeviceOf(*this);
    if (pDevice == nullptr || pDevice->GetAgentGroupCount() == 0) dwFeatures &= ~LINEAGENTFEATURE_SETAGENTGROUP;
  }
  return dwFeatures;
}

// A dwNextState of 0 keeps the stored next state. Features are recomputed even when neither value
// changed, since the caps or the device's groups may have changed since the last update.
void CTSPIAddressInfo::UpdateAgentState(DWORD dwState, DWORD dwNextState) {
  DWORD dwChanged = 0;
  {
    CObjectLockGuard lock(this);
    if (dwState != m_AgentStatus.dwState) {
      m_AgentStatus.dwState = dwState;
      dwChanged |= LINEAGENTSTATUS_STATE;
    }
    if (dwNextState != 0 && dwNextState != m_AgentStatus.dwNextState) {
      m_AgentStatus.dwNextState = dwNextState;
      dwChanged |= LINEAGENTSTATUS_NEXTSTATE;
    }
  }
  // Stored before the event goes out, so an application that reacts by asking for the agent status
  // gets the features that belong to the new state.
  SetAgentFeatures(AgentFeaturesForState(dwState));
  // One event carries both changes. The state argument is filled in only when the state bit is
  // set; a change of the next state alone sends 0.
  if (dwChanged != 0) OnAgentStatusChanged(dwChanged, (dwChanged & LINEAGENTSTATUS_STATE) != 0 ? dwState : 0);
  // The address comes first and its line second, after the lock has been released.
  RecalcAddressFeatures();
  if (CTSPILineConnection* pLine = GetLineOwner()) pLine->RecalcLineFeatures(false);
}

// Setting the same activity again sends no event. The id is not looked up here; SetAgentActivity
// did that before queueing.
void CTSPIAddressInfo::UpdateAgentActivity(DWORD dwActivityID) {
  {
    CObjectLockGuard lock(this);
    if (dwActivityID == m_AgentStatus.dwActivityID) return;
    m_AgentStatus.dwActivityID = dwActivityID;
  }
  OnAgentStatusChanged(LINEAGENTSTATUS_ACTIVITY);
}

// Replaces the whole list rather than merging, so an empty list takes the agent out of all groups.
// The event is sent even if the new list equals the old one.
void CTSPIAddressInfo::UpdateAgentGroups(AgentGroupList groups) {
  {
    CObjectLockGuard lock(this);
    m_AgentStatus.arrGroups = std::move(groups);
  }
  OnAgentStatusChanged(LINEAGENTSTATUS_GROUP);
}

// Sends no event, unlike UpdateAgentGroups. Together with AddCurrentAgentGroup it rebuilds the
// list step by step; a caller that wants TAPI told must raise LINEAGENTSTATUS_GROUP itself.
void CTSPIAddressInfo::ClearAgentGroups() {
  CObjectLockGuard lock(this);
  m_AgentStatus.arrGroups.clear();
}

// These states are what GetAgentStatus reports as valid now. SetAgentState checks its argument
// against the caps' states instead.
void CTSPIAddressInfo::SetValidAgentStates(DWORD dwStates) {
  {
    CObjectLockGuard lock(this);
    if (m_AgentStatus.dwValidStates == dwStates) return;
    m_AgentStatus.dwValidStates = dwStates;
  }
  OnAgentStatusChanged(LINEAGENTSTATUS_VALIDSTATES);
}

void CTSPIAddressInfo::SetValidNextAgentStates(DWORD dwStates) {
  {
    CObjectLockGuard lock(this);
    if (m_AgentStatus.dwValidNextStates == dwStates) return;
    m_AgentStatus.dwValidNextStates = dwStates;
  }
  OnAgentStatusChanged(LINEAGENTSTATUS_VALIDNEXTSTATES);
}

// Appends without looking for duplicates and without an event. The device's own name for a known
// group wins over lpszName, which serves only as a fallback.
void CTSPIAddressInfo::AddCurrentAgentGroup(DWORD dwGroupID1, DWORD dwGroupID2, DWORD dwGroupID3, DWORD dwGroupID4,
                                            LPCWSTR lpszName) {
  AgentGroupEntry entry;
  entry.GroupID[0] = dwGroupID1;
  entry.GroupID[1] = dwGroupID2;
  entry.GroupID[2] = dwGroupID3;
  entry.GroupID[3] = dwGroupID4;
  CTSPIDevice* pDevice = DeviceOf(*this);
  if (pDevice != nullptr && pDevice->DoesAgentGroupExist(dwGroupID1, dwGroupID2, dwGroupID3, dwGroupID4)) {
    entry.strName = pDevice->GetAgentGroupName(dwGroupID1, dwGroupID2, dwGroupID3, dwGroupID4);
  } else {
    // An unknown id of four zeros is added without a warning.
    if (dwGroupID1 + dwGroupID2 + dwGroupID3 + dwGroupID4 != 0) {
      DebugTrace(TRC_WARNINGS,
                 u"Warning: AddCurrentAgentGroup could not locate groupid (0x%lx 0x%lx 0x%lx 0x%lx) you may be "
                 u"missing some agent groups which are defined on the ACD.\n",
                 dwGroupID1, dwGroupID2, dwGroupID3, dwGroupID4);
    }
    // With no name from either source the group is kept with an empty one.
    if (lpszName != nullptr) entry.strName = lpszName;
  }
  // Taken only now, so the device lookups and the trace above run outside this guard.
  CObjectLockGuard lock(this);
  m_AgentStatus.arrGroups.push_back(std::move(entry));
}

// The request type decides the cast, so each case must name the class that is created with that
// type. The request's result is not examined: call this only once the switch has accepted the
// change. An agent-specific request falls to the default and changes no state.
void CTSPIAddressInfo::OnAgentRequestComplete(CTSPIRequest* pRequest) {
  switch (pRequest->GetRequestType()) {
    case REQUEST_SETAGENTSTATE: {
      const auto* pState = static_cast<RTSetAgentState*>(pRequest);
      UpdateAgentState(pState->GetAgentState(), pState->GetNextAgentState());
      break;
    }
    case REQUEST_SETAGENTACTIVITY:
      UpdateAgentActivity(static_cast<RTSetAgentActivity*>(pRequest)->GetActivity());
      break;
    case REQUEST_SETAGENTGROUP:
      UpdateAgentGroups(static_cast<RTSetAgentGroup*>(pRequest)->GetGroupList());
      break;
    default:
      break;
  }
}

// ---- events ------------------------------------------------------------------------------------

void CTSPIAddressInfo::OnAgentCapsChanged() {
  if (CTSPILineConnection* pLine = GetLineOwner())
    pLine->Send_TAPI_Event(nullptr, LINE_AGENTSTATUS, m_dwAddressID, LINEAGENTSTATUS_CAPSCHANGE, 0);
}

// dwState has a meaning only together with LINEAGENTSTATUS_STATE. Call this without the object
// lock, as the Update methods do. An address with no line sends nothing.
void CTSPIAddressInfo::OnAgentStatusChanged(DWORD dwChangedBits, DWORD dwState) {
  if (CTSPILineConnection* pLine = GetLineOwner())
    pLine->Send_TAPI_Event(nullptr, LINE_AGENTSTATUS, m_dwAddressID, dwChangedBits, dwState);
}

// ---- request makers ----------------------------------------------------------------------------

LONG CTSPIAddressInfo::SetAgentState(DRV_REQUESTID dwRequestID, DWORD dwState, DWORD dwNextState) {
  // One snapshot serves both tests below, so the state and the next state are judged by the same
  // caps.
  const AgentCapsInfo caps = GetAgentCapsInfo();
  if ((GetAgentFeatures() & LINEAGENTFEATURE_SETAGENTSTATE) == 0) return LINEERR_OPERATIONUNAVAIL;
  // The two values have separate masks: a state allowed now may not be allowed as a next state.
  if (!IsValidAgentState(dwState, caps.dwStates) || !IsValidAgentState(dwNextState, caps.dwNextStates))
    return LINEERR_INVALAGENTSTATE;
  return QueueAgentRequest(*this, new (std::nothrow) RTSetAgentState(this, dwRequestID, dwState, dwNextState),
                           dwRequestID);
}

LONG CTSPIAddressInfo::SetAgentGroup(DRV_REQUESTID dwRequestID, LPLINEAGENTGROUPLIST lpGroupList) {
  if ((GetAgentFeatures() & LINEAGENTFEATURE_SETAGENTGROUP) == 0) return LINEERR_OPERATIONUNAVAIL;
  AgentGroupList groups;
  // A null list and a list of no entries both queue an empty group list, which on completion
  // removes the agent from its groups.
  if (lpGroupList != nullptr) {
    // This comes first because the other fields may be read only once the structure is known to
    // hold them.
    if (lpGroupList->dwTotalSize < sizeof(LINEAGENTGROUPLIST)) return LINEERR_STRUCTURETOOSMALL;
    // The count is limited before ReadGroupList reserves memory for it. A maximum of 0 leaves only
    // the empty list acceptable.
    if (lpGroupList->dwNumEntries > GetAgentCapsInfo().dwMaxNumGroupEntries) return LINEERR_INVALAGENTGROUP;
    if (lpGroupList->dwNumEntries != 0) {
      const LONG lResult = ReadGroupList(lpGroupList, groups);
      if (lResult != 0) return lResult;
    }
  }
  return QueueAgentRequest(*this, new (std::nothrow) RTSetAgentGroup(this, dwRequestID, std::move(groups)),
                           dwRequestID);
}

LONG CTSPIAddressInfo::SetAgentActivity(DRV_REQUESTID dwRequestID, DWORD dwActivity) {
  if ((GetAgentFeatures() & LINEAGENTFEATURE_SETAGENTACTIVITY) == 0) return LINEERR_OPERATIONUNAVAIL;
  CTSPIDevice* pDevice = DeviceOf(*this);
  // The activity is looked up when the request is made, not again when it completes.
  if (pDevice == nullptr || !pDevice->DoesAgentActivityExist(dwActivity)) return LINEERR_INVALAGENTACTIVITY;
  return QueueAgentRequest(*this, new (std::nothrow) RTSetAgentActivity(this, dwRequestID, dwActivity), dwRequestID);
}

LONG CTSPIAddressInfo::AgentSpecific(DRV_REQUESTID dwRequestID, DWORD dwAgentExtensionIDIndex, LPVOID lpParams,
                                     DWORD dwSize) {
  if ((GetAgentFeatures() & LINEAGENTFEATURE_AGENTSPECIFIC) == 0) return LINEERR_OPERATIONUNAVAIL;
  CTSPIDevice* pDevice = DeviceOf(*this);
  // The index counts from 0: with two extensions, 0 and 1 pass and 2 is refused. Without a device
  // every index is refused.
  if (pDevice == nullptr || dwAgentExtensionIDIndex >= pDevice->GetAgentExtensionCount()) return LINEERR_INVALPARAM;
  return QueueAgentRequest(
      *this, new (std::nothrow) RTAgentSpecific(this, dwRequestID, dwAgentExtensionIDIndex, lpParams, dwSize),
      dwRequestID);
}

// ---- TAPI's agent structures -----------------------------------------------------------------

LONG CTSPIAddressInfo::GetAgentCaps(LPLINEAGENTCAPS lpCaps) {
  if (lpCaps->dwTotalSize < sizeof(LINEAGENTCAPS)) return LINEERR_STRUCTURETOOSMALL;
  const AgentCapsInfo caps = GetAgentCapsInfo();
  lpCaps->dwCapsVersion = AGENT_CAPS_VERSION;
  lpCaps->dwFeatures = caps.dwFeatures;
  lpCaps->dwStates = caps.dwStates;
  lpCaps->dwNextStates = caps.dwNextStates;
  lpCaps->dwMaxNumGroupEntries = caps.dwMaxNumGroupEntries;
  lpCaps->dwAgentStatusMessages = caps.dwAgentStatusMessages;
  // The sizes and offsets must be set before the first block is added, because the caller's
  // structure may hold anything on entry and the blocks build on these values.
  lpCaps->dwNeededSize = lpCaps->dwUsedSize = sizeof(LINEAGENTCAPS);
  lpCaps->dwAgentHandlerInfoSize = lpCaps->dwAgentHandlerInfoOffset = 0;
  lpCaps->dwAgentExtensionIDListSize = lpCaps->dwAgentExtensionIDListOffset = 0;
  lpCaps->dwNumAgentExtensionIDs = 0;
  AddStringBlock(lpCaps, lpCaps->dwAgentHandlerInfoOffset, lpCaps->dwAgentHandlerInfoSize,
                 GetSP()->GetProviderKeyName());
  if (CTSPIDevice* pDevice = DeviceOf(*this)) {
    // Without a device the number stays 0 and the call still succeeds.
    lpCaps->dwNumAgentExtensionIDs = pDevice->GetAgentExtensionCount();
    for (unsigned i = 0; i < lpCaps->dwNumAgentExtensionIDs; ++i) {
      // Each id is added through the same offset and size fields, so together they form one block.
      // Adding another variable part inside this loop would split it.
      if (std::optional<AgentExtensionID> id = pDevice->GetAgentExtension(i))
        AddDataBlock(lpCaps, lpCaps->dwAgentExtensionIDListOffset, lpCaps->dwAgentExtensionIDListSize, id->data(),
                     sizeof(*id));
    }
  }
  return 0;
}

LONG CTSPIAddressInfo::GetAgentStatus(LPLINEAGENTSTATUS lpStatus) {
  if (lpStatus->dwTotalSize < sizeof(LINEAGENTSTATUS)) return LINEERR_STRUCTURETOOSMALL;
  // From here on the structure is filled from one snapshot, so state, features and groups belong
  // together. No feature bit is needed to read the status.
  const AgentStatusInfo status = GetAgentStatusInfo();
  lpStatus->dwState = status.dwState;
  lpStatus->dwNextState = status.dwNextState;
  lpStatus->dwActivityID = status.dwActivityID;
  lpStatus->dwAgentFeatures = status.dwCurrentFeatures;
  lpStatus->dwValidStates = status.dwValidStates;
  lpStatus->dwValidNextStates = status.dwValidNextStates;
  lpStatus->dwNeededSize = lpStatus->dwUsedSize = sizeof(LINEAGENTSTATUS);
  lpStatus->dwActivitySize = lpStatus->dwActivityOffset = 0;
  if (CTSPIDevice* pDevice = DeviceOf(*this))
    AddStringBlock(lpStatus, lpStatus->dwActivityOffset, lpStatus->dwActivitySize,
                   pDevice->GetAgentActivityName(status.dwActivityID));

  const DWORD dwCount = static_cast<DWORD>(status.arrGroups.size());
  lpStatus->dwNumEntries = dwCount;
  // Only the array is counted here; the loop adds the names. With a fixed part of 56 bytes, no
  // activity text and two groups of 24 bytes, the needed size becomes 104. A total size of 105
  // places the array at offset 56 and moves the used size to 104, where the names begin.
  lpStatus->dwNeededSize += dwCount * GROUP_ENTRY_SIZE;
  lpStatus->dwGroupListSize = lpStatus->dwGroupListOffset = 0;
  // A structure of exactly the needed size gets no array.
  const bool fPlaced = lpStatus->dwUsedSize < lpStatus->dwNeededSize && lpStatus->dwNeededSize < lpStatus->dwTotalSize;
  // Taken before the used size moves past the array, so it points at the first entry.
  DWORD dwEntryOffset = lpStatus->dwUsedSize;
  if (fPlaced) {
    lpStatus->dwGroupListOffset = lpStatus->dwUsedSize;
    lpStatus->dwUsedSize += dwCount * GROUP_ENTRY_SIZE;
    lpStatus->dwGroupListSize = dwCount * GROUP_ENTRY_SIZE;
  }
  for (const AgentGroupEntry& group : status.arrGroups) {
    LINEAGENTGROUPENTRY entry{{group.GroupID[0], group.GroupID[1], group.GroupID[2], group.GroupID[3]}, 0, 0};
    // Runs before the entry is copied, as the copy must carry the name's offset and size.
    if (AddStringBlock(lpStatus, entry.dwNameOffset, entry.dwNameSize, group.strName))
      lpStatus->dwGroupListSize += entry.dwNameSize;
    if (fPlaced) {
      std::memcpy(reinterpret_cast<BYTE*>(lpStatus) + dwEntryOffset, &entry, sizeof(entry));
      dwEntryOffset += GROUP_ENTRY_SIZE;
    }
  }
  return 0;
}

LONG CTSPIAddressInfo::GetAgentActivityList(LPLINEAGENTACTIVITYLIST lpList) {
  if ((GetAgentFeatures() & LINEAGENTFEATURE_GETAGENTACTIVITYLIST) == 0) return LINEERR_OPERATIONUNAVAIL;
  if (lpList->dwTotalSize < sizeof(LINEAGENTACTIVITYLIST)) return LINEERR_STRUCTURETOOSMALL;
  CTSPIDevice* pDevice = DeviceOf(*this);
  // No device means a count of 0, so the loop below never touches a null pDevice.
  const DWORD dwCount = pDevice != nullptr ? pDevice->GetAgentActivityCount() : 0;
  const bool fPlaced = StartList(lpList, dwCount, ACTIVITY_ENTRY_SIZE);
  // Runs even when the array was not placed, so that the names are counted and the caller learns
  // the full size for a second call.
  for (DWORD i = 0; i < dwCount; ++i) {
    const std::optional<AgentActivityEntry> activity = pDevice->GetAgentActivity(i);
    if (!activity) break;  // the table shrank meanwhile
    AppendListEntry(lpList, fPlaced, lpList->dwListOffset + i * ACTIVITY_ENTRY_SIZE,
                    LINEAGENTACTIVITYENTRY{activity->dwActivityID, 0, 0}, activity->strName);
  }
  return 0;
}

LONG CTSPIAddressInfo::GetAgentGroupList(LPLINEAGENTGROUPLIST lpList) {
  // The list is offered under the bit for reading groups, which is separate from the bit
  // SetAgentGroup needs.
  if ((GetAgentFeatures() & LINEAGENTFEATURE_GETAGENTGROUP) == 0) return LINEERR_OPERATIONUNAVAIL;
  if (lpList->dwTotalSize < sizeof(LINEAGENTGROUPLIST)) return LINEERR_STRUCTURETOOSMALL;
  CTSPIDevice* pDevice = DeviceOf(*this);
  const DWORD dwCount = pDevice != nullptr ? pDevice->GetAgentGroupCount() : 0;
  const bool fPlaced = StartList(lpList, dwCount, GROUP_ENTRY_SIZE);
  for (DWORD i = 0; i < dwCount; ++i) {
    const std::optional<AgentGroupEntry> group = pDevice->GetAgentGroup(i);
    // The count and the entries are read in separate calls, so a group can be gone by the time it
    // is fetched.
    if (!group) break;
    AppendListEntry(lpList, fPlaced, lpList->dwListOffset + i * GROUP_ENTRY_SIZE,
                    LINEAGENTGROUPENTRY{{group->GroupID[0], group->GroupID[1], group->GroupID[2], group->GroupID[3]},
                                        0, 0},
                    group->strName);
  }
  return 0;
}
