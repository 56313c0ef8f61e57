// Trace lines waiting for the logger thread. Internal to the logger.
//
// The lines lie back to back in one buffer, each ended by a NUL, and the logger thread swaps the
// whole buffer for its own empty one: queuing a line is a copy into memory the queue keeps, with
// no allocation of its own once the buffer has grown to the usual burst.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

class TraceLineQueue {
 public:
  // Appends the line up to its first NUL (what TraceOut would read of it). True when the queue
  // was empty before: the caller wakes the logger thread then, and only then.
  bool Push(std::u16string_view line);
  size_t Count() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  // Trades contents with other (the logger thread's empty batch).
  void Swap(TraceLineQueue& other) noexcept;
  // Each line in order, as the NUL-terminated text TraceOut takes.
  template <class F>
  void ForEach(F each) const {
    for (size_t at = 0; at < m_text.size(); at += std::char_traits<char16_t>::length(m_text.data() + at) + 1)
      each(static_cast<LPCWSTR>(m_text.data() + at));
  }
  // Empties the queue; keeps its memory unless a flood made it unusually large.
  void Clear();

 private:
  static constexpr size_t KEPT_CAPACITY = 1024 * 1024;  // characters: bursts of some 10,000 lines

  std::u16string m_text;
  size_t m_count = 0;
};
