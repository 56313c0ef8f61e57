// A directory listing cursor over a pattern such as "logs/*.txt" (the folder, then a file-name
// pattern with * and ?).
#pragma once

#include <dirent.h>

#include <string>

class plDirectory {
 public:
  plDirectory() = default;
  ~plDirectory();
  plDirectory(const plDirectory&) = delete;
  plDirectory& operator=(const plDirectory&) = delete;

  // Starts the search (ending one still open); the first match is looked up at once.
  void open(const char* pattern);
  // The next matching plain name (no path; "." and ".." as the system lists them), or nullptr
  // when the search found nothing or has no further match.
  const char* next();
  void close();

 private:
  bool find_next();

  DIR* search_ = nullptr;
  bool first_ = false;
  std::string name_pattern_;
  std::string entry_;
};
