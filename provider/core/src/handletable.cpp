// The device's handle table and name maps. A failed allocation inside an operation leaves the
// tables as they were; an inconsistent request is a warning and changes nothing.
#include "handletable.h"

#include <exception>
#include <new>

#include "objlock.h"
#include "tracelog.h"

namespace {

// Gives the integer that the 0x%Ix of the traces takes; a null object shows as 0.
ULONG_PTR Ptr(const CTSPIBaseObject* pObject) { return reinterpret_cast<ULONG_PTR>(pObject); }

}  // namespace

// True only when the handle was new. A handle already entered keeps its first entry and the call
// returns false with a warning, even when the same object and type are added twice.
bool CThingTable::AddThing(DWORD dwHandle, CTSPIBaseObject* pObject, DWORD dwType) {
  CObjectLockGuard lock(m_pOwner);
  try {
    // try_emplace does not overwrite, so on a duplicate `it` points at the entry already there,
    // and the traces below can set it beside the refused one.
    const auto [it, fAdded] = m_mapThings.try_emplace(dwHandle, ThingEntry{pObject, dwType});
    if (fAdded) return true;
    DebugTrace(TRC_ERRORS, u"addthing: handle %d already in thingtable as ptr 0x%Ix of type %d, should be %d", dwHandle,
               Ptr(it->second.pObject), it->second.dwType, dwType);
    ThingError(u"add", dwHandle, pObject, dwType, it->second.pObject, it->second.dwType);
  } catch (const std::bad_alloc&) {
    // The failed insertion left the map unchanged; the caller gets the same false as for a handle
    // already taken.
    DebugTrace(TRC_ERRORS, u"addthing: handle %d: out of memory", dwHandle);
  }
  return false;
}

// The entry is a copy, but its object pointer carries no reference: once the lock is released
// here, nothing in the table keeps the object alive for the caller.
ThingEntry CThingTable::FindThing(DWORD dwHandle, DWORD dwExpectedType) const {
  CObjectLockGuard lock(m_pOwner);
  return FindThingHeld(dwHandle, dwExpectedType);
}

// Takes no lock itself: the caller must hold the owner's, as FindThing does. An unknown handle
// gives an empty entry without a warning, since asking is how a caller such as
// CTSPLine::OnCallInfo learns that a call is new. A handle entered under another type gives the
// same empty entry, but with a warning.
ThingEntry CThingTable::FindThingHeld(DWORD dwHandle, DWORD dwExpectedType) const {
  const auto it = m_mapThings.find(dwHandle);
  if (it == m_mapThings.end()) return {};
  const ThingEntry& entry = it->second;
  if (dwExpectedType == kThingAny || entry.dwType == dwExpectedType) return entry;
  DebugTrace(TRC_ERRORS, u"findthing: handle %d in thingtable as ptr 0x%Ix of type %d, should be %d", dwHandle,
             Ptr(entry.pObject), entry.dwType, dwExpectedType);
  ThingError(u"find", dwHandle, nullptr, dwExpectedType, entry.pObject, entry.dwType);
  return {};
}

// The type must equal the entered one; kThingAny is no wildcard here as it is in FindThingHeld.
// Only the entry goes, the object is not touched.
bool CThingTable::RemoveThing(DWORD dwHandle, DWORD dwType) {
  CObjectLockGuard lock(m_pOwner);
  const auto it = m_mapThings.find(dwHandle);
  if (it != m_mapThings.end() && it->second.dwType == dwType) {
    m_mapThings.erase(it);
    return true;
  }
  // An empty entry stands in for a missing handle, so one message serves both failures and
  // DescribeThing skips the null object.
  const ThingEntry found = it != m_mapThings.end() ? it->second : ThingEntry{};
  DebugTrace(TRC_ERRORS,
             u"removething: handle %d to delete not in thingtable or wrong type (ptr 0x%Ix type %d, should be %d)",
             dwHandle, Ptr(found.pObject), found.dwType, dwType);
  ThingError(u"remove", dwHandle, nullptr, dwType, found.pObject, found.dwType);
  return false;
}

void CThingTable::AddCn(CTSPIBaseObject* pLine, std::u16string_view cn, std::u16string_view owner) {
  DebugTrace(TRC_PROVIDER, u"adding cn '%s' (%s)", cn, owner);
  AddName(m_mapCn, pLine, cn);
}

void CThingTable::AddE164(CTSPIBaseObject* pLine, std::u16string_view e164, std::u16string_view owner) {
  DebugTrace(TRC_PROVIDER, u"adding e164 '%s' (%s)", e164, owner);
  AddName(m_mapE164, pLine, e164);
}

void CThingTable::RemoveCn(std::u16string_view cn) { RemoveName(m_mapCn, cn); }
void CThingTable::RemoveE164(std::u16string_view e164) { RemoveName(m_mapE164, e164); }
CTSPIBaseObject* CThingTable::FindByCn(std::u16string_view cn) const { return FindName(m_mapCn, cn); }

