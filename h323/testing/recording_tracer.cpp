/*
 * Collects trace lines and switch changes under one mutex and hands out copies, so a test can read
 * them while other threads go on tracing.
 */
#include "recording_tracer.h"

namespace sdk_testing {

void RecordingTracer::trace(uint32_t time, const char* text, int length, bool continuation) {
  {
    std::lock_guard<std::mutex> hold(guard_);
    lines_.push_back({time, std::string(text, static_cast<size_t>(length)), continuation});
  }
  // Called with the mutex released: std::mutex is not recursive, and the hook may trace again or
  // read lines().
  if (on_line != nullptr) on_line(*this, text);
}

void RecordingTracer::set_trace(bool on) {
  std::lock_guard<std::mutex> hold(guard_);
  switches_.push_back(on);
}

std::vector<TracedLine> RecordingTracer::lines() const {
  std::lock_guard<std::mutex> hold(guard_);
  return lines_;
}

std::vector<std::string> RecordingTracer::texts() const {
  std::vector<std::string> texts;
  for (const TracedLine& line : lines()) texts.push_back(line.text);
  return texts;
}

std::vector<bool> RecordingTracer::switches() const {
  std::lock_guard<std::mutex> hold(guard_);
  return switches_;
}

void RecordingTracer::clear() {
  std::lock_guard<std::mutex> hold(guard_);
  lines_.clear();
  switches_.clear();
}

}  // namespace sdk_testing
