// CTSPIBaseObject, the global lock object and the handle checks.
#include "baseobj.h"

#include <cstring>

#include "objregistry.h"
#include "platform/format.h"
#include "tracelog.h"

namespace {

// Class id of a copy whose source was no longer live; the destructor takes it as the sign that the
// registry holds nothing for this object.
constexpr LONG NOT_REGISTERED = -1;

class CGlobalLockObject final : public CTSPIBaseObject {
 public:
  CGlobalLockObject() : CTSPIBaseObject(OBJCLASS_GLOBALLOCK) {}
};

// Built while the module loads, as the frame expects; GlobalLockObject() covers earlier users.
[[maybe_unused]] CTSPIBaseObject& g_rGlobalLockAtLoad = GlobalLockObject();

void TraceInvalid(ULONG_PTR hHandle, LONG lClassId, const ObjectRegistry::HandleCheck& check) {
  DebugTrace(TRC_GENERAL, u"WARNING: invalid base object %Ix: should be class %d, is %sdeleted and class %d\n", hHandle,
             lClassId, check.fLive ? u"not " : u"", check.lFoundClassId);
}

// Single path behind the three handle functions below: the registry does the lookup and is asked
// for the reference when fAddRef is set; a null result is traced and passed on.
CTSPIBaseObject* CheckHandle(ULONG_PTR hHandle, LONG lClassId, bool fAddRef) {
  const ObjectRegistry::HandleCheck check = ObjectRegistry::Instance().FromHandle(hHandle, lClassId, fAddRef);
  if (!check.pObject) TraceInvalid(hHandle, lClassId, check);
  return check.pObject;
}

}  // namespace

CTSPIBaseObject& GlobalLockObject() {
  // The local static is built by the first caller, whoever that is, and by one thread only. It is
  // never deleted, so code that runs during shutdown can still use it.
  static CTSPIBaseObject* const pLock = new CGlobalLockObject();
  return *pLock;
}

CTSPIBaseObject::CTSPIBaseObject(LONG lClassId)
    : m_strTraceName1(u"unknown"), m_strTraceName2(u"unknown"), m_lClassId(lClassId) {
  m_hHandle = ObjectRegistry::Instance().Add(this, lClassId);
}

// A copy gets a handle of its own and takes over only the item data and the class id; a source
// that is not live leaves it unregistered.
CTSPIBaseObject::CTSPIBaseObject(const CTSPIBaseObject& src) : m_dwItemData(src.m_dwItemData), m_lClassId(NOT_REGISTERED) {
  // The source may be destroyed on another thread meanwhile: its class id comes from the
  // registry, not from the object.
  const BASEOBJ_LOOKUP found = ObjectRegistry::Instance().Lookup(&src);
  if (!found.fLive) return;
  m_lClassId = found.lClassId;
  m_hHandle = ObjectRegistry::Instance().Add(this, m_lClassId);
}

CTSPIBaseObject::~CTSPIBaseObject() {
  if (m_lClassId != NOT_REGISTERED) ObjectRegistry::Instance().MarkDeleted(this, m_hHandle);
}

LONG CTSPIBaseObject::AddRef() { return InterlockedIncrement(&m_lRefCount); }

// Takes a reference only while the count is above zero, so a dying object is not revived. If the
// count moves from 2 to 3 between the read and the exchange, the exchange returns 3 and the loop
// tries 3 to 4.
bool CTSPIBaseObject::TryAddRef() {
  LONG lCount = GetRefCount();
  while (lCount > 0) {
    const LONG lSeen = InterlockedCompareExchange(&m_lRefCount, lCount + 1, lCount);
    if (lSeen == lCount) return true;
    lCount = lSeen;
  }
  return false;
}

LONG CTSPIBaseObject::DecRef() {
  const LONG lCount = InterlockedDecrement(&m_lRefCount);
  if (lCount == 0) {
    // A late DecRef or a look at the count now sees a negative value, never a second 0.
    InterlockedExchange(&m_lRefCount, DESTROYED_REFCOUNT);
    DestroyObject();
  }
  // Returned from the local copy, since DestroyObject() may have deleted the object.
  return lCount;
}

void CTSPIBaseObject::DestroyObject() {
  DWORD dwFirstWord;
  std::memcpy(&dwFirstWord, static_cast<const void*>(this), sizeof dwFirstWord);
  TSP_ASSERT(dwFirstWord != 0x00000000);
  TSP_ASSERT(dwFirstWord != 0xdddddddd);
  // DecRef() has already stored a negative count; zero or more means destruction was started some
  // other way.
  if (GetRefCount() >= 0) DebugAssertFailed(__FILE__, __LINE__, "m_lRefCount < 0");
  delete this;
}

std::u16string CTSPIBaseObject::Dump() const { return {}; }

std::u16string CTSPIBaseObject::GetTraceText() const {
  return platform::FormatW(u"obj 0x%Ix (%s '%s'), ref=%lx", reinterpret_cast<ULONG_PTR>(this), m_strTraceName1,
                           m_strTraceName2, GetRefCount());
}

void CTSPIBaseObject::SetTraceNames(const std::u16string& strName1, const std::u16string& strName2) {
  m_strTraceName1 = strName1;
  m_strTraceName2 = strName2;
}

// ---- handle checks ------------------------------------------------------------------------

bool IsValidBaseObject(ULONG_PTR hHandle, LONG lClassId) { return CheckHandle(hHandle, lClassId, false) != nullptr; }

// Adds no reference: the caller needs another guarantee that the object outlives the use of the
// pointer.
CTSPIBaseObject* BaseObjectFromHandle(ULONG_PTR hHandle, LONG lClassId) { return CheckHandle(hHandle, lClassId, false); }

// On success the caller owns a reference and has to give it back with DecRef().
CTSPIBaseObject* AddRefBaseObjectFromHandle(ULONG_PTR hHandle, LONG lClassId) {
  return CheckHandle(hHandle, lClassId, true);
}

// Takes an object's address, not a handle, and uses it here only as a key for the lookup.
bool IsLiveBaseObject(const void* pObject, LONG lClassId) {
  const BASEOBJ_LOOKUP found = ObjectRegistry::Instance().Lookup(pObject);
  return found.fLive && found.lClassId == lClassId;
}

BASEOBJ_LOOKUP LookupBaseObject(const void* pObject) { return ObjectRegistry::Instance().Lookup(pObject); }

void TraceWrongObjectKind(ULONG_PTR hHandle, LONG lClassId) {
  DebugTrace(TRC_GENERAL, u"WARNING: invalid base object %Ix: class %d, but of another kind\n", hHandle, lClassId);
}
