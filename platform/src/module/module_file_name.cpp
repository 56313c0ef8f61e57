// GetModuleFileName and the native path and folder of a module.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "loaded_object.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"

namespace platform {

namespace {

// Windows' rule: a buffer too small gets size-1 characters and a NUL, and the result is size.
template <typename Char>
DWORD copyTruncated(std::basic_string_view<Char> text, Char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const bool fits = text.size() < size;
  const size_t count = fits ? text.size() : size - 1;
  std::copy_n(text.data(), count, buffer);
  buffer[count] = Char{};
  SetLastError(fits ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER);
  return fits ? static_cast<DWORD>(count) : size;
}

// The module's Windows path, or empty (with the last error set) for a handle that is no module.
std::u16string windowsPathOf(HMODULE module) {
  std::string native = ModulePath(module);
  if (native.empty()) SetLastError(ERROR_MOD_NOT_FOUND);
  return native.empty() ? std::u16string() : ToWindowsPath(native);
}

}  // namespace

std::string ModulePath(HMODULE module) {
  auto object = module_detail::ObjectOf(module);
  return object ? module_detail::PathOf(*object) : std::string();
}

std::string ModuleFolder(HMODULE module) {
  std::string path = ModulePath(module);
  return path.empty() ? path : std::filesystem::path(path).parent_path().string();
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string path = windowsPathOf(module);
  if (path.empty()) return 0;
  return copyTruncated(std::u16string_view(path), fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::u16string path = windowsPathOf(module);
  if (path.empty()) return 0;
  return copyTruncated(std::string_view(WideToAnsi(path)), fileName, size);
}

}  // namespace platform
