// Kernel handles: the process-wide handle table and named objects.
//
// A HANDLE is not an object's address. It names a slot of the table and the slot's generation,
// so a closed or stale handle is refused with ERROR_INVALID_HANDLE instead of reaching freed
// memory, even after its slot was given to a new object. Handle values fit in 32 bits (the
// system passes some handles through 4-byte fields); they are multiples of 4 and never 0,
// INVALID_HANDLE_VALUE or one of the pseudo handles.
//
// Objects are reference-counted: the table holds one reference per handle, and whoever works
// with an object (a waiting thread, a running thread's own object) holds another, so closing a
// handle never pulls an object from under its user. Other areas register their own kinds of
// object (file mappings, the H.323 stack's objects) through RegisterHandle and find them with
// LookupHandle<T>.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/types.h"

namespace platform {

// Base of every object a handle can name. Waitable objects derive from it (see sync.h).
class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject();

 private:
  friend class NamedObjects;
  std::u16string name_;  // key in the named-object directory; empty when unnamed
};

// A new handle to the object, or nullptr with ERROR_NOT_ENOUGH_MEMORY when the table is full
// (or the object is null: ERROR_INVALID_PARAMETER).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object a handle names, or nullptr with ERROR_INVALID_HANDLE for a null, closed or stale
// handle. The pseudo handles of the current process and thread name those objects.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// The object, when it is a T; nullptr with ERROR_INVALID_HANDLE otherwise (a handle of another
// kind is as unusable here as a closed one).
template <class T>
std::shared_ptr<T> LookupHandle(HANDLE handle);

// The slot a handle names (tests check that slots are recycled without reviving old handles).
uint32_t HandleSlot(HANDLE handle);

// Closes one handle; the object lives on while other handles or users hold it. Closing a pseudo
// handle does nothing and succeeds.
BOOL CloseHandle(HANDLE handle);

// The current process; a pseudo handle, valid only in the calling process and never closed.
HANDLE GetCurrentProcess();

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

// A second handle to the same object. Only this process exists for the handle table: both
// process handles must name it (GetCurrentProcess() or a handle duplicated from it). The access
// and inheritance arguments are accepted and not enforced.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

// ---- named objects ----------------------------------------------------------------------
// Events, semaphores, mutexes (and later file mappings) share one directory of names, as on
// Windows. Names are case-sensitive. "Local\x" is the same object as "x"; "Global\x" is a name
// of its own namespace. Names are known within this process only: objects shared between
// processes by name come later.

// Test for the kind of object a name must belong to.
using KernelObjectKind = bool (*)(const KernelObject&);
template <class T>
bool IsKernelObjectOfKind(const KernelObject& object) {
  return dynamic_cast<const T*>(&object) != nullptr;
}

// A null or empty name makes an unnamed object. For a name that exists with an object of the
// asked kind, a new handle to that object with last error ERROR_ALREADY_EXISTS (create is not
// called); for a new name, a handle to the object create() makes, with last error 0. A name that
// belongs to an object of another kind gives nullptr and ERROR_INVALID_HANDLE.
HANDLE CreateNamedObject(LPCWSTR name, KernelObjectKind kind,
                         const std::function<std::shared_ptr<KernelObject>()>& create);

// A new handle to the named object: nullptr with ERROR_FILE_NOT_FOUND when no object has that
// name, ERROR_INVALID_HANDLE when it is of another kind, ERROR_INVALID_PARAMETER without a name.
HANDLE OpenNamedObject(LPCWSTR name, KernelObjectKind kind);

// ---- template definitions ---------------------------------------------------------------
template <class T>
std::shared_ptr<T> LookupHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  if (!object) return nullptr;
  std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(std::move(object));
  if (!typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

}  // namespace platform

using platform::CloseHandle;
using platform::DUPLICATE_CLOSE_SOURCE;
using platform::DUPLICATE_SAME_ACCESS;
using platform::DuplicateHandle;
using platform::GetCurrentProcess;
