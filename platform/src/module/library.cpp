// LoadLibrary, FreeLibrary, GetProcAddress, GetModuleHandle(Ex).
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loaded_object.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"

namespace platform {

using module_detail::DlReference;
using module_detail::LoadedObject;
using module_detail::ObjectAt;
using module_detail::ObjectOf;
using module_detail::PathOf;

namespace {

bool hasFolder(std::u16string_view name) { return name.find_first_of(u"\\/:") != std::u16string_view::npos; }

std::string absoluteNative(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// Where a library of that name is: a path as given, a bare name only in the caller's folder.
std::string libraryPath(std::u16string_view name, const void* caller) {
  if (hasFolder(name)) return absoluteNative(ToNativePath(name));
  auto callerObject = ObjectAt(caller);
  if (!callerObject) return {};
  return (std::filesystem::path(PathOf(*callerObject)).parent_path() / WideToUtf8(name)).string();
}

HMODULE loadLibrary(LPCWSTR fileName, const void* caller) {
  if (fileName == nullptr || *fileName == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = libraryPath(fileName, caller);
  // The path always has a folder here, so the linker never searches for it.
  void* dl = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    // A missing library is a normal answer (optional helpers); one that is there but does not
    // load (a missing symbol, another architecture) is worth the linker's reason.
    const char* reason = ::dlerror();
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec) && reason)
      OutputDebugStringW(Utf8ToWide(std::string("LoadLibrary: ") + reason + "\n").c_str());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The dlopen reference stays with the module until FreeLibrary.
  return module_detail::HandleOfDl(dl);
}

void* exportedSymbol(const LoadedObject& object, const DlReference& dl, const char* name) {
  void* symbol = ::dlsym(dl.get(), name);
  // dlsym also searches the object's dependencies; only the object's own definitions count.
  if (symbol == nullptr) return nullptr;
  auto owner = ObjectAt(symbol);
  return owner && owner->handle == object.handle ? symbol : nullptr;
}

// A name with no folder matches a loaded object's file name, ignoring case; a name with a
// folder matches its native path.
std::optional<LoadedObject> loadedObjectNamed(std::u16string_view name) {
  // One address inside each loaded object. Only collected here: the lookups below take the
  // linker's lock, which must not be taken while dl_iterate_phdr holds its own.
  std::vector<const void*> objects;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        static_cast<std::vector<const void*>*>(out)->push_back(info->dlpi_phdr);
        return 0;
      },
      &objects);

  const bool byPath = hasFolder(name);
  const std::string wantedPath = byPath ? absoluteNative(ToNativePath(name)) : std::string();
  for (const void* inside : objects) {
    auto object = ObjectAt(inside);
    if (!object) continue;
    std::string path = PathOf(*object);
    bool match = byPath ? path == wantedPath
                        : EqualsNoCase(Utf8ToWide(std::filesystem::path(path).filename().string()), name);
    if (match) return object;
  }
  return std::nullopt;
}

}  // namespace

// Both take the caller's address themselves: the folder searched is that of the module the
// call returns to.
__attribute__((noinline)) HMODULE LoadLibraryW(LPCWSTR fileName) {
  return loadLibrary(fileName, __builtin_return_address(0));
}

__attribute__((noinline)) HMODULE LoadLibraryA(LPCSTR fileName) {
  const void* caller = __builtin_return_address(0);
  if (fileName == nullptr) return loadLibrary(nullptr, caller);
  return loadLibrary(AnsiToWide(fileName).c_str(), caller);
}

BOOL FreeLibrary(HMODULE module) {
  auto object = module ? ObjectOf(module) : std::nullopt;
  void* handle = object ? DlReference(*object).release() : nullptr;
  if (handle != nullptr) ::dlclose(handle);  // the reference just taken
  // The caller's reference: the linker refuses (and we fail) when there is none left.
  if (handle == nullptr || ::dlclose(handle) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  auto object = ObjectOf(module);
  if (!object) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Values up to 0xFFFF are ordinals, which this platform's libraries do not have.
  if (reinterpret_cast<uintptr_t>(procName) <= 0xFFFF) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  DlReference dl(*object);
  void* symbol = dl ? exportedSymbol(*object, dl, procName) : nullptr;
  if (symbol == nullptr && dl && std::strchr(procName, '@') != nullptr) {
    std::string dollar(procName);
    std::replace(dollar.begin(), dollar.end(), '@', '$');
    symbol = exportedSymbol(*object, dl, dollar.c_str());
  }
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  auto object = moduleName ? loadedObjectNamed(moduleName) : ObjectOf(nullptr);
  if (!object) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return object->handle;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  const bool pin = flags & GET_MODULE_HANDLE_EX_FLAG_PIN;
  const bool unchanged = flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (module) *module = nullptr;
  if (module == nullptr || (flags & ~known) != 0 || (pin && unchanged)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<LoadedObject> object;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
    object = ObjectAt(moduleName);
  else
    object = moduleName ? loadedObjectNamed(moduleName) : ObjectOf(nullptr);
  if (!object) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (!unchanged) {
    // The new reference is the caller's (dropped by FreeLibrary); a pinned module never
    // unloads, so its reference is not needed.
    DlReference dl(*object, pin ? RTLD_NODELETE : 0);
    if (!dl) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    if (!pin) dl.release();
  }
  *module = object->handle;
  return TRUE;
}

}  // namespace platform
