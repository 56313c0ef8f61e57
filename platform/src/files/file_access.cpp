// File access by Windows path.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {

namespace {

// An errno not listed here becomes ERROR_GEN_FAILURE. ENOENT gives ERROR_FILE_NOT_FOUND even when
// it is a folder on the way that is missing.
DWORD errnoToError(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    default: return ERROR_GEN_FAILURE;
  }
}

// Climbs through the parents until one exists, then creates the missing folders on the way back
// down, each with mode 0700. An empty path, such as the parent of a bare file name, ends the climb
// as a success.
bool createNativeDirectories(const std::filesystem::path& dir) {
  if (dir.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (!createNativeDirectories(dir.parent_path())) return false;
  // EEXIST counts as success because another process may create the folder between the check above
  // and this call.
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
  SetLastError(errnoToError(errno));
  return false;
}

}  // namespace

FILE* OpenFile(std::u16string_view windowsPath, const char* mode) {
  std::string path = ToNativePath(windowsPath);
  FILE* f = std::fopen(path.c_str(), mode);
  if (!f) SetLastError(errnoToError(errno));
  return f;
}

// Follows symbolic links and accepts only regular files: a folder or a failed stat gives false,
// with no last error set here.
bool FileExists(std::u16string_view windowsPath) {
  struct stat st {};
  return ::stat(ToNativePath(windowsPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

BOOL DeleteFileW(LPCWSTR windowsPath) {
  if (!windowsPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // unlink removes a symbolic link itself, not its target.
  if (::unlink(ToNativePath(std::u16string_view(windowsPath)).c_str()) != 0) {
    SetLastError(errnoToError(errno));
    return FALSE;
  }
  return TRUE;
}

bool CreateDirectories(std::u16string_view windowsPath) {
  return createNativeDirectories(std::filesystem::path(ToNativePath(windowsPath)));
}

bool EnsureParentDirectory(const std::string& nativePath) {
  return createNativeDirectories(std::filesystem::path(nativePath).parent_path());
}

}  // namespace platform
