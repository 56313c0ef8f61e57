// What the dynamic linker knows of one loaded object, and the module handle that names it.
//
// A module handle is the object's mapping start (dladdr's dli_fbase). It is found again from
// any address inside the object; a handle is valid when the object that contains it starts
// exactly there, which dladdr can tell without touching the address.
#pragma once

#include <link.h>

#include <optional>
#include <string>

#include "platform/types.h"

namespace platform::module_detail {

struct LoadedObject {
  HMODULE handle;
  const link_map* map;
};

// The object that contains the address.
std::optional<LoadedObject> ObjectAt(const void* address);
// The object a module handle names; nullptr names the main program.
std::optional<LoadedObject> ObjectOf(HMODULE module);
// The module handle of a dlopen handle.
HMODULE HandleOfDl(void* dlHandle);
// The object's native path (the main program's from /proc/self/exe).
std::string PathOf(const LoadedObject& object);

// A dlopen reference to an object that is already loaded (RTLD_NOLOAD, plus extraFlags);
// closed when it goes unless released.
class DlReference {
 public:
  explicit DlReference(const LoadedObject& object, int extraFlags = 0);
  ~DlReference();
  DlReference(const DlReference&) = delete;
  DlReference& operator=(const DlReference&) = delete;

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void* release();

 private:
  void* handle_;
};

}  // namespace platform::module_detail
