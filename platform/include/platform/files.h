// Files and paths.
//
// The system names Windows paths ("c:\zor.txt", its install folder). They live below
// $BRENMOOR_ROOT (default /var/lib/brenmoor): "c:\a\b" is $BRENMOOR_ROOT/c/a/b. A path rooted
// without a drive ("\work\build\x") is a native absolute path ("/work/build/x"): that is the form
// in which the platform hands native locations (a module's file name) to the system, so that
// code that splits at the last backslash keeps working.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

// $BRENMOOR_ROOT, or /var/lib/brenmoor when unset or empty.
std::string BrenmoorRoot();

// Native path for a Windows path. "." and ".." are resolved by name; ".." never climbs above
// the drive (or native root), as on Windows, so a drive path always stays below its drive
// folder. Both separators are accepted.
std::string ToNativePath(std::u16string_view windowsPath);
std::string ToNativePath(std::string_view windowsPath);

// Windows form of a native path: below $BRENMOOR_ROOT/<x>/ it becomes "x:\...", any other
// absolute path "\...", with backslashes.
std::u16string ToWindowsPath(std::string_view nativePath);

// File access by Windows path. OpenFile takes fopen's modes; it sets the last error on
// failure.
FILE* OpenFile(std::u16string_view windowsPath, const char* mode);
bool FileExists(std::u16string_view windowsPath);
BOOL DeleteFileW(LPCWSTR windowsPath);
// Creates the folder and any missing parents; mode 0700 for new folders.
bool CreateDirectories(std::u16string_view windowsPath);

// Creates the folder of a native path's parent (mode 0700 for new folders).
bool EnsureParentDirectory(const std::string& nativePath);

// Opens a file the system writes for itself (trace files, notes) for writing: mode "w" empties
// it, "a" appends ("b" may follow either). Only a path that maps below $BRENMOOR_ROOT is
// accepted; missing folders are created with mode 0700; a new file gets mode 0600 and an
// existing one is narrowed to it. Refused (null, ERROR_ACCESS_DENIED): a path outside the root,
// a symbolic link, anything but a regular file of this user, a folder that other users may
// write to. Other failures set the last error as OpenFile does.
FILE* OpenPrivateFile(std::u16string_view windowsPath, const char* mode);

}  // namespace platform

using platform::DeleteFileW;
