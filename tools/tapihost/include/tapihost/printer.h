// Whole output lines from several threads (the host's, the provider's): each line is written
// and flushed under one lock, so lines never interleave.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace tapihost {

class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}
  void operator()(const std::string& line) {
    std::lock_guard lock(mutex_);
    out_ << line << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace tapihost
