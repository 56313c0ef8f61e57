// A tracer that keeps every line the debug object hands it (from any thread), and the trace
// switches it was told of.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tracer.h"

namespace sdk_testing {

struct TracedLine {
  uint32_t time = 0;
  std::string text;
  bool continuation = false;
};

class RecordingTracer : public tracer {
 public:
  explicit RecordingTracer(std::string name = "") : name_(std::move(name)) {}

  void trace(uint32_t time, const char* text, int length, bool continuation) override;
  void set_trace(bool on) override;

  std::vector<TracedLine> lines() const;
  std::vector<std::string> texts() const;
  std::vector<bool> switches() const;
  const std::string& name() const { return name_; }
  void clear();

  // Runs inside trace, after the line is kept (a tracer that traces itself, a shared order).
  void (*on_line)(RecordingTracer& self, const char* text) = nullptr;

 private:
  std::string name_;
  mutable std::mutex guard_;
  std::vector<TracedLine> lines_;
  std::vector<bool> switches_;
};

}  // namespace sdk_testing
