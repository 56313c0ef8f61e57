// CTSPIDevice: the agent groups, activities and handler extension ids the device offers.
#include <algorithm>

#include "address.h"
#include "device.h"
#include "line.h"
#include "objlock.h"
#include "provider.h"
#include "regstream.h"
#include "tracelog.h"

namespace {

// Keeps the device's agent activities, agent groups and handler extension ids in three vectors
// that are searched linearly. The add methods refuse an id already present and otherwise return
// the new entry's index. Queries take the device lock and hand back copies, so callers get no
// reference into a table. The remove methods erase under the lock, leave it, and only then have
// the addresses of the agent-capable lines told of the change. Activities and groups can also be
// filled from the device stream while the device is initialised.
bool SameGroup(const AgentGroupEntry& entry, const AgentExtensionID& id) {
  // The length compared comes from id, so GroupID must hold at least that many parts. All parts
  // count, in order: {1, 2, 3, 4} and {1, 2, 3, 5} are different groups.
  return std::equal(id.begin(), id.end(), entry.GroupID);
}

template <class T>
std::optional<T> EntryAt(const std::vector<T>& entries, unsigned index) {
  // An entry may be removed between a caller's count and its look-up, so an index past the end is
  // a normal outcome and gives nullopt. With two entries, indexes 0 and 1 succeed and 2 does not.
  if (index >= entries.size()) return std::nullopt;
  return entries[index];
}

// Removes the first entry that matches; true when one went.
template <class T, class Pred>
bool EraseFirst(std::vector<T>& entries, Pred matches) {
  auto it = std::find_if(entries.begin(), entries.end(), matches);
  if (it == entries.end()) return false;
  // The rest keep their order but move down, so an index returned by an add method holds only
  // until an earlier entry goes: after entry 0 of three is erased, the former index 2 is 1.
  entries.erase(it);
  return true;
}

}  // namespace

// ---- activities ------------------------------------------------------------------------------

int CTSPIDevice::AddAgentActivity(DWORD dwActivityID, std::u16string_view strName) {
  CObjectLockGuard lock(this);
  // The check and the insertion share one lock, or two threads could both add the same id.
  // DoesAgentActivityExist locks again on this thread, so the device lock must be recursive. On a
  // duplicate the stored name stays as it was.
  if (DoesAgentActivityExist(dwActivityID)) return -1;
  m_arrAgentActivities.push_back({dwActivityID, std::u16string(strName)});
  return static_cast<int>(m_arrAgentActivities.size() - 1);
}

void CTSPIDevice::RemoveAgentActivity(DWORD dwActivityID) {
  bool fRemoved = false;
  {
    CObjectLockGuard lock(this);
    fRemoved = EraseFirst(m_arrAgentActivities,
                          [&](const AgentActivityEntry& e) { return e.dwActivityID == dwActivityID; });
  }
  // Called after the guard's scope has ended, because it calls into lines and addresses, and this
  // method's lock should not be held across that. An unknown id changes nothing and notifies
  // nobody.
  if (fRemoved) OnAgentTablesChanged();
}

bool CTSPIDevice::DoesAgentActivityExist(DWORD dwActivityID) const {
  CObjectLockGuard lock(this);
  return std::any_of(m_arrAgentActivities.begin(), m_arrAgentActivities.end(),
                     [&](const AgentActivityEntry& e) { return e.dwActivityID == dwActivityID; });
}

std::u16string CTSPIDevice::GetAgentActivityName(DWORD dwActivityID) const {
  CObjectLockGuard lock(this);
  for (const AgentActivityEntry& e : m_arrAgentActivities)
    if (e.dwActivityID == dwActivityID) return e.strName;
  // An unknown id and an activity stored without a name both give an empty string;
  // DoesAgentActivityExist tells them apart.
  return {};
}

unsigned CTSPIDevice::GetAgentActivityCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrAgentActivities.size());
}

std::optional<AgentActivityEntry> CTSPIDevice::GetAgentActivity(unsigned index) const {
  CObjectLockGuard lock(this);
  return EntryAt(m_arrAgentActivities, index);
}

// ---- groups ------------------------------------------------------------------------------------

int CTSPIDevice::AddAgentGroup(std::u16string_view strName, DWORD dwGroupID1, DWORD dwGroupID2, DWORD dwGroupID3,
                               DWORD dwGroupID4) {
  CObjectLockGuard lock(this);
  // Identity is the four id parts alone. A group with the same name but another id is accepted,
  // while a known id with a new name is refused.
  if (DoesAgentGroupExist(dwGroupID1, dwGroupID2, dwGroupID3, dwGroupID4)) return -1;
  AgentGroupEntry entry;
  entry.GroupID[0] = dwGroupID1;
  entry.GroupID[1] = dwGroupID2;
  entry.GroupID[2] = dwGroupID3;
  entry.GroupID[3] = dwGroupID4;
  entry.strName = strName;
  m_arrAgentGroups.push_back(std::move(entry));
  return static_cast<int>(m_arrAgentGroups.size() - 1);
}

void CTSPIDevice::RemoveAgentGroup(DWORD dwGroupID1, DWORD dwGroupID2, DWORD dwGroupID3, DWORD dwGroupID4) {
  const AgentExtensionID id{dwGroupID1, dwGroupID2, dwGroupID3, dwGroupID4};
  bool fRemoved = false;
  {
    CObjectLockGuard lock(this);
    fRemoved = EraseFirst(m_arrAgentGroups, [&](const AgentGroupEntry& e) { return SameGroup(e, id); });
  }
  if (fRemoved) OnAgentTablesChanged();
}

