// Mapping between the Windows paths the system names and native paths.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits at either separator, dropping empty parts and "."; ".." removes the previous part
// but never climbs above the first part kept (the root of the path).
std::vector<std::string> normalisedParts(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A surplus ".." is dropped: "a\..\..\b" gives just "b".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

// A prefix may already end in a slash, so one is added only where it is missing: "/" with "tmp"
// gives "/tmp", not "//tmp".
std::string joinParts(std::string prefix, const std::vector<std::string>& parts) {
  for (const auto& part : parts) {
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    prefix += part;
  }
  return prefix;
}

}  // namespace

// Reads the environment on each call; an unset or empty variable gives the default.
std::string BrenmoorRoot() {
  const char* root = std::getenv("BRENMOOR_ROOT");
  if (root && *root) {
    // Trailing slashes go because the path functions append their own "/" and ToWindowsPath
    // compares the prefix byte by byte. A lone "/" stays.
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }
  return "/var/lib/brenmoor";
}

std::string ToNativePath(std::string_view path) {
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    // With the default root, "C:\Logs\..\a.txt" becomes "/var/lib/brenmoor/c/a.txt". Only the
    // drive letter is lowered; the other names keep their case. "C:a.txt" is also taken from the
    // drive's root, as there is no current folder per drive.
    std::string drive = BrenmoorRoot() + "/" + lowerAscii(path[0]);
    return joinParts(drive, normalisedParts(path.substr(2)));
  }
  if (!path.empty() && isSeparator(path[0])) return joinParts("/", normalisedParts(path));
  // Relative: keep ".." as given (relative to the working folder), only turn separators.
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string ToNativePath(std::u16string_view path) { return ToNativePath(WideToUtf8(path)); }

std::u16string ToWindowsPath(std::string_view nativePath) {
  std::string root = BrenmoorRoot() + "/";
  std::string out;
  // A drive folder is a single letter followed by a slash or the end, so "cache" directly below
  // the root is not mistaken for drive c.
  if (nativePath.size() > root.size() && nativePath.substr(0, root.size()) == root &&
      isDriveLetter(nativePath[root.size()]) &&
      (nativePath.size() == root.size() + 1 || nativePath[root.size() + 1] == '/')) {
    out += nativePath[root.size()];
    out += ':';
    // The bare drive folder needs a slash supplied, so that it becomes "c:\" and not "c:".
    out += nativePath.size() == root.size() + 1 ? std::string_view("/") : nativePath.substr(root.size() + 1);
  } else {
    out = nativePath;
  }
  for (char& c : out)
    if (c == '/') c = '\\';
  return Utf8ToWide(out);
}

}  // namespace platform
