// CTSPIBaseObject: the reference-counted base of every frame and provider object that TAPI can
// name by a handle or that outlives a single call, and the process-wide object registry that
// tells a live handle of the right kind from a stale or foreign one.
//
// Handles. The value TAPI gets for an object (HDRVLINE, HDRVCALL, HDRVPHONE, ...) is not the
// object's address: it is GetHandle(), a number that is never given to another object in this
// process. An address is reused by the heap as soon as an object is freed, so a handle TAPI
// still holds for a dropped call would otherwise name whatever object was built there next.
// The entry layer turns TAPI's handle back into the object with ObjectFromHandle<T> (or
// ReferenceFromHandle<T>), which checks the class id and, through T, the exact kind (a line is
// class 6, and so is a phone).
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "intlock.h"
#include "platform/types.h"

// Class ids: each directly derived class passes its id to the base constructor.
enum : LONG {
  OBJCLASS_MSPDRIVER = 0,           // CMSPDriver
  OBJCLASS_PENDINGREQUEST = 1,      // CTSPPendingRequest
  OBJCLASS_ALLPENDINGREQUESTS = 2,  // CTSPAllPendingRequests
  OBJCLASS_PROVIDER = 3,            // the provider object
  OBJCLASS_REQUEST = 4,             // CTSPIRequest and every request class
  OBJCLASS_DEVICE = 5,              // CTSPIDevice
  OBJCLASS_CONNECTION = 6,          // CTSPIConnection: lines, phones, internal connections
  OBJCLASS_CALLHUB = 7,             // CTSPICallHub
  OBJCLASS_CALL = 8,                // CTSPICallAppearance, CTSPIConferenceCall
  OBJCLASS_ADDRESS = 9,             // CTSPIAddressInfo
  OBJCLASS_GLOBALLOCK = 10,         // the global lock object, GlobalLockObject()
  OBJCLASS_COUNT = 11
};

class CTSPIBaseObject {
 public:
  explicit CTSPIBaseObject(LONG lClassId);
  // A copy gets empty trace names, the source's item data, a count of 1 and a lock and handle of
  // its own; it is registered (with the source's class id) only when the source is live.
  CTSPIBaseObject(const CTSPIBaseObject& src);
  CTSPIBaseObject& operator=(const CTSPIBaseObject&) = delete;

  // ---- reference count: objects are never deleted directly ----
  LONG AddRef();
  // The decrement that reaches 0 stores DESTROYED_REFCOUNT and calls DestroyObject.
  LONG DecRef();
  // Adds a reference unless the object is already being destroyed (count not above 0).
  bool TryAddRef();
  LONG GetRefCount() const { return __atomic_load_n(&m_lRefCount, __ATOMIC_ACQUIRE); }
  static constexpr LONG DESTROYED_REFCOUNT = -32767;

  // ---- virtual operations ----
  // Runs the deleting destructor; called by the last DecRef.
  virtual void DestroyObject();
  // Text that describes the object for traces; empty here.
  virtual std::u16string Dump() const;
  // "obj 0x<address> (<name1> '<name2>'), ref=<count in hex>".
  virtual std::u16string GetTraceText() const;

  // ---- identity ----
  LONG GetClassId() const { return m_lClassId; }
  // The handle TAPI gets for this object; see the top of this file. 0 only for a copy of an
  // object that was not live (such a copy is not registered).
  ULONG_PTR GetHandle() const { return m_hHandle; }
  template <class H>
  H GetHandleAs() const;

  // ---- owner data ----
  DWORD GetItemData() const { return m_dwItemData; }
  void SetItemData(DWORD dwData) { m_dwItemData = dwData; }
  void SetTraceNames(const std::u16string& strName1, const std::u16string& strName2);

  // The object's own lock. Object locking goes through CObjectLockGuard (objlock.h), which
  // always takes the lock of GlobalLockObject().
  CIntCriticalSection& GetLock() { return m_csLock; }

 protected:
  virtual ~CTSPIBaseObject();

 private:
  std::u16string m_strTraceName1;
  std::u16string m_strTraceName2;
  DWORD m_dwItemData = 0;
  volatile LONG m_lRefCount = 1;
  CIntCriticalSection m_csLock;
  LONG m_lClassId;  // the id registered for this object, -1 when not registered
  ULONG_PTR m_hHandle = 0;
};

// The process-wide lock object (class id 10): every CObjectLockGuard locks its lock. Built on
// first use (static objects of other units may lock while the module loads) and never destroyed
// (static objects may still lock while the process exits).
CTSPIBaseObject& GlobalLockObject();

// ---- handle checks ----------------------------------------------------------------------
// True when the handle names a live object of that class id. Every other case writes one
// warning line at level 1 and returns false. The handle is never dereferenced, so any value
// may be passed.
bool IsValidBaseObject(ULONG_PTR hHandle, LONG lClassId);
template <class H>
  requires std::is_pointer_v<H>
