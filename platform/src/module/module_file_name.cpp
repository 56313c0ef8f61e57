// GetModuleFileName and the native path and folder of a module.
#include <algorithm>
#include <filesystem>
#include <mutex>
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

std::mutex g_programNameMutex;
std::u16string g_programFileName;  // empty: the program's own

bool isMainProgram(const module_detail::LoadedObject& object) {
  auto program = module_detail::ObjectOf(nullptr);
  return program && program->handle == object.handle;
}

// The main program's path with the file name it was given in place of its own.
std::u16string withProgramFileName(std::u16string path) {
  std::lock_guard lock(g_programNameMutex);
  if (!g_programFileName.empty()) path.replace(path.find_last_of(u'\\') + 1, std::u16string::npos, g_programFileName);
  return path;
}

// The module's Windows path, or empty (with the last error set) for a handle that is no module.
std::u16string windowsPathOf(HMODULE module) {
  auto object = module_detail::ObjectOf(module);
  std::string native = object ? module_detail::PathOf(*object) : std::string();
  if (native.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return std::u16string();
  }
  std::u16string path = ToWindowsPath(native);
  return isMainProgram(*object) ? withProgramFileName(std::move(path)) : path;
}

}  // namespace

bool SetProgramFileName(std::u16string_view fileName) {
  if (fileName.find_first_of(u"\\/:") != std::u16string_view::npos) return false;
  std::lock_guard lock(g_programNameMutex);
  g_programFileName = fileName;
  return true;
}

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
