/*
 * Reads a folder with opendir and readdir and filters the names with fnmatch. open already looks
 * up the first match, and first_ marks it as not yet handed out, so next returns that one before
 * it searches on.
 */
#include "pldirectory.h"

#include <fnmatch.h>

#include <cstring>

#include "plkernel.h"

plDirectory::~plDirectory() { close(); }

void plDirectory::open(const char* pattern) {
  close();
  entry_.clear();
  first_ = true;
  const char* separator = pattern != nullptr ? std::strrchr(pattern, pl_path_separator()) : nullptr;
  const std::string folder =
      separator == nullptr ? "." : separator == pattern ? "/" : std::string(pattern, separator);
  name_pattern_ = separator != nullptr ? separator + 1 : pattern != nullptr ? pattern : "";
  // "*.*" means every name on the system this layer stands in for, dotless ones included.
  if (name_pattern_ == "*.*") name_pattern_ = "*";
  if (name_pattern_.empty()) return;
  search_ = opendir(folder.c_str());
  if (search_ != nullptr && !find_next()) close();
}

const char* plDirectory::next() {
  if (search_ == nullptr) return nullptr;
  if (first_) {
    first_ = false;
    return entry_.c_str();
  }
  // The text belongs to entry_, so the next match or a new open overwrites it.
  return find_next() ? entry_.c_str() : nullptr;
}

void plDirectory::close() {
  if (search_ != nullptr) closedir(search_);
  search_ = nullptr;
}

bool plDirectory::find_next() {
  while (const dirent* found = readdir(search_)) {
    if (fnmatch(name_pattern_.c_str(), found->d_name, 0) == 0) {
      entry_ = found->d_name;
      return true;
    }
  }
  return false;
}
