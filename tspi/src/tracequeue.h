// Trace lines waiting for the logger thread. Internal to the logger.
//
// The lines lie back to back in one buffer, and the logger thread swaps the whole buffer for its
// own empty one: queuing a line is a copy into memory the queue keeps, with no allocation of its
// own once the buffer has grown to the usual burst. Each entry is the line's length (two units),
// the line and a NUL, so that the line is handed out as the NUL-terminated text TraceOut takes
// without a search for where it ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

class TraceLineQueue {
 public:
  // Appends the line. True when the queue was empty before: the caller wakes the logger thread
  // then, and only then.
  bool Push(std::u16string_view line);
  size_t Count() const { return m_count; }
  // Trades contents with other (the logger thread's empty batch).
  void Swap(TraceLineQueue& other) noexcept;
  // Each line in order.
  template <class F>
  void ForEach(F each) const {
    for (size_t at = 0; at < m_text.size();) {
      const size_t length = ReadLength(at);
      each(static_cast<LPCWSTR>(m_text.data() + at + LENGTH_UNITS));
      at += LENGTH_UNITS + length + 1;
    }
  }
  // Empties the queue; keeps its memory unless a flood made it unusually large.
  void Clear();

 private:
  static constexpr size_t LENGTH_UNITS = 2;
  // Characters (8 MiB): the lines of a poll answer of 1,000 call records, about 20,000 of 100 to
  // 300 characters with their call dumps. At half this the buffers of such bursts were dropped
  // after every take and grown again, copied at each doubling and faulted in on the tracing
  // thread.
  static constexpr size_t KEPT_CAPACITY = 4 * 1024 * 1024;

  size_t ReadLength(size_t at) const { return m_text[at] | (size_t{m_text[at + 1]} << 16); }

  std::u16string m_text;
  size_t m_count = 0;
};
