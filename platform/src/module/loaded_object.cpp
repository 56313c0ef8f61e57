/*
 * Translates between addresses, module handles, dlopen handles and paths by asking the dynamic
 * linker. The lookups all end in ObjectAt, which takes any address inside an object. The link map
 * they return belongs to the linker and is usable only while the object stays loaded.
 */
#include "loaded_object.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace platform::module_detail {

namespace {

bool isMainProgram(const link_map* map) { return map->l_name == nullptr || map->l_name[0] == '\0'; }

const std::string& mainProgramPath() {
  static const std::string path = [] {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }();
  return path;
}

HMODULE mainProgramHandle() {
  // The main program is never unloaded, so its handle stays good after the temporary reference is
  // closed.
  static const HMODULE handle = [] {
    void* self = ::dlopen(nullptr, RTLD_LAZY);
    HMODULE h = HandleOfDl(self);
    ::dlclose(self);
    return h;
  }();
  return handle;
}

}  // namespace

std::optional<LoadedObject> ObjectAt(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (address == nullptr || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr)
    return std::nullopt;
  return LoadedObject{static_cast<HMODULE>(info.dli_fbase), map};
}

std::optional<LoadedObject> ObjectOf(HMODULE module) {
  if (module == nullptr) module = mainProgramHandle();
  auto object = ObjectAt(module);
  // An address inside a module is not its handle: with a start of 0x1000, 0x1010 finds the object
  // but is refused.
  if (!object || object->handle != module) return std::nullopt;
  return object;
}

HMODULE HandleOfDl(void* dlHandle) {
  link_map* map = nullptr;
  if (dlHandle == nullptr || ::dlinfo(dlHandle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  // The dynamic section lies inside the object's mapping, whatever the object's load bias.
  auto object = ObjectAt(map->l_ld);
  return object ? object->handle : nullptr;
}

std::string PathOf(const LoadedObject& object) {
  return isMainProgram(object.map) ? mainProgramPath() : std::string(object.map->l_name);
}

// The main program has an empty link map name, so it is reopened with nullptr. An object no longer
// loaded leaves `handle_` null.
DlReference::DlReference(const LoadedObject& object, int extraFlags)
    : handle_(::dlopen(isMainProgram(object.map) ? nullptr : object.map->l_name,
                       RTLD_LAZY | RTLD_NOLOAD | extraFlags)) {}

DlReference::~DlReference() {
  if (handle_) ::dlclose(handle_);
}

// Afterwards the destructor does nothing, and the caller must dlclose the result.
void* DlReference::release() {
  void* h = handle_;
  handle_ = nullptr;
  return h;
}

}  // namespace platform::module_detail