CTSPIBaseObject* CThingTable::FindByE164(std::u16string_view e164) const {
  DebugTrace(TRC_PROVIDER, u"looking up e164 '%s'", e164);
  return FindName(m_mapE164, e164);
}

// One pending call per user: a second is refused and the first stays. The table keeps the bare
// pointer, so the entry must be removed before the PendingCall goes; Clear and the line's record
// handling write to its `early` list through it.
bool CThingTable::AddPendingCall(DWORD dwUserHandle, PendingCall* pPending) {
  CObjectLockGuard lock(m_pOwner);
  try {
    if (m_mapPending.try_emplace(dwUserHandle, pPending).second) return true;
    DebugTrace(TRC_ERRORS, u"addpending: user %d already awaits a new leg", dwUserHandle);
  } catch (const std::bad_alloc&) {
    DebugTrace(TRC_ERRORS, u"addpending: user %d: out of memory", dwUserHandle);
  }
  return false;
}

PendingCall* CThingTable::FindPendingCall(DWORD dwUserHandle) const {
  CObjectLockGuard lock(m_pOwner);
  const auto it = m_mapPending.find(dwUserHandle);
  return it != m_mapPending.end() ? it->second : nullptr;
}

void CThingTable::RemovePendingCall(DWORD dwUserHandle, const PendingCall* pPending) {
  CObjectLockGuard lock(m_pOwner);
  // The pointer must match as well as the user. If user 7 waits with A and B was refused, removing
  // (7, B) leaves A's entry in place.
  if (const auto it = m_mapPending.find(dwUserHandle); it != m_mapPending.end() && it->second == pPending)
    m_mapPending.erase(it);
}

void CThingTable::Clear() {
  CObjectLockGuard lock(m_pOwner);
  m_mapCn.clear();
  m_mapE164.clear();
  m_mapThings.clear();
  // The records held back for a leg are dropped while the pointers are still known; the
  // PendingCall objects themselves are not deleted here.
  for (const auto& [dwUser, pPending] : m_mapPending) pPending->early.clear();
  m_mapPending.clear();
}

size_t CThingTable::ThingCount() const {
  CObjectLockGuard lock(m_pOwner);
  return m_mapThings.size();
}

void CThingTable::AddName(NameMap& map, CTSPIBaseObject* pLine, std::u16string_view name) {
  CObjectLockGuard lock(m_pOwner);
  try {
    // The key is a string of its own, so the caller's view may end after the call. A name already
    // present keeps its first line, without a trace.
    map.try_emplace(std::u16string(name), pLine);
  } catch (const std::bad_alloc&) {
    DebugTrace(TRC_ERRORS, u"adding '%s': out of memory", std::u16string(name).c_str());
  }
}

// Goes by the name alone, without comparing the line entered under it; an unknown name is no
// error.
void CThingTable::RemoveName(NameMap& map, std::u16string_view name) {
  CObjectLockGuard lock(m_pOwner);
  if (const auto it = map.find(name); it != map.end()) map.erase(it);
}

CTSPIBaseObject* CThingTable::FindName(const NameMap& map, std::u16string_view name) const {
  CObjectLockGuard lock(m_pOwner);
  const auto it = map.find(name);
  return it != map.end() ? it->second : nullptr;
}

// The handle is passed twice because the format shows it in decimal and hex: 26 appears as
// 26/0x1a. For "find" and "remove" there is no added object, so only the found one is described.
void CThingTable::ThingError(LPCWSTR pszLabel, DWORD dwHandle, const CTSPIBaseObject* pAdded, DWORD dwExpected,
                             const CTSPIBaseObject* pFound, DWORD dwFoundType) {
  DebugTrace(TRC_ERRORS,
             u"WARNING: thing: %s handle %d/0x%x: thingerror: added 0x%Ix, expected type %d, found 0x%Ix/type %d",
             pszLabel, dwHandle, dwHandle, Ptr(pAdded), dwExpected, Ptr(pFound), dwFoundType);
  DescribeThing(u"added", pAdded, dwExpected);
  DescribeThing(u"found", pFound, dwFoundType);
}

// Describes the object by its dump text. Both objects are still entered in the table, so they
// are alive (each removes its entries before it goes).
void CThingTable::DescribeThing(LPCWSTR pszLabel, const CTSPIBaseObject* pObject, DWORD dwType) {
  if (pObject == nullptr) return;
  // Only two words are known here: whatever is not kThingCall is shown as a line.
  LPCWSTR pszKind = dwType == kThingCall ? u"call" : u"line";
  try {
    // Building the dump text may throw; it is caught here so that a warning cannot turn into a
    // failure of the table operation that reported it.
    DebugTrace(TRC_ERRORS, u"thing: %s/0x%Ix as %s: %s", pszLabel, Ptr(pObject), pszKind, pObject->Dump().c_str());
  } catch (const std::exception&) {
    DebugTrace(TRC_ERRORS, u"thing: %s/0x%Ix cannot be seen as %s", pszLabel, Ptr(pObject), pszKind);
  }
}