bool IsValidBaseObject(H hHandle, LONG lClassId) {
  return IsValidBaseObject(reinterpret_cast<ULONG_PTR>(hHandle), lClassId);
}

// The live object a handle names when it has that class id, else nullptr (with the warning of
// IsValidBaseObject). The object may go away meanwhile unless the caller holds a reference or
// otherwise keeps it alive; ReferenceFromHandle takes one under the registry lock.
CTSPIBaseObject* BaseObjectFromHandle(ULONG_PTR hHandle, LONG lClassId);
// The same, with a reference added when the object is not being destroyed (the caller
// DecRefs); nullptr otherwise.
CTSPIBaseObject* AddRefBaseObjectFromHandle(ULONG_PTR hHandle, LONG lClassId);

// Address check for pointers the code holds itself (never for TAPI's handles: an address is
// reused once its object is freed): true when a live object with that class id is at the
// address. No warning line.
bool IsLiveBaseObject(const void* pObject, LONG lClassId);

// What the registry knows of an address (live or destroyed; class id; -1 when never seen).
struct BASEOBJ_LOOKUP {
  bool fLive;
  bool fDeleted;
  LONG lClassId;
};
BASEOBJ_LOOKUP LookupBaseObject(const void* pObject);

// Writes the warning line for a handle whose object is of another kind than the caller needs.
void TraceWrongObjectKind(ULONG_PTR hHandle, LONG lClassId);

// ---- typed handle look-ups --------------------------------------------------------------
// The object of exactly kind T (checked with dynamic_cast after the class-id check): for
// example ObjectFromHandle<CTSPILineConnection>(hdLine, OBJCLASS_CONNECTION) refuses a phone.
template <class T, class H>
T* ObjectFromHandle(H hHandle, LONG lClassId);

// A counted reference: AddRef'd when taken, DecRef'd when released or destroyed.
template <class T>
class CBaseObjectRef {
 public:
  CBaseObjectRef() = default;
  // Adopts a reference the caller already holds.
  static CBaseObjectRef Adopt(T* pObject) {
    CBaseObjectRef r;
    r.m_pObject = pObject;
    return r;
  }
  CBaseObjectRef(CBaseObjectRef&& other) noexcept : m_pObject(other.m_pObject) { other.m_pObject = nullptr; }
  CBaseObjectRef& operator=(CBaseObjectRef&& other) noexcept {
    if (this != &other) {
      Release();
      m_pObject = other.m_pObject;
      other.m_pObject = nullptr;
    }
    return *this;
  }
  CBaseObjectRef(const CBaseObjectRef&) = delete;
  CBaseObjectRef& operator=(const CBaseObjectRef&) = delete;
  ~CBaseObjectRef() { Release(); }

  void Release() {
    if (m_pObject) std::exchange(m_pObject, nullptr)->DecRef();
  }
  T* Get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  explicit operator bool() const { return m_pObject != nullptr; }

 private:
  T* m_pObject = nullptr;
};

// ObjectFromHandle with a reference taken: empty when the handle fails the check, names another
// kind, or its object is being destroyed.
template <class T, class H>
CBaseObjectRef<T> ReferenceFromHandle(H hHandle, LONG lClassId);

// ---- template definitions ---------------------------------------------------------------
namespace baseobj_detail {
template <class H>
ULONG_PTR HandleValue(H hHandle) {
  if constexpr (std::is_pointer_v<H>)
    return reinterpret_cast<ULONG_PTR>(hHandle);
  else
    return static_cast<ULONG_PTR>(hHandle);
}
}  // namespace baseobj_detail

template <class H>
H CTSPIBaseObject::GetHandleAs() const {
  if constexpr (std::is_pointer_v<H>)
    return reinterpret_cast<H>(m_hHandle);
  else
    return static_cast<H>(m_hHandle);
}

template <class T, class H>
T* ObjectFromHandle(H hHandle, LONG lClassId) {
  const ULONG_PTR value = baseobj_detail::HandleValue(hHandle);
  CTSPIBaseObject* pObject = BaseObjectFromHandle(value, lClassId);
  if (!pObject) return nullptr;
  T* pTyped = dynamic_cast<T*>(pObject);
  if (!pTyped) TraceWrongObjectKind(value, lClassId);
  return pTyped;
}

template <class T, class H>
CBaseObjectRef<T> ReferenceFromHandle(H hHandle, LONG lClassId) {
  const ULONG_PTR value = baseobj_detail::HandleValue(hHandle);
  CTSPIBaseObject* pObject = AddRefBaseObjectFromHandle(value, lClassId);
  if (!pObject) return {};
  T* pTyped = dynamic_cast<T*>(pObject);
  if (!pTyped) {
    TraceWrongObjectKind(value, lClassId);
    pObject->DecRef();
    return {};
  }
  return CBaseObjectRef<T>::Adopt(pTyped);
}
