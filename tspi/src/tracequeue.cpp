/*
 * Appends, trades and empties the text buffer together with its entry count, so that the count is
 * 0 exactly when the buffer holds no entry.
 */
#include "tracequeue.h"

#include <utility>

bool TraceLineQueue::Push(std::u16string_view line) {
  const size_t length = line.size() & 0xFFFFFFFFu;  // lines are bounded far below
  // Low half first, as ReadLength expects: 70000 (0x11170) is stored as 0x1170, then 1.
  m_text.push_back(static_cast<char16_t>(length));
  m_text.push_back(static_cast<char16_t>(length >> 16));
  m_text.append(line.data(), length);
  m_text.push_back(u'\0');
  return ++m_count == 1;
}

void TraceLineQueue::Swap(TraceLineQueue& other) noexcept {
  m_text.swap(other.m_text);
  std::swap(m_count, other.m_count);
}

void TraceLineQueue::Clear() {
  m_count = 0;
  if (m_text.capacity() > KEPT_CAPACITY)
    std::u16string().swap(m_text);
  else
    m_text.clear();
}