bool CTSPIDevice::DoesAgentGroupExist(DWORD dwGroupID1, DWORD dwGroupID2, DWORD dwGroupID3, DWORD dwGroupID4) const {
  const AgentExtensionID id{dwGroupID1, dwGroupID2, dwGroupID3, dwGroupID4};
  CObjectLockGuard lock(this);
  return std::any_of(m_arrAgentGroups.begin(), m_arrAgentGroups.end(),
                     [&](const AgentGroupEntry& e) { return SameGroup(e, id); });
}

std::u16string CTSPIDevice::GetAgentGroupName(DWORD dwGroupID1, DWORD dwGroupID2, DWORD dwGroupID3,
                                              DWORD dwGroupID4) const {
  const AgentExtensionID id{dwGroupID1, dwGroupID2, dwGroupID3, dwGroupID4};
  CObjectLockGuard lock(this);
  for (const AgentGroupEntry& e : m_arrAgentGroups)
    if (SameGroup(e, id)) return e.strName;
  return {};
}

unsigned CTSPIDevice::GetAgentGroupCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrAgentGroups.size());
}

std::optional<AgentGroupEntry> CTSPIDevice::GetAgentGroup(unsigned index) const {
  CObjectLockGuard lock(this);
  return EntryAt(m_arrAgentGroups, index);
}

// ---- handler extension ids ------------------------------------------------------------------

int CTSPIDevice::AddAgentExtension(DWORD dwID1, DWORD dwID2, DWORD dwID3, DWORD dwID4) {
  CObjectLockGuard lock(this);
  if (DoesAgentExtensionExist(dwID1, dwID2, dwID3, dwID4)) return -1;
  m_arrAgentExtensions.push_back({dwID1, dwID2, dwID3, dwID4});
  return static_cast<int>(m_arrAgentExtensions.size() - 1);
}

void CTSPIDevice::RemoveAgentExtension(DWORD dwID1, DWORD dwID2, DWORD dwID3, DWORD dwID4) {
  const AgentExtensionID id{dwID1, dwID2, dwID3, dwID4};
  bool fRemoved = false;
  {
    CObjectLockGuard lock(this);
    fRemoved = EraseFirst(m_arrAgentExtensions, [&](const AgentExtensionID& e) { return e == id; });
  }
  if (fRemoved) OnAgentTablesChanged();
}

// Passes the news on without saying which table changed, so one handler per address serves all
// three. It takes no lock itself; callers leave their own guard first.
void CTSPIDevice::OnAgentTablesChanged() {
  for (unsigned i = 0; i < GetLineCount(); ++i) {
    CTSPILineConnection* pLine = GetLineConnectionInfo(i);
    // The count and the look-up are separate calls, so a line may be missing by the time its index
    // is asked for.
    if (pLine == nullptr || !pLine->SupportsAgents()) continue;
    for (unsigned a = 0; a < pLine->GetAddressCount(); ++a)
      if (CTSPIAddressInfo* pAddr = pLine->GetAddress(a)) pAddr->OnAgentCapsChanged();
  }
}

bool CTSPIDevice::DoesAgentExtensionExist(DWORD dwID1, DWORD dwID2, DWORD dwID3, DWORD dwID4) const {
  const AgentExtensionID id{dwID1, dwID2, dwID3, dwID4};
  CObjectLockGuard lock(this);
  return std::find(m_arrAgentExtensions.begin(), m_arrAgentExtensions.end(), id) != m_arrAgentExtensions.end();
}

unsigned CTSPIDevice::GetAgentExtensionCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrAgentExtensions.size());
}

std::optional<AgentExtensionID> CTSPIDevice::GetAgentExtension(unsigned index) const {
  CObjectLockGuard lock(this);
  return EntryAt(m_arrAgentExtensions, index);
}

// ---- the device stream's records ---------------------------------------------------------------

void CTSPIDevice::LoadAgentTables(tsplib::TStream& stream) {
  // Only Init calls this, before any other thread knows the device: no lock is needed.
  const DWORD dwActivities = GetSP()->GetRegistryDWord(m_dwProviderId, u"AgentActivityCount", 0);
  // The count comes from the registry but the records come from the stream, so the two must agree:
  // a count of 2 consumes exactly two id and name pairs, and the group records are read from where
  // that ends.
  for (DWORD i = 0; i < dwActivities; ++i) {
    AgentActivityEntry entry;
    stream >> entry.dwActivityID >> entry.strName;
    DebugTrace(TRC_GENERAL, u"Added agent activity #%d: [0x%lx] %s\n", static_cast<int>(i + 1), entry.dwActivityID,
               entry.strName.c_str());
    // Must run before the push, as the entry would otherwise find itself.
    TSP_ASSERT(!DoesAgentActivityExist(entry.dwActivityID));
    // The move comes last because the trace and the assertion still read the entry.
    m_arrAgentActivities.push_back(std::move(entry));
  }
  const DWORD dwGroups = GetSP()->GetRegistryDWord(m_dwProviderId, u"AgentGroupCount", 0);
  for (DWORD i = 0; i < dwGroups; ++i) {
    AgentGroupEntry entry;
    stream >> entry.GroupID[0] >> entry.GroupID[1] >> entry.GroupID[2] >> entry.GroupID[3] >> entry.strName;
    DebugTrace(TRC_GENERAL, u"Added agent group #%d: [0x%lx 0x%lx 0x%lx 0x%lx] %s\n", static_cast<int>(i + 1),
               entry.GroupID[0], entry.GroupID[1], entry.GroupID[2], entry.GroupID[3], entry.strName.c_str());
    TSP_ASSERT(!DoesAgentGroupExist(entry.GroupID[0], entry.GroupID[1], entry.GroupID[2], entry.GroupID[3]));
    m_arrAgentGroups.push_back(std::move(entry));
  }
}
