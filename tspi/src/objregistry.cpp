// Handles are (serial << 4) | class id, with a serial that is never issued twice: a handle of a
// destroyed object stays refused even when its address now holds a new object, and a refused
// handle still tells which class it was issued for.
#include "objregistry.h"

#include "intlock.h"
#include "tracelog.h"

namespace {

constexpr unsigned CLASS_BITS = 4;
constexpr ULONG_PTR CLASS_MASK = (ULONG_PTR{1} << CLASS_BITS) - 1;
static_assert(OBJCLASS_COUNT <= (1 << CLASS_BITS));

}  // namespace

ObjectRegistry& ObjectRegistry::Instance() {
  static ObjectRegistry* const pRegistry = new ObjectRegistry();
  return *pRegistry;
}

ObjectRegistry::ObjectRegistry() { InitializeCriticalSection(&m_cs); }

ULONG_PTR ObjectRegistry::Add(CTSPIBaseObject* pObject, LONG lClassId) {
  bool fWasLive = false;
  ULONG_PTR hHandle;
  {
    CEnterCriticalSection lock(&m_cs);
    auto [it, fNew] = m_byAddress.try_emplace(pObject, Entry{lClassId, false});
    if (!fNew) {
      fWasLive = !it->second.fDeleted;
      it->second = Entry{lClassId, false};
    }
    const uint64_t serial = m_nextSerial++;
    m_bySerial.emplace(serial, pObject);
    hHandle = static_cast<ULONG_PTR>((serial << CLASS_BITS) | static_cast<uint64_t>(lClassId));
  }
  if (fWasLive) DebugAssertFailed(__FILE__, __LINE__, "false");
  return hHandle;
}

void ObjectRegistry::MarkDeleted(const CTSPIBaseObject* pObject, ULONG_PTR hHandle) {
  bool fKnownLive = false;
  {
    CEnterCriticalSection lock(&m_cs);
    auto it = m_byAddress.find(pObject);
    if (it != m_byAddress.end() && !it->second.fDeleted) {
      it->second.fDeleted = true;
      fKnownLive = true;
    }
    m_bySerial.erase(static_cast<uint64_t>(hHandle) >> CLASS_BITS);
  }
  if (!fKnownLive) DebugAssertFailed(__FILE__, __LINE__, "false");
}

BASEOBJ_LOOKUP ObjectRegistry::Lookup(const void* pObject) {
  CEnterCriticalSection lock(&m_cs);
  auto it = m_byAddress.find(pObject);
  if (it == m_byAddress.end()) return {false, true, -1};
  return {!it->second.fDeleted, it->second.fDeleted, it->second.lClassId};
}

ObjectRegistry::HandleCheck ObjectRegistry::FromHandle(ULONG_PTR hHandle, LONG lClassId, bool fAddRef) {
  const uint64_t serial = static_cast<uint64_t>(hHandle) >> CLASS_BITS;
  const LONG lIssuedClass = static_cast<LONG>(hHandle & CLASS_MASK);
  CEnterCriticalSection lock(&m_cs);
  auto it = m_bySerial.find(serial);
  if (it == m_bySerial.end()) {
    // Never issued (or garbage): no class to name.
    const bool fIssued = serial != 0 && serial < m_nextSerial && lIssuedClass < OBJCLASS_COUNT;
    return {nullptr, false, fIssued ? lIssuedClass : -1};
  }
  CTSPIBaseObject* pObject = it->second;
  const LONG lFound = pObject->GetClassId();
  // A live serial with other low bits is a forged value, not this object's handle.
  if (lFound != lIssuedClass) return {nullptr, false, -1};
  if (lFound != lClassId) return {nullptr, true, lFound};
  // The object's memory stays valid while its entry is live (its destructor takes this lock).
  if (fAddRef && !pObject->TryAddRef()) return {nullptr, false, lFound};
  return {pObject, true, lFound};
}
