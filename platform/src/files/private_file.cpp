// Files the system writes for itself, kept private to this user below $BRENMOOR_ROOT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr mode_t kFileMode = 0600;

bool refuse() {
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

// The native path lies strictly below the root (drive paths always do; "\x" paths may not).
bool isBelowRoot(const std::string& native) {
  const std::string root = BrenmoorRoot() + "/";
  return native.size() > root.size() && native.compare(0, root.size(), root) == 0;
}

// Another user who may write to the folder could swap the file under us.
bool folderIsPrivate(const std::string& native) {
  const std::string folder = native.substr(0, native.find_last_of('/'));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse();
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuse();
  return true;
}

// A regular file of this user, mode narrowed to 0600.
bool fileIsPrivate(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return refuse();
  if ((st.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0) return refuse();
  return true;
}

}  // namespace

FILE* OpenPrivateFile(std::u16string_view windowsPath, const char* mode) {
  const bool append = mode != nullptr && mode[0] == 'a';
  if (mode == nullptr || (mode[0] != 'w' && !append) || (mode[1] != '\0' && std::strcmp(mode + 1, "b") != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string native = ToNativePath(windowsPath);
  if (!isBelowRoot(native)) {
    refuse();
    return nullptr;
  }
  if (!EnsureParentDirectory(native) || !folderIsPrivate(native)) return nullptr;
  // Not O_TRUNC: nothing is emptied before the file is known to be ours. O_NONBLOCK keeps a
  // FIFO planted there from holding the open.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
  const int fd = ::open(native.c_str(), flags, kFileMode);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!fileIsPrivate(fd) || (!append && ::ftruncate(fd, 0) != 0) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    ::close(fd);
    return nullptr;
  }
  FILE* file = ::fdopen(fd, append ? "a" : "w");
  if (file == nullptr) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return file;
}

}  // namespace platform
