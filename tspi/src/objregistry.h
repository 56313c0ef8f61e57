// The process-wide record of base objects: by address (class id, destroyed or not) and by
// handle (the live objects only). Internal to the frame; the public face is baseobj.h.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <unordered_map>

#include "baseobj.h"
#include "platform/sync.h"

class ObjectRegistry {
 public:
  // Created on first use, never freed: objects may be built and destroyed while the module
  // loads and while the process exits.
  static ObjectRegistry& Instance();

  // Registers a new object and returns its handle. A live entry at the same address is a
  // broken invariant (reported, then replaced).
  ULONG_PTR Add(CTSPIBaseObject* pObject, LONG lClassId);
  void MarkDeleted(const CTSPIBaseObject* pObject, ULONG_PTR hHandle);
  BASEOBJ_LOOKUP Lookup(const void* pObject);

  // What a handle check found.
  struct HandleCheck {
    CTSPIBaseObject* pObject;  // set only when live, of the class, and (with fAddRef) referenced
    bool fLive;                // the handle names a live object (of any class)
    LONG lFoundClassId;        // its class id; for a dead handle the class it was issued for; -1 unknown
  };
  HandleCheck FromHandle(ULONG_PTR hHandle, LONG lClassId, bool fAddRef);

 private:
  ObjectRegistry();

  struct Entry {
    LONG lClassId;
    bool fDeleted;
  };

  CRITICAL_SECTION m_cs;
  // Entries are never removed, so their nodes (and the bucket arrays the table outgrows) come
  // from a buffer that only grows (in ever larger blocks): creating an object at a new address
  // rarely costs an allocation of its own. Hashed: every object's creation and destruction finds
  // its entry in a time that does not grow with the objects the process ever made.
  std::pmr::monotonic_buffer_resource m_entryMemory;
  std::pmr::unordered_map<const void*, Entry> m_byAddress{&m_entryMemory};
  std::unordered_map<uint64_t, CTSPIBaseObject*> m_bySerial;  // live objects only
  uint64_t m_nextSerial = 1;
};
